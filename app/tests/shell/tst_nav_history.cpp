// The navigation history: its recording rules, Back/Forward jumps through the router, the
// navigating flag that lasts until the next frame, the scope feeding it from the router in
// the application root, and the shared back action.

#include "core/router/router.h"
#include "features/shell/nav_history.h"
#include "core/state/container.h"
#include "data/auth/auth_provider.h"
#include "qml_fixture.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

using namespace corvane;

namespace {
// A switchable "signed in" for the session the guard reads.
const state::NotifierProvider<PasswordRecoveryModeNotifier> testSignedIn{
    QStringLiteral("testSignedIn"), [](state::Ref) { return std::make_unique<PasswordRecoveryModeNotifier>(); },
    state::Lifetime::KeepAlive};
}  // namespace

class TstNavHistory : public QObject {
    Q_OBJECT
    std::unique_ptr<state::Container> container;

    // Looks the history up in the current container on each call, since init() replaces the
    // container for every test.
    NavHistory& history() { return container->notifier(navHistoryProvider); }
    Router& router() { return container->notifier(routerProvider); }

    // A signed-in user without a backend: the guard lets every page through.
    void signIn() {
        // Tests call this before they first touch the router or the history, so the guard sees a
        // signed-in user from the start.
        container->overrideProvider(isSignedInProvider.overriddenWith([](state::Ref) { return true; }));
    }
    // Back and Forward hold recording off until the next frame; wait for it.
    bool settle() {
        // qWaitFor keeps the event loop running, which the flag needs in order to clear. It gives
        // false after 3 seconds, so callers wrap it in QVERIFY.
        return QTest::qWaitFor([this] { return !history().navigating(); }, 3000);
    }

private slots:
    void init() {
        test::failOnAnyWarning();
        container = std::make_unique<state::Container>();
        // Hands out a plain pointer; the unique_ptr member keeps the ownership.
        state::Container::setGlobal(container.get());
    }
    void cleanup() {
        // The global pointer is cleared before the container is destroyed, so it does not point at
        // a dead object in between.
        state::Container::setGlobal(nullptr);
        container.reset();
    }

    // Steps: a location is visited (recorded), "<" is Back, ">" is Forward.
    void rules_data() {
        // The columns after "steps" hold the expected end state; an index of -1 stands for an
        // empty history.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("canBack");
        QTest::addColumn<bool>("canForward");
        QTest::newRow("empty history") << QStringList{} << QStringList{} << -1 << false << false;
        // After three visits the index is 2, and two steps back make it 0. Recording "/d" then
        // drops "/b" and "/c" and appends, which leaves two entries and index 1.
        QTest::newRow("A,B,C, back twice, D: the forward part is cut")
            << QStringList{"/a", "/b", "/c", "<", "<", "/d"} << QStringList{"/a", "/d"} << 1 << true << false;
        // The index runs 2, 1, 0, 1, so it ends in the middle and both directions are open.
        QTest::newRow("back twice, forward once")
            << QStringList{"/a", "/b", "/c", "<", "<", ">"} << QStringList{"/a", "/b", "/c"} << 1 << true << true;
        QTest::newRow("same location twice is recorded once")
            << QStringList{"/a", "/a"} << QStringList{"/a"} << 0 << false << false;
        // Trimming comes before the comparison, so the padded text equals the current entry and
        // adds nothing.
        QTest::newRow("surrounding spaces are trimmed")
            << QStringList{"/a", "  /a  "} << QStringList{"/a"} << 0 << false << false;
        // A new location is compared with the current entry only, so an older equal entry does not
        // stop it from being recorded.
        QTest::newRow("equal but not neighbours")
            << QStringList{"/a", "/b", "/a"} << QStringList{"/a", "/b", "/a"} << 2 << true << false;
        QTest::newRow("spaces only are not recorded") << QStringList{"   "} << QStringList{} << -1 << false << false;
        QTest::newRow("empty text is not recorded") << QStringList{"/a", ""} << QStringList{"/a"} << 0 << false << false;
        QTest::newRow("back at the oldest entry does nothing")
            << QStringList{"/a", "<"} << QStringList{"/a"} << 0 << false << false;
        QTest::newRow("forward at the newest entry does nothing")
            << QStringList{"/a", "/b", ">"} << QStringList{"/a", "/b"} << 1 << true << false;
        // Back leaves the index at 0, on "/a". Recording "/a" again matches the current entry and
        // returns before anything is cut, so "/b" stays reachable.
        QTest::newRow("visiting the current entry after back keeps the forward part")
            << QStringList{"/a", "/b", "<", "/a"} << QStringList{"/a", "/b"} << 0 << false << true;
        // The two locations differ only after the question mark and still make two entries.
        QTest::newRow("query is part of the location")
            << QStringList{"/items/new?folderId=f1", "/items/new?folderId=f2"}
            << QStringList{"/items/new?folderId=f1", "/items/new?folderId=f2"} << 1 << true << false;
    }
    void rules() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, entries);
        QFETCH(int, index);
        QFETCH(bool, canBack);
        QFETCH(bool, canForward);
        signIn();
        // Connected before the first step, so the spy also hears the first recorded visit.
        QSignalSpy changes(&history(), &NavHistory::stateChanged);
        for (const QString& step : steps) {
            if (step == QLatin1String("<") || step == QLatin1String(">")) {
                // The index before the jump tells a real jump from one that does nothing at either
                // end; only a real one has moved the router.
                const int before = history().index();
                step == QLatin1String("<") ? history().goBack() : history().goForward();
                // Without this wait a location recorded right after a jump would be ignored, and
                // rows such as "<", "<", "/d" would end wrong.
                QVERIFY(settle());
                // A jump makes the router go to the entry.
                if (history().index() != before)
                    QCOMPARE(router().location(), history().entries().at(history().index()));
            } else {
                history().record(step);
            }
        }
        QCOMPARE(history().entries(), entries);
        QCOMPARE(history().index(), index);
        QCOMPARE(history().canGoBack(), canBack);
        QCOMPARE(history().canGoForward(), canForward);
        QVERIFY(!history().navigating());
        // Listeners hear of every change, and of nothing when nothing changed.
        QCOMPARE(changes.isEmpty(), entries.isEmpty());
        // QML reads the same through the shared value.
        QCOMPARE(container->read(navHistoryProvider).entries, entries);
    }

    void keepsTheLast80() {
        signIn();
        for (int i = 0; i < 85; ++i)
            history().record(QStringLiteral("/items/%1").arg(i));
        // 85 visits with a limit of 80 push out the five oldest, "/items/0" to "/items/4". What
        // remains runs from "/items/5" to "/items/84", with the index on the last one, 79.
        QCOMPARE(history().entries().size(), 80);
        QCOMPARE(history().entries().first(), QStringLiteral("/items/5"));
        QCOMPARE(history().index(), 79);
        int steps = 0;
        while (history().canGoBack()) {
            history().goBack();
            QVERIFY(settle());
            ++steps;
            // Ends the loop with a failure if Back should ever stop making progress.
            QVERIFY(steps <= 80);
        }
        // Going from index 79 to index 0 takes 79 jumps, one fewer than there are entries.
        QCOMPARE(steps, 79);
        QCOMPARE(router().location(), QStringLiteral("/items/5"));
        QVERIFY(history().canGoForward());
    }

    // Back and Forward replace the router's stack with the entry instead of pushing it.
    void jumpsReplaceTheStack() {
        signIn();
        router().go(QStringLiteral("/folders"));
        // No application root is loaded here, so the test records each visit itself next to the
        // router call.
        history().record(QStringLiteral("/folders"));
        router().push(QStringLiteral("/items/7"));
        history().record(QStringLiteral("/items/7"));
        router().push(QStringLiteral("/items/7/edit"));
        history().record(QStringLiteral("/items/7/edit"));
        QCOMPARE(router().depth(), 3);

        history().goBack();
        QCOMPARE(router().location(), QStringLiteral("/items/7"));
        // Popping one page off the stack of three would leave 2; a depth of 1 shows that the whole
        // stack was replaced by the entry.
        QCOMPARE(router().depth(), 1);
        QVERIFY(settle());
        history().goForward();
        QCOMPARE(router().location(), QStringLiteral("/items/7/edit"));
        QCOMPARE(router().depth(), 1);
        // The one remaining page is matched to its route pattern, not just named by its location.
        QCOMPARE(router().pages().first().toMap().value("pattern").toString(), QStringLiteral("/items/:id/edit"));
        QVERIFY(settle());
        // The jumps moved the index only; they added no entries and removed none.
        QCOMPARE(history().entries().size(), 3);
    }

    // While navigating nothing is recorded; the flag clears after the next frame is drawn
    // (on the next turn of the event loop when no window draws).
    void navigatingHoldsUntilNextFrame_data() {
        QTest::addColumn<bool>("withWindow");
        QTest::newRow("no window") << false;
        QTest::newRow("shown window") << true;
    }
    void navigatingHoldsUntilNextFrame() {
        QFETCH(bool, withWindow);
        signIn();
        std::unique_ptr<QQuickWindow> window;
        bool navigatingAtFrame = false;
        int frames = 0;
        if (withWindow) {
            window = std::make_unique<QQuickWindow>();
            window->resize(200, 200);
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            // Gives the frames of the first showing time to pass, so that the frames counted below
            // belong to the jump.
            QTest::qWait(50);
            // The direct connection reads the flag at the moment of the swap. A queued call could
            // arrive after the flag has cleared and would see the wrong value. Only the first
            // frame is sampled, since later ones may rightly find it cleared.
            connect(window.get(), &QQuickWindow::frameSwapped, this, [&] {
                if (frames++ == 0)
                    navigatingAtFrame = history().navigating();
            }, Qt::DirectConnection);
        }
        history().record(QStringLiteral("/a"));
        history().record(QStringLiteral("/b"));
        history().goBack();
        QVERIFY(history().navigating());
        // Still navigating, so this visit is dropped and "/b" is not cut off.
        history().record(QStringLiteral("/c"));
        QCOMPARE(history().entries(), (QStringList{"/a", "/b"}));
        QVERIFY(settle());
        if (withWindow) {
            QVERIFY(frames > 0);
            QVERIFY2(navigatingAtFrame, "the flag must last until the frame is drawn");
        }
        // The same visit now counts: the index is 0 after Back, so "/b" is cut and "/c" takes its
        // place.
        history().record(QStringLiteral("/c"));
        QCOMPARE(history().entries(), (QStringList{"/a", "/c"}));
    }

    // The scope in the application root records what the router shows and nothing that only
    // redirects; a jump keeps the forward part.
    void scopeFeedsTheHistoryFromTheRouter() {
        test::QmlFixture f;
        QObject* root = f.load(QStringLiteral("InventoryApp.qml"));
        QVERIFY(root);
        auto* scope = root->findChild<NavHistoryScope*>(QStringLiteral("navHistoryScope"));
        QVERIFY(scope);
        // Signed out: the guard starts on the sign-in page, recorded after the first frames.
        QTRY_COMPARE(history().entries(), QStringList{"/signin"});

        router().push(QStringLiteral("/forgot-password"));
        QCOMPARE(history().entries(), (QStringList{"/signin", "/forgot-password"}));
        router().push(QStringLiteral("/signup?invite=1"));
        QCOMPARE(history().entries(), (QStringList{"/signin", "/forgot-password", "/signup?invite=1"}));
        router().push(QStringLiteral("/signup?invite=1"));  // the same location: one entry
        QCOMPARE(history().entries().size(), 3);

        history().goBack();
        QCOMPARE(router().location(), QStringLiteral("/forgot-password"));
        QCOMPARE(router().depth(), 1);
        auto* stack = root->findChild<QQuickItem*>(QStringLiteral("pageStack"));
        QVERIFY(stack);
        QTRY_COMPARE(stack->property("currentItem").value<QQuickItem*>()->objectName(),
                     QStringLiteral("forgotPasswordScreen"));
        QVERIFY(settle());

        // A location the guard sends elsewhere (signed out: "/members" lands on "/signin")
        // only redirects: it is not recorded.
        history().record(QStringLiteral("/members"));
        history().record(QStringLiteral("/signup"));
        QCOMPARE(history().entries(), (QStringList{"/signin", "/forgot-password", "/signup"}));
        history().goBack();
        QCOMPARE(router().location(), QStringLiteral("/forgot-password"));
        QVERIFY(settle());
        QCOMPARE(history().index(), 1);
        QVERIFY(history().canGoForward());
        QCOMPARE(scope->lastLocation(), QStringLiteral("/forgot-password"));

        // Later visits record normally again.
        router().push(QStringLiteral("/signin"));
        QCOMPARE(history().entries(), (QStringList{"/signin", "/forgot-password", "/signin"}));
        QVERIFY(!history().canGoForward());
    }

    // Hidden, the scope records nothing.
    void hiddenScopeRecordsNothing() {
        test::QmlFixture f;
        QObject* root = f.load(QStringLiteral("InventoryApp.qml"));
        QVERIFY(root);
        auto* scope = root->findChild<NavHistoryScope*>(QStringLiteral("navHistoryScope"));
        QVERIFY(scope);
        QTRY_COMPARE(history().entries(), QStringList{"/signin"});
        scope->setVisible(false);
        router().push(QStringLiteral("/forgot-password"));
        QCOMPARE(history().entries(), QStringList{"/signin"});
        // Showing the scope again records the router's present location at once, without another
        // navigation.
        scope->setVisible(true);
        QCOMPARE(history().entries(), (QStringList{"/signin", "/forgot-password"}));
    }

    // The history follows the session: what the guard would redirect is never recorded nor
    // kept, and signing out starts afresh. Steps: "in", "out", "recover", "recovered" change
    // the session; "<" is Back; "=/x" records /x directly; anything else is a router visit.
    // Each case runs twice, with the history hearing of a session change before and after
    // the router, since either may come first.
    void followsTheSession_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<int>("index");
        QTest::newRow("signing in drops the signed-out pages")
            << QStringList{"/signup", "/forgot-password", "in"} << QStringList{"/home"} << 0;
        QTest::newRow("signing out starts afresh")
            << QStringList{"in", "/folders", "/items/7", "out"} << QStringList{"/signin"} << 0;
        QTest::newRow("another account never sees the previous one's pages")
            << QStringList{"in", "/folders", "/items/7", "out", "/signup", "in", "<"} << QStringList{"/home"} << 0;
        QTest::newRow("signed in, the auth pages only redirect")
            << QStringList{"in", "/folders", "=/signin", "=/signup", "=/forgot-password", "=/"}
            << QStringList{"/home", "/folders"} << 1;
        QTest::newRow("signed out, a member page only redirects")
            << QStringList{"=/members", "/signup"} << QStringList{"/signin", "/signup"} << 1;
        QTest::newRow("recovery keeps only the reset page")
            << QStringList{"in", "/settings", "recover", "recovered", "/folders"}
            << QStringList{"/reset-password", "/folders"} << 1;
        QTest::newRow("a dropped current entry takes the forward part with it")
            << QStringList{"/reset-password", "<", "in"} << QStringList{"/home"} << 0;
    }
    void followsTheSession() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, entries);
        QFETCH(int, index);
        for (const bool historyFirst : {true, false}) {
            cleanup();
            init();
            container->overrideProvider(
                isSignedInProvider.overriddenWith([](state::Ref ref) { return ref.watch(testSignedIn); }));
            if (historyFirst)
                history();
            // Records what the router shows, as the scope does.
            const auto feed = container->listen(routerProvider, [this](const QString& loc) { history().record(loc); });
            history().record(router().location());
            for (const QString& step : steps) {
                if (step == QLatin1String("in") || step == QLatin1String("out"))
                    container->notifier(testSignedIn).set(step == QLatin1String("in"));
                else if (step == QLatin1String("recover") || step == QLatin1String("recovered"))
                    container->notifier(passwordRecoveryModeProvider).set(step == QLatin1String("recover"));
                else if (step == QLatin1String("<")) {
                    history().goBack();
                    QVERIFY(settle());
                } else if (step.startsWith(QLatin1Char('=')))
                    history().record(step.mid(1));
                else
                    router().push(step);
            }
            const QString order = historyFirst ? QStringLiteral("history first") : QStringLiteral("router first");
            QVERIFY2(history().entries() == entries, qPrintable(order + ": " + history().entries().join(", ")));
            QVERIFY2(history().index() == index, qPrintable(order));
            QCOMPARE(router().location(), history().entries().at(history().index()));
        }
    }

    void goBackOrHome_data() {
        QTest::addColumn<QStringList>("pushed");
        QTest::addColumn<QString>("lands");
        QTest::addColumn<int>("depth");
        // go() leaves a single page with nothing below it, so the action falls back to "/home".
        QTest::newRow("opened with go: home") << QStringList{} << "/home" << 1;
        QTest::newRow("a page below: back to it") << QStringList{"/items/7"} << "/folders" << 1;
        // Of the three pages on the stack only the top one is popped, which leaves "/items/7" at
        // depth 2.
        QTest::newRow("two pages above") << QStringList{"/items/7", "/items/7/edit"} << "/items/7" << 2;
    }
    void goBackOrHome() {
        QFETCH(QStringList, pushed);
        QFETCH(QString, lands);
        QFETCH(int, depth);
        signIn();
        router().go(QStringLiteral("/folders"));
        for (const QString& loc : pushed)
            router().push(loc);
        // Qualified because the test method has the same name and would hide the free function.
        corvane::goBackOrHome(router());
        QCOMPARE(router().location(), lands);
        QCOMPARE(router().depth(), depth);
    }
};

QTEST_MAIN(TstNavHistory)
#include "tst_nav_history.moc"
