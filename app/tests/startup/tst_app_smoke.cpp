// The application root and the shared components load offscreen without a QML warning,
// and the root follows the stored theme mode.

#include "core/preferences.h"
#include "core/state/container.h"
#include "core/theme/theme.h"
#include "core/theme/theme_mode.h"
#include "qml_fixture.h"

#include <QTemporaryDir>
#include <QTest>

using namespace corvane;

class TstAppSmoke : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void init() { test::failOnAnyWarning(); }

    void rootLoadsAndFollowsThemeMode() {
        // An empty preferences directory means that no stored theme mode decides how the
        // application starts.
        setPreferencesFile(dir.filePath(QStringLiteral("prefs.ini")));
        state::Container container;
        state::Container::setGlobal(&container);
        test::QmlFixture fixture;
        QObject* root = fixture.load(QStringLiteral("InventoryApp.qml"));
        QVERIFY(root);
        QCOMPARE(root->property("title").toString(), QStringLiteral("Corvane"));
        QVERIFY(!Theme::instance()->dark());

        // Choosing dark in settings changes the whole application's theme, animated.
        container.notifier(themeModeProvider).setMode(ThemeModes::Dark);
        QCOMPARE(Theme::instance()->mode(), int(ThemeModes::Dark));
        QVERIFY(Theme::instance()->dark());
        QVERIFY(Theme::instance()->transitionRunning());
        // Waits for the animation to end, because the root's colour passes through values in
        // between and equals the dark surface only afterwards.
        QTRY_VERIFY(!Theme::instance()->transitionRunning());
        QCOMPARE(root->property("color").value<QColor>(), buildDarkTheme().surface);
        container.notifier(themeModeProvider).setMode(ThemeModes::System);
        // System leads back to the light theme the test started with.
        QTRY_VERIFY(!Theme::instance()->dark());
    }

    void sharedComponentsLoad() {
        test::QmlFixture fixture;
        QVERIFY(fixture.load(QStringLiteral("ThemeGallery.qml")));
        // Runs the event loop briefly, so that warnings raised after loading still fall under the
        // check set in init().
        QTest::qWait(100);
    }
};

QTEST_MAIN(TstAppSmoke)
#include "tst_app_smoke.moc"
