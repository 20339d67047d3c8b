// Which links the application opens, and one running window per user: a second start hands
// its link to the first and leaves; a socket left by a crashed start is taken over.

#include "core/app_links.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace corvane;

namespace {

// The real application, offscreen, with its runtime folder (and so its socket) in `dir`.
std::unique_ptr<QProcess> start(const QTemporaryDir& dir, const QStringList& args) {
    // The child gets a copy of the test's own environment with four entries replaced. Processes
    // started with the same dir share one runtime folder and so can find each other; another dir
    // keeps them apart.
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p->setProcessEnvironment(env);
    // Returns before the program is up, so callers wait with waitForStarted or waitForFinished.
    p->start(QStringLiteral(CORVANE_APP_EXE), args);
    return p;
}

// Waits until the first instance listens (its socket appears).
bool listening(const QTemporaryDir& dir) {
    // 300 rounds of 50 ms give the application about 15 seconds to come up before the answer is
    // false.
    for (int i = 0; i < 300; ++i) {
        // On Unix the System filter is what makes entryList include sockets; a filter for plain
        // files would leave them out.
        const auto found = QDir(dir.path()).entryList({QStringLiteral("corvane-*.sock")}, QDir::System);
        if (!found.isEmpty())
            return true;
        QTest::qWait(50);
    }
    return false;
}

}  // namespace

class TstLinks : public QObject {
    Q_OBJECT

private slots:
    void accepted_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("corvane scheme") << "corvane://auth-callback#access_token=a&type=recovery" << true;
        QTest::newRow("backend verify link") << "http://127.0.0.1:54321/auth/v1/verify?token=t&type=recovery" << true;
        QTest::newRow("backend verify, trailing slash") << "http://127.0.0.1:54321/auth/v1/verify/?token=t" << true;
        QTest::newRow("backend session fragment") << "http://127.0.0.1:54321/#access_token=a&refresh_token=b" << true;
        // The rows from here to the user info one keep a verify path that is accepted above and
        // spoil the address instead: host, port, scheme or user info. A match on the path alone is
        // therefore not enough.
        QTest::newRow("another host's verify link") << "http://evil.example/auth/v1/verify?token=t" << false;
        QTest::newRow("another port") << "http://127.0.0.1:9999/auth/v1/verify?token=t" << false;
        QTest::newRow("https for an http backend") << "https://127.0.0.1:54321/auth/v1/verify?token=t" << false;
        QTest::newRow("user info smuggled in") << "http://me@127.0.0.1:54321/auth/v1/verify?token=t" << false;
        QTest::newRow("other path on the backend") << "http://127.0.0.1:54321/rest/v1/items" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("garbage") << QString(100 * 1024, QLatin1Char('x')) << false;
        QTest::newRow("empty") << "" << false;
    }
    void accepted() {
        QFETCH(QString, link);
        QFETCH(bool, accepted);
        QCOMPARE(isAcceptedLink(QUrl(link), QUrl(QStringLiteral("http://127.0.0.1:54321"))), accepted);
    }

    void secondStartHandsOverAndLeaves() {
        // Declared before the processes, so it is destroyed after them. When a check fails and
        // leaves the test early, the QProcess objects end their children before the folder is
        // removed.
        QTemporaryDir dir;
        auto first = start(dir, {QStringLiteral("--report-links")});
        QVERIFY(first->waitForStarted());
        // Without this wait the second start could come before the socket exists and become the
        // first instance itself.
        QVERIFY(listening(dir));

        const QString link = QStringLiteral("corvane://auth-callback#error=expired");
        auto second = start(dir, {link});
        QVERIFY(second->waitForFinished(10000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        // readAllStandardOutput empties the buffer and the line may arrive in pieces, so each
        // retry appends to what was read before.
        QByteArray firstOut;
        QTRY_VERIFY2_WITH_TIMEOUT((firstOut += first->readAllStandardOutput()).contains(("link: " + link).toUtf8()),
                                  (firstOut + first->readAllStandardError() + second->readAllStandardError()).constData(), 10000);

        // 100 KB of garbage: handed over cut to 8 KB, refused there with a notice, nothing ends.
        auto garbage = start(dir, {QString(100 * 1024, QLatin1Char('x'))});
        QVERIFY(garbage->waitForFinished(10000));
        QCOMPARE(garbage->exitCode(), 0);
        // Gives the first instance time to take in the garbage, and lets the event loop notice if
        // it has ended.
        QTest::qWait(300);
        QCOMPARE(first->state(), QProcess::Running);

        // The first one crashes: its socket stays behind, and the next start takes over.
        ::kill(pid_t(first->processId()), SIGKILL);
        // The killed process must be gone before the third start, which would otherwise meet a
        // live instance and hand over to it.
        QVERIFY(first->waitForFinished(5000));
        auto third = start(dir, {QStringLiteral("--report-links")});
        QVERIFY(third->waitForStarted());
        // listening() is no help here, since the socket left behind already matches its pattern. A
        // start that believed in a running instance would have left by now, so still running after
        // 1.5 seconds means it took over.
        QTest::qWait(1500);
        QCOMPARE(third->state(), QProcess::Running);
        // Shows that the third instance really receives links and does not merely stay alive.
        auto fourth = start(dir, {link});
        QVERIFY(fourth->waitForFinished(10000));
        QCOMPARE(fourth->exitCode(), 0);
        QByteArray thirdOut;
        QTRY_VERIFY2_WITH_TIMEOUT((thirdOut += third->readAllStandardOutput()).contains(("link: " + link).toUtf8()),
                                  (thirdOut + third->readAllStandardError()).constData(), 10000);
        third->kill();
        // Waits for the end of the process, so that it no longer uses the folder when dir is
        // removed.
        third->waitForFinished();
    }
};

QTEST_MAIN(TstLinks)
#include "tst_links.moc"
