#pragma once
// Whether the device is online, from the platform's reachability where Qt offers a backend
// for it; without one the application counts as always online.

#include "core/state/notifier.h"
#include "core/state/providers.h"

#include <QNetworkInformation>

namespace corvane {

class ConnectivityController : public state::Notifier<bool> {
    Q_OBJECT
    Q_PROPERTY(bool online READ online NOTIFY stateChanged)
public:
    // `followPlatform` false: only setOnline changes the state (tests).
    explicit ConnectivityController(bool followPlatform = true);
    bool online() const { return state(); }
    // Takes a value the connectivity source delivers.
    void setOnline(bool online);
    // Only a network known to be down counts as offline; an unknown state or a local
    // network (a self-hosted backend may be on it) counts as online.
    static bool isOnline(QNetworkInformation::Reachability reachability);

private:
    void trackReachability();
};

inline const state::NotifierProvider<ConnectivityController> connectivityProvider{
    QStringLiteral("connectivityProvider"), [](state::Ref) { return std::make_unique<ConnectivityController>(); },
    state::Lifetime::KeepAlive};

}  // namespace corvane
