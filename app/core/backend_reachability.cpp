/*
 * Tracks whether the backend answers by wrapping the client's transport and noting how each
 * request ends. A single-shot timer adds health probes, which go straight to the inner transport
 * and so never pass through the wrapper's own checks. Wrapper and timer share one process-wide
 * hub; its state changes go through setReachable, which rearms the timer and emits the signal only
 * on a real change.
 */
#include "core/backend_reachability.h"

#include "core/spawn.h"

#include <supa/errors.h>

#include <QCoro/QCoroSignal>

namespace corvane {

namespace {

bool isWrite(const supa::Request& request) {
    const QByteArray m = request.method.toUpper();
    if (m == "GET" || m == "HEAD" || m == "OPTIONS")
        return false;
    // Signing in, out and refreshing a session keep their own handling of a lost network.
    return !request.path().contains(QLatin1String("/auth/v1/"));
}

class WatchedTransport : public supa::Transport {
public:
    explicit WatchedTransport(std::shared_ptr<supa::Transport> inner) : inner_(std::move(inner)) {}

    QCoro::Task<supa::Response> send(supa::Request request) override {
        BackendReachability& hub = BackendReachability::instance();
        // Reads are sent even while the backend counts as unreachable, so a successful one can
        // restore the state without a probe.
        if (hub.watching() && !hub.reachable() && isWrite(request)) {
            const bool back = co_await hub.probe();
            if (!back) {
                const QString host = request.url.host();
                // Thrown outside the try block below, so this refusal is not reported to the hub
                // as another failed request.
                throw supa::NetworkError(
                    QStringLiteral("Network request failed (%1): the server does not answer").arg(host), host, false);
            }
        }
        try {
            supa::Response response = co_await inner_->send(std::move(request));
            if (hub.watching())
                hub.noteAnswered();
            co_return response;
        } catch (const supa::NetworkError& e) {
            if (hub.watching()) {
                // A lost answer may be a slow server, not a gone one: ask before saying so.
                if (e.mayHaveArrived())
                    hub.probeSoon();
                else
                    hub.noteUnreachable();
            }
            throw;
        }
    }

private:
    std::shared_ptr<supa::Transport> inner_;
};

}  // namespace

BackendReachability& BackendReachability::instance() {
    // Allocated once and never deleted, so it is not torn down during static destruction.
    static BackendReachability* hub = new BackendReachability;
    return *hub;
}

BackendReachability::BackendReachability() {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this]() {
        // The hub is passed as a parameter because a coroutine's frame copies its parameters but
        // not a lambda's captures, which would be gone once this temporary lambda is.
        auto run = [](BackendReachability* self) -> QCoro::Task<> { co_await self->probe(); };
        spawn(run(this));
    });
}

std::shared_ptr<supa::Transport> BackendReachability::watch(std::shared_ptr<supa::Transport> inner,
                                                            const QUrl& base, const QString& anonKey) {
    if (!inner)
        inner = std::make_shared<supa::HttpTransport>();
    inner_ = inner;
    base_ = base;
    anonKey_ = anonKey;
    setReachable(true);
    // Needed even after setReachable, which returns early without arming the timer when the state
    // was already reachable.
    schedule();
    return std::make_shared<WatchedTransport>(std::move(inner));
}

void BackendReachability::detach() {
    // Cleared before setReachable, whose call to schedule would otherwise start the timer again.
    inner_.reset();
    timer_.stop();
    setReachable(true);
}

void BackendReachability::setWatching(bool on) {
    watching_ = on;
    if (!on)
        setReachable(true);
    schedule();
}

void BackendReachability::setProbeIntervals(int offlineMs, int onlineMs) {
    offlineMs_ = offlineMs;
    onlineMs_ = onlineMs;
    schedule();
}

void BackendReachability::schedule() {
    if (!watching_ || !inner_) {
        timer_.stop();
        return;
    }
    // The timer fires once per start, so each finished probe has to come back here. With the
    // default intervals the next one follows after 3000 ms while unreachable and 30000 ms while
    // reachable.
    timer_.start(reachable_ ? onlineMs_ : offlineMs_);
}

void BackendReachability::setReachable(bool on) {
    if (reachable_ == on)
        return;
    reachable_ = on;
    schedule();
    emit reachableChanged(on);
}

void BackendReachability::noteAnswered() { setReachable(true); }

void BackendReachability::noteUnreachable() { setReachable(false); }

void BackendReachability::probeSoon() {
    // Replaces any longer wait already running; the probe starts from the event loop, not inside
    // this call.
    if (watching_ && inner_ && !probing_)
        timer_.start(0);
}

QCoro::Task<bool> BackendReachability::probe() {
    if (!inner_ || !watching_)
        co_return reachable_;
    if (probing_) {
        co_await qCoro(this, &BackendReachability::probeFinished);
        co_return lastProbe_;
    }
    probing_ = true;
    // This copy keeps the transport alive across the wait, even if detach or watch replaces inner_
    // meanwhile, and lets the result be matched to it afterwards.
    std::shared_ptr<supa::Transport> transport = inner_;
    supa::Request request;
    request.method = "GET";
    request.url = base_;
    QString basePath = base_.path();
    // A base path of "/api/" becomes "/api", giving "/api/auth/v1/health" without a doubled slash.
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    request.url.setPath(basePath + QStringLiteral("/auth/v1/health"));
    request.setHeader("apikey", anonKey_.toUtf8());
    bool answered = false;
    try {
        co_await transport->send(std::move(request));
        answered = true;
    } catch (const supa::NetworkError&) {
    } catch (...) {
        // Anything else came from an answer.
        answered = true;
    }
    // The flag and the result are stored before probeFinished is emitted, because waiting callers
    // resume on that signal and read lastProbe_.
    probing_ = false;
    lastProbe_ = answered;
    // A probe that began before the client was replaced says nothing about the new one.
    if (transport == inner_) {
        if (reachable_ == answered)
            schedule();
        else
            setReachable(answered);
    }
    emit probeFinished();
    co_return answered;
}

}  // namespace corvane
