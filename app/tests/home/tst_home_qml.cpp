// The home screen as drawn for a live inventory: which controls an admin, a member without
// rights and a folder-only member get on a wide and a narrow window, the "/" and Escape keys,
// the cart badge, and a colleague's change leaving a scrolled list where it was. Any QML
// warning fails.

#include "core/preferences.h"
#include "core/services/notices.h"
#include "data/auth/auth_provider.h"
#include "data/cart/cart_provider.h"
#include "features/items/home_screen.h"
#include "data/items/items_repository.h"
#include "data/orgs/org_provider.h"
#include "data/realtime_sync.h"
#include "core/keyed_list_model.h"
#include "core/supabase_client.h"
#include "live_env.h"
#include "qml_fixture.h"
#include "window_helpers.h"

#include <supa/transport.h>

#include <QQuickItem>
#include <QTest>

using namespace corvane;

namespace {

using test::findItem;

// What the tests share on the server: one organisation and its member, one folder, and one item
// inside that folder. It is filled once in initTestCase, so a test that moves the item has to put
// it back.
struct Inventory {
    QString orgId;
    QString userId;
    InventoryFolder bins;
    InventoryItem bolt;
};

// Builds the membership a screen is opened with. Any `who` other than "admin" becomes a staff
// role, and only "folders" gets a right. The admin gets the same false flags as the plain member,
// yet is expected to see every control, so those rows also check that the role outranks the
// permission map.
Membership membershipAs(const Inventory& inv, const QString& who) {
    // No rights at all (the defaults would allow adjusting and history), or folders only.
    const QVariantMap permissions{{"adjust_quantity", false},
                                  {"view_history", false},
                                  {"manage_folders", who == QLatin1String("folders")}};
    // Shaped like a row from the server, with the organisation's name nested under
    // "organizations", because fromMap does the parsing.
    return Membership::fromMap({{"id", "m-1"},
                                {"organization_id", inv.orgId},
                                {"user_id", inv.userId},
                                {"role", who == QLatin1String("admin") ? "admin" : "staff"},
                                {"permissions", permissions},
                                {"organizations", QVariantMap{{"name", "Depot"}}}});
}

// A null item counts as not shown, so a control that was never created and one that exists but is
// invisible both pass a "hidden" check.
bool shown(QQuickItem* item) {
    return item && item->isVisible();
}

}  // namespace

// Runs the real home page against a live backend. initTestCase signs up a user and creates the
// folder and item; each test then opens its own Screen, drives it with clicks and keys, and closes
// it. The server data outlives a screen, so later tests depend on earlier ones leaving the bolt in
// its folder and the cart empty.
class TstHomeQml : public QObject {
    Q_OBJECT
    QHash<QString, QString> env;
    // Keeps the preferences these tests write out of the user's own settings; the directory goes
    // away with the test object.
    QTemporaryDir prefsDir;
    std::unique_ptr<test::LiveApp> live;
    // Wraps the real HTTP transport: requests still reach the server, and the list of them lets a
    // test count what the screen sent.
    std::shared_ptr<supa::RecordingTransport> recorder;
    Inventory inv;
    // Kept from the sign-up so that a second client can later sign in to the same account.
    QString email;

    // Loads the home route's page as `who` sees it, at the given width.
    struct Screen {
        // Declared before the fixture on purpose: members are destroyed in reverse order, so the
        // QML goes first even if a Screen is dropped without close().
        std::unique_ptr<state::Container> container;
        std::unique_ptr<test::QmlFixture> qml;
        QQuickItem* root = nullptr;
        // Searches from the window's content item rather than from root, so items placed beside
        // the page, not just inside it, are found too.
        QQuickItem* find(const QString& name) const { return findItem(root->window()->contentItem(), name); }
        HomeScreenState* state() const {
            return root->findChild<HomeScreenState*>(QStringLiteral("homeScreenState"));
        }
    };
    // Each screen gets a fresh container, so no provider state carries over from the test before.
    // The role is faked on the client only; the server still sees the user who signed up. When the
    // page fails to load, root stays null and callers check it before going on.
    std::unique_ptr<Screen> open(const QString& who, int width, const QString& source = QStringLiteral("features/shell/HomeGate.qml")) {
        auto s = std::make_unique<Screen>();
        s->container = std::make_unique<state::Container>();
        const Membership m = membershipAs(inv, who);
        // Replaces the membership lookup with a fixed answer. The membership is captured by value
        // because the provider may run this after open() has returned.
        s->container->overrideProvider(membershipsProvider.overriddenWith(
            [m](state::Ref) -> QCoro::Task<QList<Membership>> { co_return QList<Membership>{m}; }));
        // Has to come before the load below, so that the page finds this container while it is
        // being built.
        state::Container::setGlobal(s->container.get());
        s->qml = std::make_unique<test::QmlFixture>();
        s->root = qobject_cast<QQuickItem*>(s->qml->load(source));
        if (!s->root)
            return s;
        // Window and root item are both resized, since the layout under test depends on the width
        // the page itself has.
        s->qml->window()->resize(width, 800);
        s->root->setSize(QSizeF(width, 800));
        // Waits for the folder card as the sign that the catalog has arrived. A timeout only warns
        // here, but init() makes warnings fail the test.
        if (!QTest::qWaitFor([&] { return s->state() && s->find(QStringLiteral("folderCard_") + inv.bins.id()); }, 15000))
            qWarning("the home screen did not show its folder");
        return s;
    }
    // Takes a screen down in a fixed order: the QML first, while its container still exists, then
    // the global pointer back to the long-lived app, and only then the container. Any other order
    // would leave bindings or the global pointing at a destroyed container.
    void close(std::unique_ptr<Screen>& s) {
        s->qml.reset();
        state::Container::setGlobal(&live->container());
        s->container.reset();
        s.reset();
    }
    // Opens the overflow menu, reads its visible entries from top to bottom and closes it again.
    // If it does not open, the returned list holds a sentence instead, so the caller's comparison
    // fails with a readable reason.
    QStringList menuValues(Screen& s) {
        test::click(s.find(QStringLiteral("homeMoreOptions")));
        auto* menu = s.root->findChild<QObject*>(QStringLiteral("homeMenu"));
        if (!QTest::qWaitFor([&] { return menu && menu->property("opened").toBool(); }, 5000))
            return {QStringLiteral("(the menu did not open)")};
        QStringList values;
        const int count = menu->property("count").toInt();
        for (int i = 0; i < count; ++i) {
            QQuickItem* item = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
            // Entries the member may not use can still be in the menu, invisible or collapsed to
            // no height; they are left out, as a user would not see them.
            if (!item || !item->isVisible() || item->height() <= 0)
                continue;
            const QString name = item->objectName();
            // "homeMenu_" is 9 characters long, so "homeMenu_team" becomes "team", while
            // "homeSignOut" has no such prefix and stays whole. An entry without an object name is
            // listed as "-", which is how separators appear in the expected lists.
            values << (name.isEmpty() ? QStringLiteral("-") : name.mid(name.startsWith("homeMenu_") ? 9 : 0));
        }
        QMetaObject::invokeMethod(menu, "close");
        // Waits until the menu is really gone, so that the next click lands on the page and not on
        // a closing popup.
        QTest::qWaitFor([&] { return !menu->property("visible").toBool(); }, 5000);
        return values;
    }

private slots:
    // Order matters: the preferences file is set before the app starts, and the user must be
    // signed in before an organisation, a folder and an item can be created for them.
    void initTestCase() {
        CORVANE_REQUIRE_STACK(env);
        setPreferencesFile(prefsDir.filePath(QStringLiteral("prefs.ini")));
        recorder = std::make_shared<supa::RecordingTransport>(std::make_shared<supa::HttpTransport>());
        live = std::make_unique<test::LiveApp>(env, recorder);
        test::guarded([&] {
            const supa::AuthResponse signedUp = test::wait(
                live->container().read(authRepositoryProvider)
                    ->signUp(QStringLiteral("Home Tester"), email = test::uniqueEmail(QStringLiteral("home")),
                             QStringLiteral("Correct-horse-battery-9!")));
            QVERIFY(signedUp.user);
            inv.userId = signedUp.user->id;
            inv.orgId = test::wait(OrgRepository().createOrganization(QStringLiteral("Depot")))
                            .value(QStringLiteral("id"))
                            .toString();
            const ItemsRepository items;
            inv.bins = test::wait(items.createFolder(QStringLiteral("Bins"), inv.orgId));
            // Created without a quantity, which is what the check on the greyed transfer button
            // relies on.
            inv.bolt = test::wait(
                items.createItem({.organizationId = inv.orgId, .name = QStringLiteral("bolt"), .folderId = inv.bins.id()}));
        });
        // Goes into the temporary file set above, so every screen starts with this organisation
        // selected.
        preferences().setString(QStringLiteral("selected_organization_id"), inv.orgId);
    }
    // Runs before each test function, because Qt Test drops the warning rule again when a function
    // ends.
    void init() { test::failOnAnyWarning(); }
    void cleanupTestCase() { live.reset(); }

    // One row per member and width. The menu column is compared as a whole, order and separators
    // included, so a new menu entry has to be added to each row whose member can see it.
    void controlsFollowTheMembership_data() {
        QTest::addColumn<QString>("who");
        QTest::addColumn<int>("width");
        QTest::addColumn<QStringList>("shownControls");
        QTest::addColumn<QStringList>("hiddenControls");
        QTest::addColumn<QStringList>("menu");
        const QStringList wideBar{"homeAllFolders", "homeSettings"};
        QTest::newRow("admin, wide")
            << "admin" << 1280
            << QStringList{"homeAllFolders", "homeSettings", "homeStockTransfer", "homeActionRail", "homeRailNewFolder",
                           "homeRailNewItem", "homeManageFolders", "folderActions", "liveClock"}
            << QStringList{"shellInventoriesButton"}
            << QStringList{"folders", "team", "history", "jobs", "shop_station", "stock_count", "export_csv", "import_csv",
                           "csv_template", "low_stock_pdf", "low_stock_pdf_save", "pdf", "pdf_save", "receipts", "-",
                           "homeSignOut"};
        // Team and jobs stay in the menu without any rights; the other entries between them need a
        // right or the admin role.
        QTest::newRow("member, wide")
            << "member" << 1280 << QStringList{"homeAllFolders", "homeSettings"}
            << QStringList{"homeStockTransfer", "homeActionRail", "homeManageFolders", "folderActions", "homeManageItems"}
            << QStringList{"team", "jobs", "-", "homeSignOut"};
        QTest::newRow("folders only, wide")
            << "folders" << 1280 << QStringList{"homeActionRail", "homeRailNewFolder", "homeManageFolders", "folderActions"}
            << QStringList{"homeRailNewItem", "homeStockTransfer"}
            << QStringList{"folders", "team", "jobs", "-", "homeSignOut"};
        // At 650 wide the "All folders" and "Settings" buttons leave the bar and turn up as the
        // first two menu entries, with a separator after them.
        QTest::newRow("admin, narrow")
            << "admin" << 650 << QStringList{"homeStockTransfer", "shellInventoriesButton", "homeActionRail"}
            << QStringList{"homeAllFolders", "homeSettings"}
            << QStringList{"all_folders", "settings", "-", "folders", "team", "history", "jobs", "shop_station",
                           "stock_count", "export_csv", "import_csv", "csv_template", "low_stock_pdf", "low_stock_pdf_save", "pdf",
                           "pdf_save", "receipts", "-",
                           "homeSignOut"};
        QTest::newRow("member, narrow")
            << "member" << 650 << QStringList{"shellInventoriesButton"}
            << QStringList{"homeAllFolders", "homeSettings", "homeStockTransfer", "homeActionRail"}
            << QStringList{"all_folders", "settings", "-", "team", "jobs", "-", "homeSignOut"};
    }
    // Checks the page at its root, then the menu, then the inside of a folder, in that order,
    // since clicking the folder card changes what is on screen.
    void controlsFollowTheMembership() {
        QFETCH(QString, who);
        QFETCH(int, width);
        QFETCH(QStringList, shownControls);
        QFETCH(QStringList, hiddenControls);
        QFETCH(QStringList, menu);
        auto s = open(who, width);
        QVERIFY(s->root);
        // These checks retry because parts of the page may appear after the folder card that
        // open() waited for.
        for (const QString& name : shownControls)
            QTRY_VERIFY2(shown(s->find(name)), qPrintable(name + " should show"));
        for (const QString& name : hiddenControls)
            QTRY_VERIFY2(!shown(s->find(name)), qPrintable(name + " should not show"));
        QCOMPARE(menuValues(*s), menu);
        // Opening a folder: "Manage items" appears for those who may manage items.
        test::click(s->find(QStringLiteral("folderCard_") + inv.bins.id()));
        QTRY_VERIFY_WITH_TIMEOUT(shown(s->find(QStringLiteral("itemCard_") + inv.bolt.id())), 10000);
        // Needs both the admin role and room: at 1280 an admin gets the button, at 650 nobody
        // does.
        QCOMPARE(shown(s->find(QStringLiteral("homeManageItems"))), who == QLatin1String("admin") && width >= 700);
        // The card's stock buttons follow "adjust_quantity", its transfer button "transfer"
        // (greyed at zero stock).
        const bool admin = who == QLatin1String("admin");
        QCOMPARE(shown(s->find(QStringLiteral("stockAdd_") + inv.bolt.id())), admin);
        QCOMPARE(shown(s->find(QStringLiteral("stockTransfer_") + inv.bolt.id())), admin);
        if (admin)
            QVERIFY(!s->find(QStringLiteral("stockTransfer_") + inv.bolt.id())->isEnabled());
        // Holds only while the bolt is the one item in "Bins", so a test that adds items should
        // use a folder of its own.
        QCOMPARE(s->find(QStringLiteral("homeStatus"))->property("text").toString(), QStringLiteral("Bins · 1 item"));
        s->state()->showRoot();
        close(s);
    }

    // Follows the keyboard focus between the page and the search field. Key events go to whatever
    // has focus, so each step waits for the focus to settle before the next key is sent.
    void slashAndEscape() {
        auto s = open(QStringLiteral("admin"), 1280);
        QVERIFY(s->root);
        QQuickWindow* window = s->qml->window();
        auto* field = s->find(QStringLiteral("homeSearchField"));
        QVERIFY(field);
        QTRY_VERIFY(s->find(QStringLiteral("homeFocusHolder"))->hasActiveFocus());

        // Escape outside the field does nothing; "/" moves into it.
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(!field->hasActiveFocus());
        QTest::keyClick(window, '/');
        QTRY_VERIFY(field->hasActiveFocus());
        // The "/" that moved the focus must not also be typed, so the field is still empty.
        QCOMPARE(field->property("text").toString(), QString());
        // In the field a "/" is a character (an SKU such as A/B).
        for (const char ch : {'A', '/', 'B'})
            QTest::keyClick(window, ch);
        QCOMPARE(field->property("text").toString(), QStringLiteral("A/B"));
        QCOMPARE(s->state()->searchText(), QStringLiteral("A/B"));
        // One Escape does three things: it empties the field, gives up the focus and ends the
        // filtering.
        QTest::keyClick(window, Qt::Key_Escape);
        QCOMPARE(field->property("text").toString(), QString());
        QVERIFY(!field->hasActiveFocus());
        QVERIFY(!s->state()->filtering());

        // With another page on top the keys belong to it.
        s->find(QStringLiteral("homeScreen"))->setProperty("onTop", false);
        QTest::keyClick(window, '/');
        QVERIFY(!field->hasActiveFocus());
        s->find(QStringLiteral("homeScreen"))->setProperty("onTop", true);
        // The page has to take its focus back before "/" can work again, hence the wait.
        QTRY_VERIFY(s->find(QStringLiteral("homeFocusHolder"))->hasActiveFocus());
        QTest::keyClick(window, '/');
        QTRY_VERIFY(field->hasActiveFocus());
        close(s);
    }

    // A USB scanner types 13 digits 5 ms apart and presses Enter: one search, for the code.
    void scannerMakesOneSearch() {
        auto s = open(QStringLiteral("admin"), 1280);
        QVERIFY(s->root);
        QQuickWindow* window = s->qml->window();
        QTest::keyClick(window, '/');
        QTRY_VERIFY(s->find(QStringLiteral("homeSearchField"))->hasActiveFocus());
        // Lets requests from opening the page finish before the recorder is cleared, so that they
        // are not counted as searches.
        QTest::qWait(200);
        recorder->clear();
        const QString code = QStringLiteral("4006381333931");
        for (const QChar ch : code)
            QTest::keyClick(window, ch.toLatin1(), Qt::NoModifier, 5);
        QTest::keyClick(window, Qt::Key_Return);
        // Waits past the typing delay. If Enter searched at once and the delayed search still
        // fired as well, the count below would be 2.
        QTest::qWait(HomeScreenState::searchDelayMs + 400);
        int searches = 0;
        // Counts by path, so requests that have nothing to do with the catalog do not matter.
        for (const supa::Request& r : recorder->requests())
            searches += r.path().contains(QLatin1String("list_catalog_")) ? 1 : 0;
        QCOMPARE(searches, 1);
        QCOMPARE(s->find(QStringLiteral("homeSearchField"))->property("text").toString(), code);
        // The one search has to be for all 13 digits, not for a part of the code typed so far.
        QCOMPARE(s->container->read(homeCatalogProvider).search, code);
        QTRY_COMPARE(s->find(QStringLiteral("homeStatus"))->property("text").toString(),
                     QStringLiteral("“4006381333931” · 0 results"));
        close(s);
    }

    // Press, hold half a second, move in steps: released on empty ground nothing moves; on the
    // "Items not in a folder" chip the item leaves its folder.
    void dragAnItemCard() {
        auto s = open(QStringLiteral("admin"), 1280);
        QVERIFY(s->root);
        QQuickWindow* window = s->qml->window();
        test::click(s->find(QStringLiteral("folderCard_") + inv.bins.id()));
        const QString cardName = QStringLiteral("itemCard_") + inv.bolt.id();
        QTRY_VERIFY_WITH_TIMEOUT(shown(s->find(cardName)), 10000);
        // Performs one whole drag from the item named `source` to a point in the scene. The card
        // is looked up on each call, since the list may have built a new one after the previous
        // drop.
        const auto drag = [&](QPoint to, const QString& source) {
            QQuickItem* card = s->find(source);
            // The thumbnail corner: no button there.
            const QPoint from = card->mapToScene(QPointF(30, 30)).toPoint();
            QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from);
            // Longer than the half second of holding that starts a drag.
            QTest::qWait(700);
            const int steps = 12;
            for (int i = 1; i <= steps; ++i) {
                // Multiplies before dividing: `i / steps` on its own is 0 in integers until the
                // last step. For a distance of 120 the pointer moves 10 at a time and ends exactly
                // on `to`.
                QTest::mouseMove(window, from + (to - from) * i / steps);
                QTest::qWait(16);
            }
            QCOMPARE(s->state()->draggingItemId(), inv.bolt.id());
            QVERIFY(shown(s->find(QStringLiteral("homeMoveBanner"))));
            QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, to);
        };
        // Asks the repository rather than the screen, so a move counts only once it has been
        // stored.
        const auto folderOfBolt = [&] { return test::wait(ItemsRepository().getItem(inv.bolt.id())).folderId(); };

        drag(QPoint(700, 600), cardName);  // empty list below the card
        QTRY_COMPARE(s->state()->draggingItemId(), QString());
        QVERIFY(!shown(s->find(QStringLiteral("homeMoveBanner"))));
        // Gives a mistaken move time to reach the server; checked at once, the old folder would
        // prove nothing.
        QTest::qWait(300);
        QCOMPARE(folderOfBolt(), inv.bins.id());

        QQuickItem* chip = s->find(QStringLiteral("homeScopeUnfiled"));
        drag(chip->mapToScene(QPointF(chip->width() / 2, chip->height() / 2)).toPoint(), cardName);
        // An empty folder id means the item is in no folder.
        QTRY_COMPARE_WITH_TIMEOUT(folderOfBolt(), QString(), 10000);
        QTRY_COMPARE(s->state()->draggingItemId(), QString());

        // From the loose-items bar back onto the folder's card; its count follows.
        s->state()->showRoot();
        const QString looseName = QStringLiteral("looseItem_") + inv.bolt.id();
        const QString folderName = QStringLiteral("folderCard_") + inv.bins.id();
        QTRY_VERIFY_WITH_TIMEOUT(shown(s->find(looseName)) && shown(s->find(folderName)), 10000);
        QQuickItem* folder = s->find(folderName);
        // Puts the bolt back where initTestCase created it, as the tests that follow expect.
        drag(folder->mapToScene(QPointF(folder->width() / 2, folder->height() / 2)).toPoint(), looseName);
        QTRY_COMPARE_WITH_TIMEOUT(folderOfBolt(), inv.bins.id(), 10000);
        // Looks inside this one folder card, because other cards can hold a label of the same
        // name.
        QTRY_COMPARE_WITH_TIMEOUT(findItem(s->find(folderName), QStringLiteral("folderCardCounts"))->property("text").toString(),
                                  QStringLiteral("1 item"), 10000);
        close(s);
    }

    // A notice floats above the loose-items bar (a drop target) and the action rail moves up
    // out of its way; on a window too narrow for both side by side.
    void noticeClearsTheLooseBarAndTheRail() {
        // Passes QML text instead of a path: the page and the notice host are siblings filling the
        // same area, so their positions can be compared.
        auto s = open(QStringLiteral("admin"), 650, QStringLiteral(R"(import QtQuick
import Corvane
Item {
    HomeGate { anchors.fill: parent }
    SnackBarHost { anchors.fill: parent }
}
)"));
        QVERIFY(s->root);
        // Maps two opposite corners into scene coordinates, since the items compared have
        // different parents.
        const auto sceneRect = [](QQuickItem* item) {
            return QRectF(item->mapToScene(QPointF(0, 0)), item->mapToScene(QPointF(item->width(), item->height())));
        };
        QQuickItem* strip = s->find(QStringLiteral("pinnedUnfiledStrip"));
        QQuickItem* rail = s->find(QStringLiteral("homeActionRail"));
        QVERIFY(shown(strip) && shown(rail));
        NoticeHost::instance()->dismiss();  // one the screen showed while loading
        // Lets the rail settle after the dismissal; measured too early, the resting place compared
        // at the end would be wrong.
        QTest::qWait(400);
        const QRectF railAlone = sceneRect(rail);
        NoticeHost::instance()->show(QStringLiteral("Item moved to folder"), 4000);
        QQuickItem* bar = s->find(QStringLiteral("snackBar"));
        // Waits for full opacity, so the notice is measured once it has faded in.
        QTRY_VERIFY(shown(bar) && bar->opacity() == 1.0);
        const QRectF drawn = sceneRect(bar);
        // y grows downwards, so the notice's bottom edge must not lie below the top of the bar.
        QVERIFY(drawn.bottom() <= sceneRect(strip).top());
        QTRY_VERIFY(!sceneRect(rail).intersects(drawn));
        NoticeHost::instance()->dismiss();
        QTRY_COMPARE(sceneRect(rail), railAlone);
        close(s);
    }

    // Walks the badge from hidden to shown and back. The item is added with 2 but the badge must
    // read "1", so it does not simply repeat that number. Clearing the cart at the end also leaves
    // it empty on the server.
    void cartBadgeShowsOnlyAboveZero() {
        auto s = open(QStringLiteral("admin"), 1280);
        QVERIFY(s->root);
        QTRY_VERIFY_WITH_TIMEOUT(!s->container->read(cartProvider).loading, 10000);
        QVERIFY(!shown(s->find(QStringLiteral("homeCartBadge"))));
        test::wait(s->container->notifier(cartProvider).addItem(inv.bolt.id(), 2));
        QTRY_VERIFY_WITH_TIMEOUT(shown(s->find(QStringLiteral("homeCartBadge"))), 10000);
        QCOMPARE(s->find(QStringLiteral("homeCartBadgeText"))->property("text").toString(), QStringLiteral("1"));
        test::wait(s->container->notifier(cartProvider).clear());
        QTRY_VERIFY_WITH_TIMEOUT(!shown(s->find(QStringLiteral("homeCartBadge"))), 10000);
        close(s);
    }

    // 120 items in a folder, all three pages loaded, the list scrolled to row 100: a colleague
    // changes a row above it, removes one and adds one that sorts above it. The list keeps its
    // rows and its scroll position, row 100 stays in view on the same delegate (nothing is
    // rebuilt, so its picture does not blink), and the changes show where they belong.
    void aColleaguesChangeKeepsTheListWhereItWas() {
        InventoryFolder shelf;
        QHash<QString, QString> idOf;
        test::guarded([&] {
            shelf = test::wait(ItemsRepository().createFolder(QStringLiteral("Shelf"), inv.orgId));
            QJsonArray rows;
            // Numbers are padded to three digits so that sorting by name matches the numeric
            // order: "Part 010" comes before "Part 100", and "Part 050b" falls between 050 and
            // 051.
            for (int i = 0; i < 120; ++i)
                rows.append(QJsonObject{{"organization_id", inv.orgId},
                                        {"folder_id", shelf.id()},
                                        {"name", QStringLiteral("Part %1").arg(i, 3, 10, QLatin1Char('0'))},
                                        {"image_path", QStringLiteral("%1/items/part-%2.jpg").arg(inv.orgId).arg(i)}});
            const QJsonArray made = test::wait(supabase().from("items").insert(rows).select("id,name").execute()).toArray();
            // Ids are matched to rows by the returned name, not by their position in the reply.
            for (const QJsonValue& r : made)
                idOf.insert(r["name"].toString(), r["id"].toString());
        });
        auto s = open(QStringLiteral("admin"), 1280);
        QVERIFY(s->root);
        state::Container& c = *s->container;
        c.notifier(catalogScopeProvider).showFolder(shelf.id());
        // The first page holds 50 groups, so 120 items arrive as 50, 50 and 20.
        QTRY_VERIFY_WITH_TIMEOUT(!c.read(homeCatalogProvider).loading && c.read(homeCatalogProvider).groups.size() == 50, 10000);
        while (c.read(homeCatalogProvider).hasMore)
            test::wait(c.notifier(homeCatalogProvider).loadMore());
        QCOMPARE(c.read(homeCatalogProvider).groups.size(), 120);

        auto* list = s->find(QStringLiteral("homeCenterList"));
        QVERIFY(list);
        auto* model = qobject_cast<KeyedListModel*>(list->property("model").value<QObject*>());
        QVERIFY(model);
        const QString key = QStringLiteral("g:") + idOf.value(QStringLiteral("Part 100"));
        // Looks the row up by key each time, since an index is only valid until rows above it come
        // or go.
        const auto indexOf = [&] {
            for (int i = 0; i < model->count(); ++i)
                if (model->rows().at(i).toMap().value(QStringLiteral("key")) == key)
                    return i;
            return -1;
        };
        QTRY_VERIFY(indexOf() >= 0);
        // The 0 is ListView.Beginning, which asks for the row at the top of the view.
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, indexOf()), Q_ARG(int, 0));
        // Finds the live delegate by the key in its `row` property. It returns null when the list
        // has no delegate for that row at the moment.
        const auto delegateOf = [&]() -> QQuickItem* {
            auto* content = list->property("contentItem").value<QQuickItem*>();
            for (QQuickItem* child : content->childItems())
                if (child->property("row").toMap().value(QStringLiteral("key")) == key)
                    return child;
            return nullptr;
        };
        // A row that is only partly inside the list still counts as in view.
        const auto inView = [&](QQuickItem* item) {
            const QRectF r = item->mapRectToItem(list, QRectF(0, 0, item->width(), item->height()));
            return item->isVisible() && r.bottom() > 0 && r.top() < list->height();
        };
        QTRY_VERIFY(delegateOf() && inView(delegateOf()));
        // A QPointer turns null when its object is destroyed, so a rebuilt delegate is noticed
        // later instead of leaving a dangling pointer.
        QPointer<QQuickItem> before = delegateOf();
        const qreal contentY = list->property("contentY").toReal();

        RealtimeSyncState sync(&c, &supabase());
        sync.ensureSubscribed(inv.orgId, true);
        // The colleague's changes must wait for the channel to be joined; one made earlier would
        // not be delivered to it.
        QTRY_VERIFY_WITH_TIMEOUT(sync.channel() && sync.channel()->state() == supa::RealtimeChannel::State::Joined, 10000);
        test::guarded([&] {
            supa::ClientOptions o;
            o.persistSession = false;
            // A separate client with its own session, so the changes bypass this app's own
            // providers and can reach the list only through the realtime channel.
            supa::Client other(QUrl(env.value("SUPABASE_URL")), env.value("SUPABASE_ANON_KEY"), o);
            test::wait(other.auth().signInWithPassword(email, QStringLiteral("Correct-horse-battery-9!")));
            const ItemsRepository theirs(&other);
            QJsonObject changes{{"sku", "MOVED-ON"}};
            test::wait(theirs.updateItem(changes, idOf.value(QStringLiteral("Part 010"))));
            test::wait(theirs.softDeleteItem(idOf.value(QStringLiteral("Part 020"))));
            test::wait(theirs.createItem({.organizationId = inv.orgId, .name = QStringLiteral("Part 050b"), .folderId = shelf.id()}));
        });
        // Looks in the catalog state rather than on screen, because a row scrolled out of view may
        // have no delegate.
        const auto named = [&](const char* name) -> std::optional<HomeItemGroup> {
            for (const HomeItemGroup& g : c.read(homeCatalogProvider).groups)
                if (g.parent().name() == QLatin1String(name))
                    return g;
            return std::nullopt;
        };
        // Waits for all three changes together, since they need not arrive at the same moment.
        QTRY_VERIFY_WITH_TIMEOUT(named("Part 050b") && !named("Part 020") && named("Part 010")
                                     && named("Part 010")->parent().sku() == "MOVED-ON",
                                 10000);
        // Gives the list a moment to lay itself out after the state changed; a jump would show
        // only then.
        QTest::qWait(100);
        // 120 less the removed row plus the added one. Both lie above row 100, so they balance out
        // and the same contentY still shows it.
        QCOMPARE(c.read(homeCatalogProvider).groups.size(), 120);
        QCOMPARE(list->property("contentY").toReal(), contentY);
        QVERIFY(before);
        // The very same object, not just a delegate showing the same item.
        QCOMPARE(delegateOf(), before.data());
        QVERIFY(inView(before));
        // Comes before close(), because the sync holds a pointer to the container that close()
        // destroys.
        sync.dispose();
        close(s);
    }
};

// Creates the application object and runs the private slots in the order they are declared. The
// .moc include after it is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TstHomeQml)
#include "tst_home_qml.moc"
