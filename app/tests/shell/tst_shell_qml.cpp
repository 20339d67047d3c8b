// The application shell offscreen on both sides of the 900-pixel line: the sidebar column
// or the drawer, the title bar's leading control, and the history buttons. No QML warning.

#include "core/router/router.h"
#include "core/shell/nav_history.h"
#include "core/state/container.h"
#include "qml_fixture.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace corvane;

namespace {

// A shell page inside the one AppShell, as the application root frames the page stack.
const char* kShellWindow = R"(import QtQuick
import QtQuick.Controls
import Corvane

ThemedWindow {
    id: window
    height: 600
    property int backs: 0

    AppShell {
        objectName: "testShell"
        anchors.fill: parent
        shellPage: true

        Page {
            objectName: "testPage"
            anchors.fill: parent
            header: AppBar {
                title: "Test page"
                leading: ShellLeading {
                    objectName: "testLeading"
                    showBack: true
                    onBack: window.backs++
                }
                actions: HistoryNavButtons {}
            }
        }
    }
}
)";

// An item can be visible and still have no width, so both are asked for. A null item counts as not
// shown.
bool shown(QQuickItem* item) {
    return item && item->isVisible() && item->width() > 0;
}

}  // namespace

// Tests the shell without a backend, partly in the small window above and partly in the
// application root. Every test has its own container, set as the global one before any QML loads,
// so the title bar buttons and the test work on the same router and history. Nobody is signed in,
// which decides the pages the router may show.
class TstShellQml : public QObject {
    Q_OBJECT
    std::unique_ptr<state::Container> container;

private slots:
    void init() {
        test::failOnAnyWarning();
        container = std::make_unique<state::Container>();
        state::Container::setGlobal(container.get());
    }
    void cleanup() {
        // Unpublished first and destroyed second, so the global pointer never refers to a
        // destroyed container.
        state::Container::setGlobal(nullptr);
        container.reset();
    }

    void layoutByWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("wide");
        // The two rows sit on either side of the limit: 900 itself already counts as wide.
        QTest::newRow("899: drawer") << 899 << false;
        QTest::newRow("900: sidebar") << 900 << true;
    }
    void layoutByWidth() {
        QFETCH(int, width);
        QFETCH(bool, wide);
        test::QmlFixture f;
        // The QML text sets only a height; the width comes in as an initial property, so the
        // layout starts on the side under test.
        QObject* root = f.load(QString::fromUtf8(kShellWindow), {{QStringLiteral("width"), width}});
        QVERIFY(root);
        auto* shell = f.find<QQuickItem>(QStringLiteral("testShell"));
        auto* sidebarColumn = f.find<QQuickItem>(QStringLiteral("shellSidebar"));
        auto* divider = f.find<QQuickItem>(QStringLiteral("shellDivider"));
        auto* pageArea = f.find<QQuickItem>(QStringLiteral("shellPageArea"));
        auto* page = f.find<QQuickItem>(QStringLiteral("testPage"));
        auto* inventories = f.find<QQuickItem>(QStringLiteral("shellInventoriesButton"));
        auto* back = f.find<QQuickItem>(QStringLiteral("shellBackButton"));
        // These items exist in both layouts and differ only in visibility, so the pointers found
        // once also serve after the resize.
        QVERIFY(shell && sidebarColumn && divider && pageArea && page && inventories && back);
        QCOMPARE(shell->width(), qreal(width));

        // Used for the starting width and again after the resize, so both ways of reaching a
        // layout meet the same checks.
        auto checkLayout = [&](bool isWide) {
            QCOMPARE(shell->property("wide").toBool(), isWide);
            QCOMPARE(shown(sidebarColumn), isWide);
            QCOMPARE(shown(divider), isWide);
            QCOMPARE(inventories->isVisible(), !isWide);
            QCOMPARE(back->isVisible(), isWide);
            // The page starts after the sidebar of 280 and the divider of 1. In a window of 900 it
            // is therefore 619 wide; at 899 it starts at 0 and fills the window.
            const qreal pageX = isWide ? 281 : 0;
            // The page's own x is relative to its parent, so the position is mapped to the scene
            // to include the sidebar's offset.
            QCOMPARE(page->mapToScene(QPointF(0, 0)).x(), pageX);
            QCOMPARE(page->width(), shell->width() - pageX);
            if (isWide) {
                // Searched under the column because the drawer's sidebar has the same object name.
                auto* sidebar = sidebarColumn->findChild<QQuickItem*>(QStringLiteral("inventorySidebar"));
                QVERIFY(sidebar);
                QCOMPARE(sidebar->width(), qreal(280));
                QCOMPARE(divider->width(), qreal(1));
                QCOMPARE(divider->x(), qreal(280));
            }
        };
        checkLayout(wide);

        if (wide) {
            // The back arrow runs the page's back action.
            test::click(back);
            // The counter is raised by the page's onBack handler, so 1 means that a single click
            // ran it once.
            QCOMPARE(root->property("backs").toInt(), 1);
        } else {
            // "Inventories" opens the drawer holding the sidebar; its navigate closes it.
            auto* drawer = f.find<QObject>(QStringLiteral("inventoryDrawer"));
            QVERIFY(drawer);
            test::click(inventories);
            QTRY_VERIFY(drawer->property("opened").toBool());
            QObject* sidebar = drawer->findChild<QObject*>(QStringLiteral("inventorySidebar"));
            QVERIFY(sidebar);
            // Calls navigate by name, which stands in for choosing something in the sidebar and
            // needs no inventory data.
            QMetaObject::invokeMethod(sidebar, "navigate");
            QTRY_VERIFY(!drawer->property("visible").toBool());
        }

        // Crossing the line by resizing the window flips the layout.
        const int other = wide ? 899 : 900;
        f.window()->setWidth(other);
        // The new width reaches the shell through the event loop, so the layout is checked only
        // after it has arrived.
        QTRY_COMPARE(shell->width(), qreal(other));
        checkLayout(!wide);
        // Lets pending events run while the window still exists, so a late effect of the flip
        // still falls within this test.
        QTest::qWait(50);
    }

    // Off a shell page (the sign-in pages) the shell shows the page alone and has no drawer.
    void signInPagesStandAlone() {
        test::QmlFixture f;
        QObject* root = f.load(QStringLiteral("InventoryApp.qml"));
        QVERIFY(root);
        // The container is new and has no sign-in override, so the guard leads to the sign-in
        // page.
        QCOMPARE(container->notifier(routerProvider).location(), QStringLiteral("/signin"));
        auto* shell = f.find<QQuickItem>(QStringLiteral("appShell"));
        QVERIFY(shell);
        QVERIFY(shell->property("wide").toBool());  // the root window is 1280 wide
        // Width alone does not bring up the sidebar: the shell is wide here, but the page is not a
        // shell page.
        QVERIFY(!shell->property("shellPage").toBool());
        QVERIFY(!shown(f.find<QQuickItem>(QStringLiteral("shellSidebar"))));
        QVERIFY(!shell->property("drawerEnabled").toBool());
        // The stack keeps the full 1280; with a sidebar it would be 999.
        QCOMPARE(f.find<QQuickItem>(QStringLiteral("pageStack"))->width(), qreal(1280));
    }

    // The history buttons follow the history and jump through the router.
    void historyButtons() {
        test::QmlFixture f;
        QObject* root = f.load(QString::fromUtf8(kShellWindow), {{QStringLiteral("width"), 1000}});
        QVERIFY(root);
        auto* backButton = f.find<QQuickItem>(QStringLiteral("historyBackButton"));
        auto* forwardButton = f.find<QQuickItem>(QStringLiteral("historyForwardButton"));
        QVERIFY(backButton && forwardButton);
        // The history is still empty, so neither direction has anywhere to go.
        QVERIFY(!backButton->isEnabled());
        QVERIFY(!forwardButton->isEnabled());

        NavHistory& history = container->notifier(navHistoryProvider);
        // Both locations are open to signed-out users, so the jumps below land on the entry itself
        // and not on a redirect.
        history.record(QStringLiteral("/signin"));
        history.record(QStringLiteral("/forgot-password"));
        // Two entries with the index on the second: there is one step back and none forward.
        QVERIFY(backButton->isEnabled());
        QVERIFY(!forwardButton->isEnabled());

        test::click(backButton);
        // Index 0 is the oldest entry, so the two buttons now swap their states.
        QCOMPARE(history.index(), 0);
        QCOMPARE(container->notifier(routerProvider).location(), QStringLiteral("/signin"));
        QVERIFY(!backButton->isEnabled());
        QVERIFY(forwardButton->isEnabled());
        // Waits for the flag of this jump to clear before the next one begins.
        QTRY_VERIFY(!history.navigating());

        test::click(forwardButton);
        QCOMPARE(container->notifier(routerProvider).location(), QStringLiteral("/forgot-password"));
        QVERIFY(!forwardButton->isEnabled());
        // Lets the last jump finish before the window and the container are taken down.
        QTRY_VERIFY(!history.navigating());
    }
};

QTEST_MAIN(TstShellQml)
#include "tst_shell_qml.moc"
