#pragma once
// A corvane-server of the test's own on the stack's database, which the test can stop (as a
// crash does: the process just goes) and start again on the same port with the same keys, so
// the application's client and session work on after the restart.

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace corvane::test {

class RestartableServer {
public:
    explicit RestartableServer(const QHash<QString, QString>& stack)
        : database_(stack.value(QStringLiteral("DATABASE_URL"))) {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        port_ = probe.serverPort();
        probe.close();
        start();
        QFile secrets(dir_.filePath(QStringLiteral("secrets.json")));
        if (secrets.open(QIODevice::ReadOnly))
            anon_ = QJsonDocument::fromJson(secrets.readAll()).object().value(QStringLiteral("anon_key")).toString();
    }
    ~RestartableServer() { stop(); }

    // Starts the server and waits until it answers; false when it did not.
    bool start() {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.start(QStringLiteral(CORVANE_SERVER_BINARY),
                       {QStringLiteral("--data"), dir_.path(), QStringLiteral("--port"), QString::number(port_),
                        QStringLiteral("--database-url"), database_, QStringLiteral("--quiet"),
                        QStringLiteral("--workers"), QStringLiteral("2")});
        return QTest::qWaitFor([&] { return healthy(); }, 30000);
    }
    void stop() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.kill();
        process_.waitForFinished(10000);
    }
    bool running() const { return process_.state() == QProcess::Running; }
    QHash<QString, QString> env() const {
        return {{QStringLiteral("SUPABASE_URL"), QStringLiteral("http://127.0.0.1:%1").arg(port_)},
                {QStringLiteral("SUPABASE_ANON_KEY"), anon_}};
    }

private:
    bool healthy() {
        if (process_.state() != QProcess::Running || !QFile::exists(dir_.filePath(QStringLiteral("secrets.json"))))
            return false;
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port_);
        if (!s.waitForConnected(500))
            return false;
        s.write("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        QByteArray answer;
        while (answer.size() < 12 && s.waitForReadyRead(2000))
            answer += s.readAll();
        return answer.startsWith("HTTP/1.1 200");
    }

    QTemporaryDir dir_;
    QString database_;
    QProcess process_;
    quint16 port_ = 0;
    QString anon_;
};

}  // namespace corvane::test
