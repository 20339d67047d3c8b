// Themes (teal scheme with orange secondary and tertiary, fixed error colours), the animated
// change of brightness, and the persisted theme mode.

#include "core/color/scheme.h"
#include "core/preferences.h"
#include "core/state/providers.h"
#include "core/theme/theme.h"
#include "core/theme/theme_mode.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;

class TstTheme : public QObject {
    Q_OBJECT
private slots:
    void schemeCombinesTealAndOrange_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    // The expected colours are computed from the two seed colours with tonalSpotScheme, so this
    // checks which scheme and role each theme colour is taken from, not the colour values
    // themselves.
    void schemeCombinesTealAndOrange() {
        QFETCH(bool, dark);
        const ThemeColors t = buildTheme(dark);
        const auto teal = color::tonalSpotScheme(0xFF0F766E, dark);
        const auto orange = color::tonalSpotScheme(0xFFEA580C, dark);
        QCOMPARE(t.dark, dark);
        QCOMPARE(t.primary.rgba(), teal.primary);
        QCOMPARE(t.surface.rgba(), teal.surface);
        QCOMPARE(t.outlineVariant.rgba(), teal.outlineVariant);
        // The secondary roles come from the primary roles of the orange scheme, not from its
        // secondary ones. The tertiary roles below keep their own names.
        QCOMPARE(t.secondary.rgba(), orange.primary);
        QCOMPARE(t.onSecondary.rgba(), orange.onPrimary);
        QCOMPARE(t.secondaryContainer.rgba(), orange.primaryContainer);
        QCOMPARE(t.onSecondaryContainer.rgba(), orange.onPrimaryContainer);
        QCOMPARE(t.tertiary.rgba(), orange.tertiary);
        QCOMPARE(t.onTertiaryContainer.rgba(), orange.onTertiaryContainer);
    }

    void errorColoursAreFixed_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QStringList>("expected");  // error, on-error, container, on-container
        QTest::newRow("light") << false << QStringList{"#c2410c", "#ffffff", "#ffedd5", "#7c2d12"};
        QTest::newRow("dark") << true << QStringList{"#fb923c", "#431407", "#7c2d12", "#ffedd5"};
    }
    void errorColoursAreFixed() {
        QFETCH(bool, dark);
        QFETCH(QStringList, expected);
        const ThemeColors t = dark ? buildDarkTheme() : buildLightTheme();
        // QColor::name() gives lower case #rrggbb, so the expected strings have to be written that
        // way. The extra parentheses keep the commas of the list from being read as macro
        // arguments.
        QCOMPARE((QStringList{t.error.name(), t.onError.name(), t.errorContainer.name(), t.onErrorContainer.name()}),
                 expected);
    }

    void changeOfModeAnimatesOver200ms() {
        Theme theme(nullptr);
        theme.setMode(ThemeModes::Light);
        // Ends any fade towards light first. Otherwise the colour read next could be one from the
        // middle of that fade, and the later comparison would have no fixed start.
        theme.finishTransition();
        const QColor light = theme.surface();
        theme.setMode(ThemeModes::Dark);
        // The dark flag changes at once, while the colours still have to travel.
        QVERIFY(theme.dark());
        QVERIFY(theme.transitionRunning());
        QCOMPARE(theme.surface(), light);  // starts from the old colours
        // Two seconds leave room for a slow machine; the wait ends as soon as the transition does.
        QTRY_VERIFY_WITH_TIMEOUT(!theme.transitionRunning(), 2000);
        QCOMPARE(theme.surface(), buildDarkTheme().surface);
        // Halfway the colours are in between.
        const ThemeColors mid = interpolate(buildLightTheme(), buildDarkTheme(), 0.5);
        // Both comparisons are strict, so a blend that returned either end unchanged would fail.
        QVERIFY(mid.surface.lightness() < buildLightTheme().surface.lightness());
        QVERIFY(mid.surface.lightness() > buildDarkTheme().surface.lightness());
    }

    void storedModeIsRead_data() {
        QTest::addColumn<QString>("stored");  // "<absent>" = no key
        QTest::addColumn<int>("mode");
        QTest::newRow("absent") << "<absent>" << int(ThemeModes::System);
        QTest::newRow("light") << "light" << int(ThemeModes::Light);
        QTest::newRow("dark") << "dark" << int(ThemeModes::Dark);
        QTest::newRow("system") << "system" << int(ThemeModes::System);
        // Stored names are matched exactly, and whatever is not recognised falls back to System.
        QTest::newRow("wrong case") << "Dark" << int(ThemeModes::System);
        QTest::newRow("unknown") << "sepia" << int(ThemeModes::System);
        QTest::newRow("empty") << "" << int(ThemeModes::System);
    }
    void storedModeIsRead() {
        QFETCH(QString, stored);
        QFETCH(int, mode);
        QTemporaryDir dir;
        Preferences prefs(dir.filePath(QStringLiteral("prefs.ini")));
        // The marker skips the write, which leaves the key missing. That differs from the "empty"
        // row, where the key exists with an empty value.
        if (stored != QLatin1String("<absent>"))
            QVERIFY(prefs.setString(QStringLiteral("theme_mode"), stored));
        // Created after the write, because the test is about the state the notifier starts with.
        ThemeModeNotifier notifier(prefs);
        QCOMPARE(int(notifier.state()), mode);
    }

    void chosenModeSurvivesRestart_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("stored");
        QTest::newRow("dark") << int(ThemeModes::Dark) << "dark";
        QTest::newRow("light") << int(ThemeModes::Light) << "light";
        QTest::newRow("system") << int(ThemeModes::System) << "system";
    }
    void chosenModeSurvivesRestart() {
        QFETCH(int, mode);
        QFETCH(QString, stored);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("prefs.ini"));
        {
            Preferences prefs(file);
            ThemeModeNotifier notifier(prefs);
            // Puts a different value in place first, so the "light" and "system" rows have to
            // replace a stored mode. System is also the fallback, so that row would otherwise
            // prove little. In the "dark" row the second call repeats the current mode.
            notifier.setMode(ThemeModes::Dark);
            notifier.setMode(mode);
            QCOMPARE(int(notifier.state()), mode);  // in force at once
        }
        // A new process: fresh preferences over the same file.
        Preferences prefs(file);
        // The text in the file is checked as well as the mode read from it, since these are the
        // words that storedModeIsRead expects to be understood.
        QCOMPARE(prefs.getString(QStringLiteral("theme_mode")), stored);
        ThemeModeNotifier restarted(prefs);
        QCOMPARE(int(restarted.state()), mode);
    }

    void providerUsesTheProcessPreferences() {
        QTemporaryDir dir;
        // Has to come before the provider is first read, as the provider is not handed a file
        // here.
        setPreferencesFile(dir.filePath(QStringLiteral("prefs.ini")));
        {
            state::Container container;
            container.notifier(themeModeProvider).setMode(ThemeModes::Dark);
        }
        // Shares no notifier with the container above, which is gone by now, so Dark can only
        // arrive through the process preferences.
        state::Container restarted;
        QCOMPARE(int(restarted.read(themeModeProvider)), int(ThemeModes::Dark));
    }

    void failedWriteKeepsModeForThisRun() {
        QTemporaryDir dir;
        // A folder where the file should be: the write fails.
        const QString file = dir.filePath(QStringLiteral("prefs.ini"));
        // Creating the child x turns prefs.ini itself into a directory that is not empty.
        QVERIFY(QDir().mkpath(file + QStringLiteral("/x")));
        Preferences prefs(file);
        ThemeModeNotifier notifier(prefs);
        // The failed write must neither throw nor take the mode back.
        notifier.setMode(ThemeModes::Dark);
        QCOMPARE(int(notifier.state()), int(ThemeModes::Dark));
    }
};

QTEST_MAIN(TstTheme)
#include "tst_theme.moc"
