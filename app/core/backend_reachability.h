#pragma once
// Whether the backend answers, as the process's own requests see it. Every request of the
// backend client passes through the watched transport: an answer (any HTTP status) counts as
// reachable, a request that could not be sent counts as unreachable. While unreachable a
// light health request is repeated until the server answers again, and a write first checks
// with one: when it also fails, the write is refused before it leaves, so nothing is sent
// half-way and the user reads at once that nothing was changed.
//
// Watching is off until switched on (the application and the tests that exercise it), so
// scripted transports in other tests see exactly the requests they script.

#include <supa/transport.h>

#include <QObject>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <memory>

namespace corvane {

class BackendReachability : public QObject {
    Q_OBJECT
public:
    static BackendReachability& instance();

    // Wraps the transport the backend client will use (an HttpTransport when empty).
    std::shared_ptr<supa::Transport> watch(std::shared_ptr<supa::Transport> inner, const QUrl& base,
                                           const QString& anonKey);
    // Forgets the wrapped transport and counts the backend as reachable again (the client went).
    void detach();

    void setWatching(bool on);
    bool watching() const { return watching_; }
    bool reachable() const { return reachable_; }
    // The server's host name, for sentences.
    QString host() const { return base_.host(); }

    // Asks the server's health address once; true when it answered. Concurrent calls share one
    // request.
    QCoro::Task<bool> probe();
    // Probes soon, without waiting (a socket dropped, a view wants to know).
    void probeSoon();

    // How often the health address is asked while unreachable, and while reachable.
    void setProbeIntervals(int offlineMs, int onlineMs);

    // Outcomes the watched transport reports.
    void noteAnswered();
    void noteUnreachable();

signals:
    void reachableChanged(bool reachable);

private:
    BackendReachability();
    void setReachable(bool on);
    void schedule();

    std::shared_ptr<supa::Transport> inner_;
    QUrl base_;
    QString anonKey_;
    bool watching_ = false;
    bool reachable_ = true;
    bool probing_ = false;
    bool lastProbe_ = true;
    int offlineMs_ = 3000;
    int onlineMs_ = 30000;
    QTimer timer_;

signals:
    void probeFinished();
};

}  // namespace corvane
