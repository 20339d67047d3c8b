// The command-line answers that need no window: they work with no display at all.

#include <QProcess>
#include <QTest>

// Starts the built application as a child process for each row and checks that it ended normally,
// with the expected exit code and a given piece of text. The test runner itself is guiless, so it
// needs no display either.
class TstCli : public QObject {
    Q_OBJECT
private slots:
    void answersWithoutADisplay_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        QTest::newRow("--help") << QStringList{"--help"} << 0 << "[options] [link]";
        QTest::newRow("-h") << QStringList{"-h"} << 0 << "--version";
        QTest::newRow("--help after a hidden option") << QStringList{"--theme", "dark", "--help"} << 0 << "[link]";
        QTest::newRow("--version") << QStringList{"--version"} << 0 << "corvane " CORVANE_VERSION;
        QTest::newRow("--help beside an unknown option") << QStringList{"--bogus", "--help"} << 1 << "Unknown option";
    }
    void answersWithoutADisplay() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without these, an X11 or Wayland start has no display to connect to, and Qt would report
        // a platform plugin problem. The last check looks for that text.
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(name));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(CORVANE_APP_EXE), args);
        QVERIFY(p.waitForFinished(30000));
        // Both streams are joined, so a row need not say which one carries its answer.
        const QString text = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2(p.exitCode() == exitCode, qPrintable(text));
        QVERIFY2(text.contains(output), qPrintable(text));
        QVERIFY2(!text.contains(QLatin1String("platform plugin")), qPrintable(text));
    }
};

QTEST_GUILESS_MAIN(TstCli)
#include "tst_cli.moc"
