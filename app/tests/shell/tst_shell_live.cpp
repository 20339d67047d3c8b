// The shell in the real window for a signed-in user with two inventories: the sidebar beside
// the pages on a wide window, the drawer on a narrow one, and Back/Forward over the visited
// pages.

#include "live_env.h"
#include "core/preferences.h"
#include "core/router/router.h"
#include "features/shell/nav_history.h"
#include "data/auth/auth_provider.h"
#include "data/orgs/org_provider.h"
#include "qml_fixture.h"
#include "wait.h"
#include "window_helpers.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;

namespace {

using test::findItem;

}  // namespace

// Drives the whole application window against a live backend stack, acting through the router and
// real clicks and checking both the router's state and what is drawn. Each test signs up a new
// user, creates inventories through the repository, invalidates the memberships and selects an
// inventory before it loads the window, so that the pages start from that data. The container
// holds the state which the QML reads and the tests inspect. The stack settings and the
// preferences file are set up once and shared by both tests.
class TstShellLive : public QObject {
    Q_OBJECT
    QHash<QString, QString> env;
    // Holds the preferences file, which keeps the tests away from the user's own settings. The
    // directory is removed together with the test object, after the last test.
    QTemporaryDir dir;

private slots:
    void initTestCase() {
        // This is the one place env is handled before both tests pass it to LiveApp.
        CORVANE_REQUIRE_STACK(env);
        setPreferencesFile(dir.filePath(QStringLiteral("prefs.ini")));
    }
    void init() { test::failOnAnyWarning(); }

    void wideSidebarNarrowDrawerAndHistory() {
        // Declared before the QML fixture and so destroyed after it: the QML goes away while the
        // container it reads still exists.
        test::LiveApp live(env);
        state::Container& c = live.container();
        test::wait(c.read(authRepositoryProvider)
                       ->signUp(QStringLiteral("Shell Tester"), test::uniqueEmail(QStringLiteral("shell")),
                                QStringLiteral("Correct-horse-battery-9!")));
        // The repository writes straight to the backend, so the membership list in the container
        // does not learn of the new inventories until it is invalidated below.
        const OrgRepository orgs;
        const QString alpha = test::wait(orgs.createOrganization(QStringLiteral("Alpha"))).value("id").toString();
        const QString beta = test::wait(orgs.createOrganization(QStringLiteral("Beta"))).value("id").toString();
        c.invalidate(membershipsProvider);
        // Waited for before the window loads, so that the first page opens on Alpha and not on
        // Beta.
        test::wait(c.notifier(selectedOrgIdProvider).select(alpha));

        test::QmlFixture f;
        QObject* root = f.load(QStringLiteral("InventoryApp.qml"));
        QVERIFY(root);
        Router& router = c.notifier(routerProvider);
        NavHistory& history = c.notifier(navHistoryProvider);
        auto* stack = root->findChild<QQuickItem*>(QStringLiteral("pageStack"));
        // The page shown, once the stack's transition has ended (so clicks land on it).
        auto current = [&] {
            // The result is null while the stack is busy, which is why the conditions below test
            // current() before they read its name and poll until it holds.
            return stack->property("busy").toBool() ? nullptr : stack->property("currentItem").value<QQuickItem*>();
        };
        // Searches the shown page alone. Pages carry their own title bar, so a search from the
        // root could find a button of the same name on another page.
        auto onPage = [&](const char* name) {
            QQuickItem* page = current();
            return page ? page->findChild<QQuickItem*>(QString::fromLatin1(name)) : nullptr;
        };
        auto* shell = root->findChild<QQuickItem*>(QStringLiteral("appShell"));
        auto* sidebarColumn = root->findChild<QQuickItem*>(QStringLiteral("shellSidebar"));
        QVERIFY(shell && sidebarColumn);

        // Wide (1280): the home page of Alpha beside the sidebar listing both inventories.
        QTRY_VERIFY_WITH_TIMEOUT(onPage("homeInventoryName"), 15000);
        QTRY_COMPARE(onPage("homeInventoryName")->property("text").toString(), QStringLiteral("Alpha"));
        QVERIFY(sidebarColumn->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(findItem(sidebarColumn, "sidebarSection_" + beta), 10000);
        QVERIFY(!onPage("shellInventoriesButton")->isVisible());
        // The later comparisons list the whole history, so it has to start with /home alone.
        QTRY_COMPARE(history.entries(), QStringList{"/home"});

        // A second page, then Back and Forward with the title bar's buttons.
        router.push(QStringLiteral("/folders"));
        QTRY_VERIFY(current() && current()->objectName() == QLatin1String("foldersScreen"));
        QCOMPARE(history.entries(), (QStringList{"/home", "/folders"}));
        QTRY_VERIFY(onPage("historyBackButton") && onPage("historyBackButton")->isEnabled());
        test::click(onPage("historyBackButton"));
        // The location is compared at once because the click changes it directly; the page follows
        // after the transition and is polled for.
        QCOMPARE(router.location(), QStringLiteral("/home"));
        // A history jump leaves one page on the router's stack, where a push would have put
        // another on top.
        QCOMPARE(router.depth(), 1);
        QTRY_VERIFY(current() && current()->objectName() == QLatin1String("homeGate") && onPage("historyForwardButton"));
        // A jump stays in progress for a while after the location has changed. The next click
        // waits for it to end.
        QTRY_VERIFY(!history.navigating());
        QVERIFY(onPage("historyForwardButton")->isEnabled());
        test::click(onPage("historyForwardButton"));
        QCOMPARE(router.location(), QStringLiteral("/folders"));
        QTRY_VERIFY(current() && current()->objectName() == QLatin1String("foldersScreen"));
        QTRY_VERIFY(!history.navigating());
        // The page's back arrow: nothing below it (the jump replaced the stack), so home.
        test::click(onPage("shellBackButton"));
        QCOMPARE(router.location(), QStringLiteral("/home"));
        QTRY_VERIFY(current() && current()->objectName() == QLatin1String("homeGate"));
        // The two jumps only moved within the history and added nothing, while the back arrow
        // counts as a new visit and appends the third entry.
        QCOMPARE(history.entries(), (QStringList{"/home", "/folders", "/home"}));

        // Narrow (899): no sidebar; "Inventories" opens the drawer, choosing Beta there selects
        // it and closes the drawer.
        f.window()->setWidth(899);
        QTRY_VERIFY(!sidebarColumn->isVisible());
        QTRY_VERIFY(onPage("shellInventoriesButton") && onPage("shellInventoriesButton")->isVisible());
        // The stack takes all 899 pixels, with nothing left reserved for the hidden sidebar and
        // its divider.
        QCOMPARE(stack->width(), qreal(899));
        test::click(onPage("shellInventoriesButton"));
        auto* drawer = root->findChild<QObject*>(QStringLiteral("inventoryDrawer"));
        QVERIFY(drawer);
        QTRY_VERIFY(drawer->property("opened").toBool());
        QQuickItem* betaHeader = nullptr;
        // The assignment runs again at each poll, so betaHeader ends up as the row found last. The
        // search starts in the drawer because the hidden sidebar column can hold a section of the
        // same name.
        QTRY_VERIFY_WITH_TIMEOUT(
            (betaHeader = findItem(drawer->property("contentItem").value<QQuickItem*>(), "sidebarSection_" + beta)), 10000);
        test::click(betaHeader);
        // Tests visible and not opened, since a popup stops being opened as soon as its closing
        // transition starts.
        QTRY_VERIFY_WITH_TIMEOUT(!drawer->property("visible").toBool(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(c.read(selectedOrgIdProvider), std::optional<QString>(beta), 10000);
        QTRY_VERIFY(onPage("homeInventoryName") && onPage("homeInventoryName")->property("text") == QStringLiteral("Beta"));

        // Wide again: the sidebar is back.
        f.window()->setWidth(1000);
        QTRY_VERIFY(sidebarColumn->isVisible());
        // The sidebar takes 280 pixels and the divider 1, which leaves 1000 - 281 = 719 for the
        // page.
        QTRY_COMPARE(current()->width(), qreal(1000 - 281));
    }

    // Every route opens its page in the real window for an admin, with no QML warning.
    void everyRouteOpensForAnAdmin() {
        // A failed check returns from the lambda only, which ends the loop at the first route that
        // fails.
        test::guarded([&] {
            test::LiveApp live(env);
            state::Container& c = live.container();
            test::wait(c.read(authRepositoryProvider)
                           ->signUp(QStringLiteral("Route Tester"), test::uniqueEmail(QStringLiteral("routes")),
                                    QStringLiteral("Correct-horse-battery-9!")));
            const QString org =
                test::wait(OrgRepository().createOrganization(QStringLiteral("Routes"))).value("id").toString();
            c.invalidate(membershipsProvider);
            test::wait(c.notifier(selectedOrgIdProvider).select(org));

            test::QmlFixture f;
            QVERIFY(f.load(QStringLiteral("InventoryApp.qml")));
            Router& router = c.notifier(routerProvider);
            // Taken by value because the placeholder is replaced in place.
            for (QString location : Routes::patterns()) {
                // Turns a pattern into a location that can be opened. The id is well formed but
                // belongs to nothing created here, so pages that take an id must open without a
                // matching record.
                location.replace(QStringLiteral(":id"), QStringLiteral("00000000-0000-4000-8000-000000000000"));
                router.go(location);
                QQuickItem* page = test::currentPage(f.window());
                QVERIFY2(page->objectName() != QLatin1String("notFoundPage"), qPrintable(location));
                // A page without a name would pass the check above, so it is ruled out separately.
                QVERIFY2(!page->objectName().isEmpty(), qPrintable(location));
            }
        });
    }
};

QTEST_MAIN(TstShellLive)
#include "tst_shell_live.moc"
