#include "core/connectivity_banner.h"

#include "core/startup.h"

namespace corvane {

ConnectivityController::ConnectivityController(bool followPlatform) : state::Notifier<bool>(true) {
    if (!followPlatform)
        return;
    // Loading the platform's backend (plugins and their libraries) waits for the first frame;
    // until then the application counts as online, as without a backend.
    startup::whenShown(this, [this]() { trackReachability(); });
}

void ConnectivityController::trackReachability() {
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend())
        return;
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!info || !info->supports(QNetworkInformation::Feature::Reachability))
        return;
    connect(info, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability r) { setOnline(isOnline(r)); });
    setOnline(isOnline(info->reachability()));
}

void ConnectivityController::setOnline(bool online) {
    if (online != state())
        setState(online);
}

bool ConnectivityController::isOnline(QNetworkInformation::Reachability reachability) {
    return reachability != QNetworkInformation::Reachability::Disconnected;
}

}  // namespace corvane
