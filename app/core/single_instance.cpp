/*
 * Keeps the application to one process per user through a local socket. A later start calls
 * handOver, which blocks while it connects, sends one newline-ended message and waits for the
 * reply "ok". In the running process listen binds the socket, and accept gathers the bytes of a
 * connection, answers it and emits received. Both ends depend on the same newline, size limit and
 * reply.
 */
#include "core/single_instance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace corvane {

namespace {

// The user id of the process at the other end of a local socket; -1 when unknown.
long peerUid(const QLocalSocket* socket) {
#ifdef SO_PEERCRED
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0)
        return long(cred.uid);
#else
    Q_UNUSED(socket);
#endif
    // Reached without SO_PEERCRED or when the query fails; accept then finds no matching user id
    // and drops the connection.
    return -1;
}

}  // namespace

QString SingleInstance::socketPath() {
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QDir(dir).exists())
        dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return QDir(dir).filePath(QStringLiteral("corvane-%1.sock").arg(::getuid()));
}

// Each of the three waits gets the full timeout, so the default of 3000 ms can block for about 9
// seconds in all.
bool SingleInstance::handOver(const QString& message, const QString& path, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray bytes = message.toUtf8().left(kMaxMessage);
    bytes.append('\n');
    socket.write(bytes);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The running instance answers once it has taken the message.
    if (!socket.waitForReadyRead(timeoutMs))
        return false;
    return socket.readAll().startsWith("ok");
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::listen(const QString& path) {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
    if (server_->listen(path))
        return true;
    if (server_->serverError() != QAbstractSocket::AddressInUseError)
        return false;
    // Something is there: a live instance answers, a crashed one's socket does not.
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(500))
        return false;
    QLocalServer::removeServer(path);
    return server_->listen(path);
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // Connected before the user check, so that an aborted socket is freed too.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        const long uid = peerUid(socket);
        if (uid != long(::getuid())) {
            socket->abort();
            continue;
        }
        // A connection that says nothing within a few seconds is dropped.
        QTimer::singleShot(5000, socket, [socket]() { socket->abort(); });
        // Shared with the lambda below, which outlives this loop pass and may need several calls
        // to gather one message.
        auto buffer = std::make_shared<QByteArray>();
        auto consume = [this, socket, buffer]() {
            buffer->append(socket->readAll());
            // The extra byte is the newline: 8192 bytes of text plus newline make 8193 and pass,
            // 8194 are refused.
            if (buffer->size() > kMaxMessage + 1) {
                socket->abort();
                return;
            }
            const qsizetype end = buffer->indexOf('\n');
            if (end < 0)
                return;
            // One message a connection: later bytes are ignored.
            disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
            const QString message = QString::fromUtf8(buffer->left(end));
            socket->write("ok\n");
            socket->flush();
            socket->disconnectFromServer();
            // Comes after the reply, so slow work in a connected slot does not use up the sender's
            // timeout.
            emit received(message);
        };
        connect(socket, &QLocalSocket::readyRead, this, consume);
        // Bytes that arrived before the connect above may raise no further readyRead, so they are
        // read here.
        if (socket->bytesAvailable() > 0)
            consume();
    }
}

}  // namespace corvane
