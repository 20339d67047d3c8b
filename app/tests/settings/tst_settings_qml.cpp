// The settings screen and its dialogs as drawn, for an admin, a staff member and a user with
// no inventory, failing on any QML warning: the theme applies at once, the delete entry is
// the admin's, "/accept-invite" focuses the token input and "/settings" does not.

#include "../members/team_fixture.h"
#include "core/router/router.h"
#include "core/theme/theme.h"
#include "core/theme/theme_mode.h"
#include "page_shots.h"
#include "qml_fixture.h"
#include "window_helpers.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

using namespace corvane;
using test::findItem;

namespace {

// False for an item that is missing as well as for one that is hidden, so a negated check accepts
// either. isVisible() also takes the parents into account: an item inside a hidden box counts as
// hidden.
bool shown(const test::QmlFixture& f, const char* name) {
    auto* item = f.find<QQuickItem>(QString::fromLatin1(name));
    return item && item->isVisible();
}

// Passes the same scroller name for every picture. The root may be null, as in the pictures of the
// real window.
void shot(QQuickWindow* window, QQuickItem* root, const QString& name, QSize size = {1280, 800}) {
    test::savePageShots(window, root, name, QStringLiteral("settingsScroller"), size);
}

}  // namespace

class TstSettingsQml : public QObject {
    Q_OBJECT
    QHash<QString, QString> env;
    // Built anew for each test by init(), so users and inventories are made inside the test that
    // needs them.
    std::unique_ptr<test::TeamFixture> fx;

private slots:
    void initTestCase() { CORVANE_REQUIRE_STACK(env); }
    void init() {
        // Set before the fixture is built, so that a warning raised while building it counts too.
        test::failOnAnyWarning();
        fx = std::make_unique<test::TeamFixture>(env);
    }
    void cleanup() {
        // Runs the event loop for 200 ms while the fixture still exists, so late replies and
        // deferred deletions find their objects alive. Resetting first would take that state away
        // from under them.
        QTest::qWait(200);
        fx.reset();
    }

    void screenFor_data() {
        QTest::addColumn<QString>("viewer");
        QTest::addColumn<bool>("inviteFocus");
        // The viewer column picks the setup branch, the expected account name and the picture's
        // file name. A new value would fall into the last branch and be expected to be called
        // "Nobody".
        QTest::newRow("admin, /settings") << "admin" << false;
        QTest::newRow("staff, /accept-invite") << "staff" << true;
        QTest::newRow("no inventory, /accept-invite") << "none" << true;
    }
    void screenFor() {
        QFETCH(QString, viewer);
        QFETCH(bool, inviteFocus);
        // A failing QVERIFY or QCOMPARE returns from the lambda only, not from the test function,
        // so nothing that relies on these checks may follow the guarded call.
        test::guarded([&] {
            if (viewer == QLatin1String("admin")) {
                fx->signUpApp(QStringLiteral("sqml-admin"), QStringLiteral("Ada Admin"));
                fx->appInventory(QStringLiteral("Service Van"));
            } else if (viewer == QLatin1String("staff")) {
                // The inventory belongs to a second user with a client of its own, because whoever
                // creates it would not be a plain staff member. It has to exist before the app's
                // user can join it.
                test::OtherUser owner = fx->other(QStringLiteral("sqml-owner"), QStringLiteral("Owner"));
                const QString org =
                    test::wait(OrgRepository(owner.client.get()).createOrganization(QStringLiteral("Main Workshop")))
                        .value("id")
                        .toString();
                const QString self = fx->signUpApp(QStringLiteral("sqml-staff"), QStringLiteral("Sam Staff"));
                // The null client stands in the joiner's place, since the joiner is the app's own
                // user. In inTheRealWindow() the roles are swapped and the null comes first.
                test::TeamFixture::join(owner.client.get(), org, nullptr, self);
                // Joining is done by the fixture and not through the screen, so the joined
                // inventory is selected explicitly before the screen loads.
                fx->select(org);
            } else {
                fx->signUpApp(QStringLiteral("sqml-none"), QStringLiteral("Nobody"));
            }
            // Local to the lambda, so the QML is gone before cleanup() drops the fixture whose
            // state it shows.
            test::QmlFixture f;
            auto* page = qobject_cast<QQuickItem*>(
                f.load(QStringLiteral("features/settings/SettingsScreen.qml"), {{"inviteFocus", inviteFocus}}));
            QVERIFY(page);
            QCOMPARE(page->property("title").toString(), QStringLiteral("Settings"));
            // The preferences arrive late, and the three checks after this one do not wait.
            // Without this wait, "no delete entry" could pass for staff merely because the screen
            // had not filled in yet.
            QTRY_VERIFY_WITH_TIMEOUT(shown(f, "prefLowStock"), 10000);
            QCOMPARE(shown(f, "settingsDeleteInventory"), viewer == QLatin1String("admin"));
            QVERIFY(shown(f, "settingsCreateInventory"));
            QVERIFY(shown(f, "settingsClearSelection"));
            QCOMPARE(f.find<QQuickItem>(QStringLiteral("settingsInviteToken"))->hasActiveFocus(), inviteFocus);
            // While loading, the line reads "Version …", which does not match this prefix, so the
            // wait ends only on real data. The prefix stops at the bracket to leave the build
            // number open; a new version number has to be changed here too.
            QTRY_VERIFY_WITH_TIMEOUT(
                f.find<QQuickItem>(QStringLiteral("aboutVersion"))->property("text").toString().startsWith(
                    QStringLiteral("Version 0.1.0 (")),
                5000);
            // The names are those given to signUpApp() above; the two must change together.
            QTRY_COMPARE_WITH_TIMEOUT(f.find<QQuickItem>(QStringLiteral("accountName"))->property("text").toString(),
                                      viewer == QLatin1String("admin") ? QStringLiteral("Ada Admin")
                                      : viewer == QLatin1String("staff") ? QStringLiteral("Sam Staff")
                                                                         : QStringLiteral("Nobody"),
                                      5000);
            // The digest's frequency shows only while the digest is on.
            QVERIFY(!shown(f, "prefFrequencyBox"));
            shot(f.window(), page, QStringLiteral("settings-") + viewer);
            shot(f.window(), page, QStringLiteral("settings-narrow-") + viewer, QSize(400, 800));
        });
    }

    void themeAppliesAtOnce() {
        test::guarded([&] {
            fx->signUpApp(QStringLiteral("sqml-theme"), QStringLiteral("Theme"));
            test::QmlFixture f;
            auto* page = qobject_cast<QQuickItem*>(f.load(QStringLiteral("features/settings/SettingsScreen.qml")));
            QVERIFY(page);
            auto* line = f.find<QQuickItem>(QStringLiteral("themeLine"));
            // The number in the object name picks the mode: 2 is dark, 1 is light and 0 follows
            // the device. The comparisons after the clicks do not retry, so a change that arrived
            // only on a later turn of the event loop would fail.
            test::click(findItem(page, QStringLiteral("theme_2")));
            QCOMPARE(fx->c().read(themeModeProvider), ThemeModes::Dark);
            QCOMPARE(line->property("text").toString(), QStringLiteral("Dark mode is on."));
            test::click(findItem(page, QStringLiteral("theme_1")));
            QCOMPARE(fx->c().read(themeModeProvider), ThemeModes::Light);
            QCOMPARE(line->property("text").toString(), QStringLiteral("Light mode is on."));
            test::click(findItem(page, QStringLiteral("theme_0")));
            QCOMPARE(line->property("text").toString(), QStringLiteral("Using your device light/dark setting."));
        });
    }

    // Through the real window: both routes open their screens, "/accept-invite" with the token
    // input focused, and the theme chosen there applies to the window at once.
    void inTheRealWindow() {
        test::guarded([&] {
            fx->signUpApp(QStringLiteral("sqml-window"), QStringLiteral("Ada Admin"));
            const QString org = fx->appInventory(QStringLiteral("Main Workshop"));
            test::OtherUser other = fx->other(QStringLiteral("sqml-bob"), QStringLiteral("Bob Staff"));
            // Bob joins before the window loads, so the members page has someone besides the app's
            // user to list.
            test::TeamFixture::join(nullptr, org, other.client.get(), other.email);
            test::QmlFixture f;
            QVERIFY(f.load(QStringLiteral("InventoryApp.qml")));
            f.window()->resize(1280, 800);
            Router& router = fx->c().notifier(routerProvider);

            router.go(QStringLiteral("/members"));
            // The page is fetched again after each go(), since the earlier pointer may belong to a
            // page that has been replaced.
            QQuickItem* page = test::currentPage(f.window());
            QCOMPARE(page->objectName(), QStringLiteral("membersScreen"));
            QTRY_VERIFY_WITH_TIMEOUT(findItem(page, QStringLiteral("memberCard1")), 10000);
            shot(f.window(), nullptr, QStringLiteral("window-members"));

            router.go(QStringLiteral("/accept-invite"));
            page = test::currentPage(f.window());
            QCOMPARE(page->objectName(), QStringLiteral("settingsScreen"));
            QTRY_VERIFY_WITH_TIMEOUT(findItem(page, QStringLiteral("settingsInviteToken"))->hasActiveFocus(), 5000);

            // Both routes show a page named "settingsScreen", so the name cannot tell them apart.
            // The focus does: it must not carry over from "/accept-invite".
            router.go(QStringLiteral("/settings"));
            page = test::currentPage(f.window());
            QCOMPARE(page->objectName(), QStringLiteral("settingsScreen"));
            QVERIFY(!findItem(page, QStringLiteral("settingsInviteToken"))->hasActiveFocus());
            test::click(findItem(page, QStringLiteral("theme_2")));
            // Reads the theme object itself and not the stored mode, which proves that the click
            // got as far as the colours being drawn.
            QVERIFY(Theme::instance()->property("dark").toBool());
            shot(f.window(), nullptr, QStringLiteral("window-settings-dark"));
            test::click(findItem(page, QStringLiteral("theme_1")));
            QVERIFY(!Theme::instance()->property("dark").toBool());
        });
    }

    void deleteDialogAnswersTheTrimmedText() {
        test::guarded([&] {
            fx->signUpApp(QStringLiteral("sqml-dialog"), QStringLiteral("Dialog"));
            test::QmlFixture f;
            // load() is given QML source here instead of a path, which lets the dialog be hosted
            // alone with its name argument set.
            auto* root = qobject_cast<QQuickItem*>(f.load(
                QStringLiteral("import QtQuick\nimport Corvane\nItem {\n id: host\n"
                               " DeleteInventoryDialog { objectName: \"dialog\"; args: ({ name: \"Service Van\" }) }\n}")));
            QVERIFY(root);
            auto* dialog = f.find<QObject>(QStringLiteral("dialog"));
            // The string form of the signal is needed because finished is reached through a plain
            // QObject, with no C++ member to point to. The spy must exist before the dialog can
            // answer.
            QSignalSpy finished(dialog, SIGNAL(finished(QVariant)));
            QMetaObject::invokeMethod(dialog, "open");
            QTRY_VERIFY_WITH_TIMEOUT(dialog->property("opened").toBool(), 5000);
            // Searched from the window's content item, because an open Qt Quick popup places its
            // contents in the window's overlay and not below root.
            QVERIFY(findItem(f.window()->contentItem(), QStringLiteral("deleteInventoryText"))
                        ->property("text")
                        .toString()
                        .startsWith(QStringLiteral("This will permanently delete “Service Van” and everything inside it:\n")));
            auto* field = findItem(f.window()->contentItem(), QStringLiteral("deleteInventoryField"));
            // Focus may come a little after opening, and typed keys need a field that is ready for
            // them.
            QTRY_VERIFY_WITH_TIMEOUT(field->hasActiveFocus(), 5000);
            test::type(field, QStringLiteral("  DELETE "));
            shot(f.window(), root, QStringLiteral("delete-dialog"));
            test::click(findItem(f.window()->contentItem(), QStringLiteral("deleteInventoryConfirm")));
            QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
            // The two leading spaces and the trailing one are dropped: "  DELETE " is answered as
            // "DELETE", with its case kept.
            QCOMPARE(finished.first().first().value<QVariant>().toString(), QStringLiteral("DELETE"));
        });
    }
};

// A GUI application is needed because the tests open windows. The moc file is included by hand
// since the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TstSettingsQml)
#include "tst_settings_qml.moc"
