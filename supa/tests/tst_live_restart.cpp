// A realtime subscription outlives a restart of the server: a second corvane-server runs on
// the stack's database, is killed and started again on the same port, and the client's
// channel re-joins by itself and receives changes made after the restart.

#include "supa/supa.h"
#include "test_util.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

using namespace supa;
using testutil::await;

// Drives a real server process and a client from one test program. Setup reads the stack's
// settings into env, picks a port and launches the server; the test subscribes, kills the process,
// launches it again through the same method and checks what the channel receives; teardown stops
// whatever still runs. The data folder and the port are set up once and shared by each launch,
// because the client's key and URL are fixed when it is built.
class LiveRestartTest : public QObject
{
    Q_OBJECT

    QHash<QString, QString> env;
    // Declared before the process, so it is destroyed after it: the folder is removed only once
    // QProcess's destructor has dealt with a server still running.
    QTemporaryDir dir;
    QProcess server;
    quint16 port = 0;

    // Listening on port 0 makes the system choose an unused port. The socket closes on return,
    // which leaves the number for the server to bind; 0 means that listening failed.
    static quint16 freePort()
    {
        QTcpServer s;
        return s.listen(QHostAddress::LocalHost, 0) ? s.serverPort() : 0;
    }

    bool healthy()
    {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port);
        if (!s.waitForConnected(1000))
            return false; // not listening yet
        s.write("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        QByteArray answer;
        // The text "HTTP/1.1 200" has 12 characters, so reading stops once the status can be
        // judged. A timeout or a closed connection ends the loop too, and a short answer then
        // fails the comparison.
        while (answer.size() < 12 && s.waitForReadyRead(3000))
            answer += s.readAll();
        return answer.startsWith("HTTP/1.1 200");
    }

    // Starts the server on `port` with its secrets in the kept data folder, so a restart
    // signs and accepts the same tokens.
    bool startServer()
    {
        server.setProgram(QStringLiteral(CORVANE_SERVER_BINARY));
        server.setArguments({"--data", dir.filePath("data"), "--port", QString::number(port), "--database-url",
                             env.value("DATABASE_URL"), "--quiet", "--workers", "2"});
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.setStandardOutputFile(QProcess::nullDevice());
        server.start();
        if (!server.waitForStarted(10000))
            return false;
        // Up to 300 probes with 100 ms pauses give at least 30 seconds in all. The state check
        // ends the wait early when the process has exited, and qWait runs the event loop so that
        // such an exit is noticed.
        for (int i = 0; i < 300; ++i) {
            if (server.state() != QProcess::Running)
                return false;
            if (healthy())
                return true;
            QTest::qWait(100);
        }
        return false;
    }

    // Reads the key from the server's data folder, so it needs a server that has already come up.
    // An unreadable file, broken JSON or a missing entry all yield an empty string.
    QString anonKey()
    {
        QFile f(dir.filePath("data/secrets.json"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object().value("anon_key").toString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString path = qEnvironmentVariable("CORVANE_TEST_ENV");
        if (path.isEmpty() || !QFile::exists(path))
            QSKIP("CORVANE_TEST_ENV is not set: no stack to test against");
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        while (!f.atEnd()) {
            const QString line = QString::fromUtf8(f.readLine()).trimmed();
            // Splits at the first '=' only, so "A=b=c" gives name A and value b=c. Lines without
            // '=' (-1) or with an empty name (0) are ignored.
            const qsizetype eq = line.indexOf('=');
            if (eq > 0)
                env.insert(line.left(eq), line.mid(eq + 1));
        }
        QVERIFY(env.contains("DATABASE_URL"));
        QVERIFY(dir.isValid());
        port = freePort();
        QVERIFY(port != 0);
        QVERIFY2(startServer(), "the second server did not start");
    }

    void cleanupTestCase()
    {
        if (server.state() != QProcess::NotRunning) {
            server.terminate();
            if (!server.waitForFinished(10000)) {
                server.kill();
                server.waitForFinished(5000);
            }
        }
    }

    void subscriptionSurvivesServerRestart()
    {
        ClientOptions o;
        o.sessionDir = dir.filePath("session");
        // Short delays keep the test quick: 250 + 500 = 750 ms fits inside the 1200 ms spent with
        // the server down.
        o.reconnectDelaysMs = {250, 500, 1000};
        Client c(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), anonKey(), o);
        const QString email =
            QStringLiteral("restart-%1@example.com").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
        const QString password = QStringLiteral("Corvane-Test1!");
        const AuthResponse signedUp = await(c.auth().signUp(email, password));
        if (!signedUp.session)
            await(c.auth().signInWithPassword(email, password));
        const QString orgId =
            await(c.rpc("create_organization", QJsonObject{{"p_name", "Restart"}}).execute()).toObject().value("id").toString();
        QVERIFY(!orgId.isEmpty());
        const QString itemId = await(c.from("items")
                                         .insert(QJsonObject{{"organization_id", orgId}, {"name", "Bolt"}})
                                         .select("id")
                                         .single()
                                         .execute())
                                   .toObject()
                                   .value("id")
                                   .toString();
        QVERIFY(!itemId.isEmpty());

        RealtimeChannel *ch = c.channel("org-sync-" + orgId);
        QList<PostgresChange> changes;
        ch->onPostgresChanges({"*", "public", "items", "organization_id=eq." + orgId},
                              [&](const PostgresChange &pc) { changes << pc; });
        await(ch->subscribe(std::chrono::seconds(10)));
        QCOMPARE(ch->state(), RealtimeChannel::State::Joined);
        // Created after the first join, so both spies record only what happens from here on; the
        // initial connection would otherwise spoil the isEmpty check below.
        QSignalSpy disconnected(&c.realtime(), &RealtimeClient::disconnected);
        QSignalSpy connected(&c.realtime(), &RealtimeClient::connected);

        // A crash, not a shutdown: the socket just goes away.
        server.kill();
        // The same QProcess object is started again below, which it refuses while the old process
        // is still running.
        QVERIFY(server.waitForFinished(10000));
        QTRY_VERIFY_WITH_TIMEOUT(!disconnected.isEmpty(), 10000);
        // Without waiting for the channel to leave Joined, the later check for Joined could pass
        // on the old state.
        QTRY_VERIFY_WITH_TIMEOUT(ch->state() != RealtimeChannel::State::Joined, 5000);
        // Attempts against the dead port fail and keep retrying.
        QTest::qWait(1200);
        QVERIFY(connected.isEmpty());

        QVERIFY2(startServer(), "the server did not start again");
        QTRY_VERIFY_WITH_TIMEOUT(!connected.isEmpty(), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(ch->state(), RealtimeChannel::State::Joined, 15000);

        changes.clear();
        const QJsonObject updated = await(c.from("items")
                                              .update(QJsonObject{{"name", "Bolt M4"}})
                                              .eq("id", itemId)
                                              .select("id,name")
                                              .single()
                                              .execute())
                                        .toObject();
        QCOMPARE(updated.value("name").toString(), QStringLiteral("Bolt M4"));
        QTRY_VERIFY_WITH_TIMEOUT(!changes.isEmpty(), 10000);
        QCOMPARE(changes.last().table, QStringLiteral("items"));
        QCOMPARE(changes.last().eventType, QStringLiteral("UPDATE"));
        QCOMPARE(changes.last().newRecord.value("id").toString(), itemId);
        QCOMPARE(changes.last().newRecord.value("name").toString(), QStringLiteral("Bolt M4"));

        // A second restart works the same way (the back-off starts over after a success).
        server.kill();
        QVERIFY(server.waitForFinished(10000));
        // The spies already hold entries from the first round, so the channel's state alone tells
        // here that the loss was noticed.
        QTRY_VERIFY_WITH_TIMEOUT(ch->state() != RealtimeChannel::State::Joined, 10000);
        QVERIFY2(startServer(), "the server did not start a third time");
        QTRY_COMPARE_WITH_TIMEOUT(ch->state(), RealtimeChannel::State::Joined, 15000);
        changes.clear();
        await(c.from("items").insert(QJsonObject{{"organization_id", orgId}, {"name", "Nut"}}).execute());
        QTRY_VERIFY_WITH_TIMEOUT(!changes.isEmpty(), 10000);
        QCOMPARE(changes.last().eventType, QStringLiteral("INSERT"));
        QCOMPARE(changes.last().newRecord.value("name").toString(), QStringLiteral("Nut"));

        await(c.removeChannel(ch));
    }
};

QTEST_GUILESS_MAIN(LiveRestartTest)
#include "tst_live_restart.moc"
