#pragma once
// Whether the application is online: the platform's reachability where Qt offers a backend
// for it, and whether the backend itself answers (its failed requests and a light health
// probe, `BackendReachability`). Offline when either says so; online again by itself once
// both do.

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
    // Takes a value the platform's connectivity source delivers.
    void setOnline(bool online);
    // Only a network known to be down counts as offline; an unknown state or a local
    // network (a self-hosted backend may be on it) counts as online.
    static bool isOnline(QNetworkInformation::Reachability reachability);

private:
    void trackReachability();
    void trackBackend();
    void update();

    bool platformOnline_ = true;
    bool backendOnline_ = true;
};

inline const state::NotifierProvider<ConnectivityController> connectivityProvider{
    QStringLiteral("connectivityProvider"), [](state::Ref) { return std::make_unique<ConnectivityController>(); },
    state::Lifetime::KeepAlive};

}  // namespace corvane
