#pragma once

// One running application per user. The first process listens on a local socket in the
// user's runtime folder; a later one hands its link (or nothing, just "come forward") to it
// and exits. The socket is the user's own (folder and socket readable by the user only, and
// the peer's user id checked), one link per connection, at most 8 KB. A socket left behind
// by a crashed instance is taken over.

#include <QObject>
#include <QString>

class QLocalServer;

namespace corvane {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxMessage = 8 * 1024;

    // The socket path for this user (in XDG_RUNTIME_DIR, else the runtime location Qt picks).
    static QString socketPath();

    // Gives `message` to a running instance. True when one took it; false when none runs
    // (or it did not answer in time).
    static bool handOver(const QString& message, const QString& path = socketPath(), int timeoutMs = 3000);

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;
    // Starts listening; a stale socket (nobody answers on it) is removed first. False when
    // another instance answers on it or the socket cannot be made.
    bool listen(const QString& path = socketPath());

signals:
    // Another start handed this over: raise the window, then open the link if any.
    void received(const QString& message);

private:
    void accept();
    QLocalServer* server_ = nullptr;
};

}  // namespace corvane
