#include "core/connectivity_banner.h"

#include "core/backend_reachability.h"
#include "core/startup.h"
#include "core/supabase_client.h"

namespace corvane {

ConnectivityController::ConnectivityController(bool followPlatform) : state::Notifier<bool>(true) {
    if (!followPlatform)
        return;
    trackBackend();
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

void ConnectivityController::trackBackend() {
    BackendReachability& hub = BackendReachability::instance();
    backendOnline_ = hub.reachable();
    connect(&hub, &BackendReachability::reachableChanged, this, [this](bool reachable) {
        backendOnline_ = reachable;
        update();
    });
    // A dropped live-updates socket is often the first sign of a server gone: ask at once
    // rather than at the next request.
    if (isSupabaseInitialized())
        connect(&supabase().realtime(), &supa::RealtimeClient::disconnected, &hub,
                [&hub]() { hub.probeSoon(); });
    update();
}

void ConnectivityController::setOnline(bool online) {
    platformOnline_ = online;
    update();
}

void ConnectivityController::update() {
    const bool online = platformOnline_ && backendOnline_;
    if (online != state())
        setState(online);
}

bool ConnectivityController::isOnline(QNetworkInformation::Reachability reachability) {
    return reachability != QNetworkInformation::Reachability::Disconnected;
}

}  // namespace corvane
