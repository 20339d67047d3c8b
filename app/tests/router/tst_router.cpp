// The route table, the access guard and the page stack, and the application root showing it.

#include "core/router/router.h"
#include "core/state/container.h"
#include "data/auth/auth_provider.h"
#include "qml_fixture.h"

#include <QQuickItem>
#include <QTest>

using namespace corvane;

// The table and guard tests call static functions of Router and need no state, while the stack
// tests go through the router notifier in a container made afresh for each run. The recovery flag
// lives in the same container, so setting it reaches the router by itself. The last test loads the
// real root and checks that the visible page follows the router.
class TstRouter : public QObject {
    Q_OBJECT
    std::unique_ptr<state::Container> container;

    // Looked up on each call and not kept, because init replaces the container and an old
    // reference would point into a destroyed one.
    Router& router() { return container->notifier(routerProvider); }
    void setRecovery(bool on) { container->notifier(passwordRecoveryModeProvider).set(on); }

private slots:
    // Runs before each test function and each data row, so a location or recovery flag from one
    // case cannot leak into the next.
    void init() {
        test::failOnAnyWarning();
        container = std::make_unique<state::Container>();
        // The global holds a plain pointer, and the unique_ptr here stays the owner. QML loaded
        // later is not handed a container, so this must be set before the root is loaded.
        state::Container::setGlobal(container.get());
    }
    void cleanup() {
        // The global is cleared before the container is destroyed, so nothing can reach a dead
        // container through it while its contents go away.
        state::Container::setGlobal(nullptr);
        container.reset();
    }

    void routeTable_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QVariantMap>("args");
        // Stands for an optional argument that the location does not give. The key is still in the
        // map, with a null value.
        const QVariant none = QVariant::fromValue(nullptr);
        QTest::newRow("signin") << "/signin" << "/signin" << QVariantMap{};
        QTest::newRow("signup") << "/signup" << "/signup" << QVariantMap{{"invite", false}};
        QTest::newRow("signup invite") << "/signup?invite=1" << "/signup" << QVariantMap{{"invite", true}};
        // Only the value 1 turns the flag on; true is read as false.
        QTest::newRow("signup invite other value") << "/signup?invite=true" << "/signup" << QVariantMap{{"invite", false}};
        QTest::newRow("reset") << "/reset-password" << "/reset-password" << QVariantMap{{"changeForm", false}};
        QTest::newRow("change") << "/settings/password" << "/settings/password" << QVariantMap{{"changeForm", true}};
        QTest::newRow("settings") << "/settings" << "/settings" << QVariantMap{{"inviteFocus", false}};
        QTest::newRow("accept invite") << "/accept-invite" << "/accept-invite" << QVariantMap{{"inviteFocus", true}};
        QTest::newRow("new item, nothing preset") << "/items/new" << "/items/new"
                                                  << QVariantMap{{"folderId", none}, {"sku", none}, {"name", none}};
        QTest::newRow("new item, folder and sku") << "/items/new?folderId=f-1&sku=AB%2012" << "/items/new"
                                                  << QVariantMap{{"folderId", "f-1"}, {"sku", "AB 12"}, {"name", none}};
        // Both /items/manage and /items/:id fit this location, so the fixed path must win over the
        // one with a parameter.
        QTest::newRow("manage is not an id") << "/items/manage" << "/items/manage" << QVariantMap{};
        QTest::newRow("item id") << "/items/42" << "/items/:id" << QVariantMap{{"id", "42"}};
        QTest::newRow("item edit") << "/items/42/edit" << "/items/:id/edit" << QVariantMap{{"id", "42"}};
        QTest::newRow("trailing slash") << "/home/" << "/home" << QVariantMap{};
        QTest::newRow("root") << "/" << "/" << QVariantMap{};
        // An empty pattern in this table means that no route is expected to match; routeTable
        // derives the expected found flag from it.
        QTest::newRow("unknown") << "/nowhere" << "" << QVariantMap{};
        // An empty segment does not count as an id, so the item page is not opened without one.
        QTest::newRow("item without id") << "/items/" << "" << QVariantMap{};
        QTest::newRow("too deep") << "/items/1/edit/more" << "" << QVariantMap{};
        // Built locations read back as what they were built from, whatever the characters.
        QTest::newRow("built: item id with slash, space, ?") << Routes::item("a/b c?d") << "/items/:id"
                                                             << QVariantMap{{"id", "a/b c?d"}};
        QTest::newRow("built: edit") << Routes::editItem("x#1") << "/items/:id/edit" << QVariantMap{{"id", "x#1"}};
        // The values hold the characters that would split or end a query: &, =, #, and also + and
        // %, which mean something in encoded text. Unescaped, A&B=1+2 would read as sku A and a
        // second parameter B.
        QTest::newRow("built: new item, delimiters in sku and name")
            << Routes::newItem({.sku = "A&B=1+2", .name = "50% off / #1 é", .folderId = std::nullopt}) << "/items/new"
            << QVariantMap{{"folderId", none}, {"sku", "A&B=1+2"}, {"name", "50% off / #1 é"}};
        // An empty name is kept apart from a missing one: it comes back as an empty string, while
        // the missing sku comes back as null.
        QTest::newRow("built: new item in a folder, empty name")
            << Routes::newItem({.sku = std::nullopt, .name = "", .folderId = "f 1"}) << "/items/new"
            << QVariantMap{{"folderId", "f 1"}, {"sku", none}, {"name", ""}};
        QTest::newRow("built: sign-up with invite") << Routes::signUp(true) << "/signup" << QVariantMap{{"invite", true}};
    }
    void routeTable() {
        QFETCH(QString, location);
        QFETCH(QString, pattern);
        QFETCH(QVariantMap, args);
        const RouteMatch m = Router::match(location);
        QCOMPARE(m.pattern, pattern);
        QCOMPARE(m.found, !pattern.isEmpty());
        // The key lists are compared first. Reading a missing key from the map gives a null value,
        // so without this an argument that was left out would pass as an expected null.
        QCOMPARE(m.args.keys(), args.keys());
        for (auto it = args.cbegin(); it != args.cend(); ++it) {
            // Expected nulls are tested for being null and not by equality, so the type that the
            // null value has does not matter.
            if (it.value().isNull())
                QVERIFY2(m.args.value(it.key()).isNull(), qPrintable(it.key()));
            else
                QCOMPARE(m.args.value(it.key()), it.value());
        }
        if (!m.found)
            QCOMPARE(m.component, QStringLiteral("core/router/NotFoundPage.qml"));
    }

    void guard_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("recovery");
        QTest::addColumn<QString>("lands");
        QTest::newRow("signed out, item detail") << "/items/7" << false << false << "/signin";
        QTest::newRow("signed out, root") << "/" << false << false << "/signin";
        // Signed out, an unknown address goes to sign-in like a guarded page, while a signed-in
        // user goes ahead to the not-found page.
        QTest::newRow("signed out, unknown") << "/nowhere" << false << false << "/signin";
        QTest::newRow("signed out, public pages stay") << "/forgot-password" << false << false << "/forgot-password";
        QTest::newRow("signed out, reset page stays") << "/reset-password" << false << false << "/reset-password";
        QTest::newRow("signed out, change form") << "/settings/password" << false << false << "/signin";
        // The redirect drops the query, so the invite flag does not travel on to /home.
        QTest::newRow("signed in, invite sign-up") << "/signup?invite=1" << true << false << "/home";
        QTest::newRow("signed in, sign-in") << "/signin" << true << false << "/home";
        QTest::newRow("signed in, forgot") << "/forgot-password" << true << false << "/home";
        // The reset page is public but, unlike sign-in, sign-up and forgot-password, it does not
        // send a signed-in user home.
        QTest::newRow("signed in, reset page allowed") << "/reset-password" << true << false << "/reset-password";
        QTest::newRow("signed in, root") << "/" << true << false << "/home";
        // A location that passes comes back unchanged, with its query.
        QTest::newRow("signed in, page goes ahead") << "/items/new?sku=1" << true << false << "/items/new?sku=1";
        QTest::newRow("signed in, unknown goes ahead") << "/nowhere" << true << false << "/nowhere";
        // Recovery comes before the sign-in check: even a signed-out user asking for a public page
        // lands on the reset page.
        QTest::newRow("recovery, sign-in") << "/signin" << false << true << "/reset-password";
        QTest::newRow("recovery, signed in, home") << "/home" << true << true << "/reset-password";
        QTest::newRow("recovery, root") << "/" << true << true << "/reset-password";
        QTest::newRow("recovery, reset page") << "/reset-password" << true << true << "/reset-password";
    }
    void guard() {
        QFETCH(QString, location);
        QFETCH(bool, signedIn);
        QFETCH(bool, recovery);
        QFETCH(QString, lands);
        // The state is passed in as plain values, so no session or container is involved.
        QCOMPARE(Router::resolve(location, signedIn, recovery), lands);
    }

    void publicRoutes() {
        for (const char* loc : {"/signin", "/signup?invite=1", "/forgot-password", "/reset-password"})
            QVERIFY2(Router::isPublicAuthRoute(QString::fromLatin1(loc)), loc);
        // /signin/x shows that the path must match as a whole and not just begin with a public
        // route. The query in the list above is ignored.
        for (const char* loc : {"/", "/home", "/settings/password", "/signin/x"})
            QVERIFY2(!Router::isPublicAuthRoute(QString::fromLatin1(loc)), loc);
    }

    void guardRunsOnRecoveryChanges() {
        // No client: nobody is signed in.
        QCOMPARE(router().location(), QStringLiteral("/signin"));
        router().push(QStringLiteral("/forgot-password"));
        QCOMPARE(router().depth(), 2);
        // Setting the flag is enough; no navigation call follows. The stack of two is replaced, so
        // there is no page below to go back to.
        setRecovery(true);
        QCOMPARE(router().location(), QStringLiteral("/reset-password"));
        QCOMPARE(router().depth(), 1);
        // With the flag on, going to a public page leads back to the reset page.
        router().go(QStringLiteral("/signup"));
        QCOMPARE(router().location(), QStringLiteral("/reset-password"));
        // Turning the flag off does not move the user, because the reset page is allowed in its
        // own right. The next navigation is judged by the normal rules again.
        setRecovery(false);
        QCOMPARE(router().location(), QStringLiteral("/reset-password"));
        router().go(QStringLiteral("/items/3"));
        QCOMPARE(router().location(), QStringLiteral("/signin"));
    }

    void stackGoPushPop() {
        router().go(QStringLiteral("/signin"));
        router().push(QStringLiteral("/signup?invite=1"));
        QCOMPARE(router().depth(), 2);
        // The entry describes the page for QML: a resource URL built from the component path, and
        // the route arguments as properties.
        const QVariantMap top = router().pages().last().toMap();
        QCOMPARE(top.value("url").toString(), QStringLiteral("qrc:/Corvane/features/auth/SignUpScreen.qml"));
        QCOMPARE(top.value("properties").toMap().value("invite").toBool(), true);
        router().pop();
        QCOMPARE(router().depth(), 1);
        QCOMPARE(router().location(), QStringLiteral("/signin"));
        // Nothing to go back to: home, which the guard turns into the sign-in page.
        router().pop();
        QCOMPARE(router().location(), QStringLiteral("/signin"));
        // A guarded push starts a fresh stack.
        router().push(QStringLiteral("/members"));
        // /members needs a session, so the push lands on sign-in as a single page. Stacking it
        // would leave two sign-in pages.
        QCOMPARE(router().depth(), 1);
        QCOMPARE(router().location(), QStringLiteral("/signin"));
    }

    // A page pushed by component keeps the location below it, and its hook runs once when it
    // leaves the stack, by a pop or by a navigation that replaces the stack.
    void pushedPageRunsItsHookWhenItLeaves() {
        router().go(QStringLiteral("/signin"));
        int popped = 0;
        // The hook counts through a reference to a local variable. Both hooks have run by the end
        // of this test, so none is left to touch it afterwards.
        router().pushPage(QStringLiteral("features/auth/SignUpScreen.qml"), {{"invite", true}}, [&] { ++popped; });
        QCOMPARE(router().depth(), 2);
        const QVariantMap top = router().pages().last().toMap();
        QCOMPARE(top.value("url").toString(), QStringLiteral("qrc:/Corvane/features/auth/SignUpScreen.qml"));
        QCOMPARE(top.value("location").toString(), QStringLiteral("/signin"));
        QCOMPARE(top.value("properties").toMap().value("invite").toBool(), true);
        QCOMPARE(router().location(), QStringLiteral("/signin"));
        // This page goes on top of the pushed one. Taking it off again must not run the hook,
        // which belongs to the page beneath.
        router().push(QStringLiteral("/forgot-password"));
        router().pop();
        QCOMPARE(popped, 0);  // still on the stack, under nothing now
        router().pop();
        QCOMPARE(popped, 1);
        QCOMPARE(router().depth(), 1);
        // The stack is at its last page here, so this pop falls back to home and the guard. The
        // hook that has already run must not run again.
        router().pop();
        QCOMPARE(popped, 1);

        // The second page leaves by go instead of pop, which brings the count from 1 to 2.
        router().pushPage(QStringLiteral("features/auth/SignUpScreen.qml"), {}, [&] { ++popped; });
        router().go(QStringLiteral("/forgot-password"));
        QCOMPARE(popped, 2);
        QCOMPARE(router().depth(), 1);
    }

    void rootShowsTheRoutedPages() {
        // The fixture is local, so the QML tree is gone before cleanup destroys the container that
        // it uses.
        test::QmlFixture f;
        QObject* root = f.load(QStringLiteral("InventoryApp.qml"));
        QVERIFY(root);
        auto* stack = root->findChild<QQuickItem*>(QStringLiteral("pageStack"));
        QVERIFY(stack);
        // Reads the current item afresh on each call, as the retrying comparisons below need. It
        // gives an empty string while the stack has no item.
        auto current = [&] {
            auto* item = stack->property("currentItem").value<QQuickItem*>();
            return item ? item->objectName() : QString();
        };
        QCOMPARE(current(), QStringLiteral("signInScreen"));
        QVERIFY(root->findChild<QQuickItem*>(QStringLiteral("navHistoryScope")));
        QVERIFY(root->findChild<QQuickItem*>(QStringLiteral("offlineBanner")));

        router().push(QStringLiteral("/forgot-password"));
        // The view follows the router through the event loop, so the comparison is retried until
        // it holds or times out. After that the depth can be compared directly.
        QTRY_COMPARE(current(), QStringLiteral("forgotPasswordScreen"));
        QCOMPARE(stack->property("depth").toInt(), 2);
        router().pop();
        QTRY_COMPARE(current(), QStringLiteral("signInScreen"));
        QCOMPARE(stack->property("depth").toInt(), 1);

        // The recovery flag moves the user to the new-password page at once.
        setRecovery(true);
        QTRY_COMPARE(current(), QStringLiteral("resetPasswordScreen"));
        setRecovery(false);
        // Lets pending events run while the root is still alive, so a warning that comes late
        // falls inside this test, where init has made warnings fail.
        QTest::qWait(50);
    }
};

// The root test creates Qt Quick items, which need a GUI application, so the main without a GUI
// would not do here.
QTEST_MAIN(TstRouter)
#include "tst_router.moc"
