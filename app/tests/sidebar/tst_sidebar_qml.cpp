// The sidebar as drawn: signed out without warnings, and the folder tree of a live user's
// inventories (subtitles, arrows, items only under open folders, choosing in another
// inventory).

#include "data/sidebar/sidebar_providers.h"
#include "features/shell/sidebar_state.h"
#include "fake_services.h"
#include "qml_fixture.h"
#include "sidebar_fixture.h"
#include "window_helpers.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

using namespace corvane;

namespace {

using test::findItem;

// Loads the sidebar's QML on its own and checks its rows by object name. Most tests override the
// providers with fixed lists or failures and need no backend; the last one runs against real data
// from SidebarFixture. Preferences, overrides and the global container have to be in place before
// the QML loads, because the sidebar starts reading as it is created. Rows can be created anew or
// not be built at all, so the tests look them up at each use and wait for the first expected row
// before they check that others are absent. Positions are compared in scene coordinates, which
// hold across different parents.
qreal top(QQuickItem* item) {
    return item->mapToScene(QPointF(0, 0)).y();
}

// Generous: layout passes take long on a loaded machine.
constexpr int kSlow = 20000;

// A missing item counts as not shown, so !shown() accepts both a hidden row and one that was never
// built. Where a row must not exist at all, the tests check the lookup itself for null.
bool shown(QQuickItem* item) {
    return item && item->isVisible();
}

// Rows move when rows above them appear or grow, and a reload may create them anew: look both
// up afresh until the row `item` is laid out clear of the row `other` (below it, or above it:
// inventories come in the order the backend returns them, which a busy database may change),
// then click it.
void clickBelow(QQuickItem* root, const QString& item, const QString& other) {
    // With the other row at 100 and 36 high, the item passes from a top of 136 on, or with its
    // bottom at 100 or less. A new row still overlapping the other one does not pass, nor does a
    // missing row.
    const auto laidOut = [&] {
        QQuickItem* i = findItem(root, item);
        QQuickItem* a = findItem(root, other);
        return i && a && (top(i) >= top(a) + a->height() || top(i) + i->height() <= top(a));
    };
    // On a timeout this returns from the helper before the click, so no missing row is clicked.
    QTRY_VERIFY_WITH_TIMEOUT(laidOut(), kSlow);
    // Looked up once more, because the row found while polling may have been replaced.
    test::click(findItem(root, item));
}

// Builds a membership from a map shaped like a backend row, with the inventory nested under
// "organizations". The row id derives from the inventory's, so "org-a" gives "m-org-a" and two
// memberships never share one.
Membership membership(const QString& orgId, const QString& name, const QString& role) {
    QVariantMap org;
    // An empty name leaves the key out, so the sidebar has to cope with a missing name and not
    // merely an empty one.
    if (!name.isEmpty())
        org.insert(QStringLiteral("name"), name);
    return Membership::fromMap({{"id", "m-" + orgId},
                                {"organization_id", orgId},
                                {"user_id", "u-1"},
                                {"role", role},
                                {"permissions", QVariantMap()},
                                {"organizations", org}});
}

// The second membership has no name and a role other than admin; the sidebar is expected to show
// it as "Inventory" with the subtitle "Staff".
QCoro::Task<QList<Membership>> twoMemberships(state::Ref) {
    co_return QList<Membership>{membership(QStringLiteral("org-a"), QStringLiteral("Alpha"), QStringLiteral("admin")),
                                membership(QStringLiteral("org-b"), QString(), QStringLiteral("staff"))};
}
// The co_return is never reached, but it makes the function a coroutine. The exception is
// therefore kept in the task and rethrown to whoever awaits it, instead of escaping from the call
// itself.
QCoro::Task<QList<Membership>> membershipsFail(state::Ref) {
    throw std::runtime_error("memberships unreachable");
    co_return {};
}
// Fails in the same way as membershipsFail, but is installed for one inventory only, so that the
// other can be seen to work beside it.
QCoro::Task<QList<InventoryFolder>> foldersFail(state::Ref) {
    throw std::runtime_error("folders unreachable");
    co_return {};
}
// The null parent puts the folder at the top level of its section, where it appears as soon as the
// section opens.
QCoro::Task<QList<InventoryFolder>> oneFolder(state::Ref) {
    co_return QList<InventoryFolder>{InventoryFolder::fromMap(
        {{"id", "f-1"}, {"organization_id", "org-b"}, {"name", "Shelf"}, {"parent_folder_id", QVariant()}})};
}
// An open folder's items as already read: 300 of them, none left.
class ThreeHundredItems : public PagedItemsNotifier {
public:
    // The complete state is set during construction, so the items are there when the sidebar first
    // asks and no read is needed.
    ThreeHundredItems() : PagedItemsNotifier(nullptr, {}, false) {
        PagedItems page;
        // Numbers are padded to three digits, so 7 gives "i-007" and "Item 007". Sorting by name
        // then gives the same order as sorting by number, which the row checks rely on.
        for (int i = 0; i < 300; ++i)
            page.groups.append(HomeItemGroup(
                InventoryItem::fromMap({{"id", QStringLiteral("i-%1").arg(i, 3, 10, QLatin1Char('0'))},
                                        {"organization_id", "org-b"},
                                        {"folder_id", "f-1"},
                                        {"name", QStringLiteral("Item %1").arg(i, 3, 10, QLatin1Char('0'))},
                                        {"quantity", i}}),
                {}));
        // Marked as loaded, with a total equal to the number of groups, so the list has nothing
        // further to fetch.
        page.loaded = true;
        page.total = 300;
        setState(page);
    }
};
// The key has to match the id from oneFolder, and the figures the length of ThreeHundredItems. A
// folder without figures shows no items, so the long list would not appear without this.
QCoro::Task<FolderStatistics> threeHundredInTheFolder(state::Ref) {
    FolderStatistics stats;
    stats.folders.insert(QStringLiteral("f-1"), {300, 0, 0, 300});
    co_return stats;
}
// Only the figures fail here; the folders themselves come from another provider and still load.
QCoro::Task<FolderStatistics> statisticsFail(state::Ref) {
    throw std::runtime_error("figures unreachable");
    co_return {};
}

}  // namespace

class TstSidebarQml : public QObject {
    Q_OBJECT
    QHash<QString, QString> env;

private slots:
    // The settings are read here without requiring a stack, so the tests with overridden providers
    // run without one. Only folderTreeAsDrawn requires it.
    void initTestCase() { env = test::stackEnv(); }
    void init() { test::failOnAnyWarning(); }

    void signedOutShowsTheEmptyState() {
        QTemporaryDir dir;
        // A new file in an empty directory, so no inventory selected by an earlier test is
        // remembered.
        setPreferencesFile(dir.filePath(QStringLiteral("prefs.ini")));
        state::Container container;
        state::Container::setGlobal(&container);
        {
            // The inner block destroys the QML before the global container is cleared below, so
            // nothing in the sidebar looks for a container that is gone.
            test::QmlFixture f;
            auto* root = qobject_cast<QQuickItem*>(f.load(QStringLiteral("features/shell/InventorySidebar.qml")));
            QVERIFY(root);
            // Waiting for the empty state first gives the negative checks below their meaning:
            // before anything is drawn they would pass by themselves.
            QTRY_VERIFY_WITH_TIMEOUT(shown(findItem(root, QStringLiteral("sidebarNoInventories"))), kSlow);
            QVERIFY(shown(findItem(root, QStringLiteral("sidebarCreateInventoryEmpty"))));
            QVERIFY(!shown(findItem(root, QStringLiteral("sidebarSections"))));
            QVERIFY(!shown(findItem(root, QStringLiteral("sidebarError"))));
        }
        state::Container::setGlobal(nullptr);
    }

    // Failures stay where they happen; a section without a name or admin role reads so.
    void failuresStayInTheirPlace() {
        QTemporaryDir dir;
        setPreferencesFile(dir.filePath(QStringLiteral("prefs.ini")));
        // The remembered selection opens org-a's section without a click, so its folders are
        // requested and fail right away, while org-b stays closed until it is toggled.
        preferences().setString(QStringLiteral("selected_organization_id"), QStringLiteral("org-a"));
        {
            state::Container container;
            container.overrideProvider(membershipsProvider.overriddenWith(twoMemberships));
            // An override applies to one key of the provider, which lets the same request fail for
            // org-a and succeed for org-b.
            container.overrideProvider(sidebarFoldersForOrgProvider(QStringLiteral("org-a")).overriddenWith(foldersFail));
            container.overrideProvider(sidebarFoldersForOrgProvider(QStringLiteral("org-b")).overriddenWith(oneFolder));
            container.overrideProvider(folderStatisticsForOrgProvider(QStringLiteral("org-b")).overriddenWith(statisticsFail));
            state::Container::setGlobal(&container);
            test::QmlFixture f;
            auto* root = qobject_cast<QQuickItem*>(f.load(QStringLiteral("features/shell/InventorySidebar.qml")));
            QVERIFY(root);
            QTRY_VERIFY_WITH_TIMEOUT(shown(findItem(root, QStringLiteral("sidebarFoldersError_org-a"))), kSlow);
            QCOMPARE(findItem(root, QStringLiteral("sidebarFoldersError_org-a"))->property("text").toString(),
                     QStringLiteral("Could not load folders"));
            // The row for all folders does not depend on the folder list and stays usable when
            // that list fails.
            QVERIFY(shown(findItem(root, QStringLiteral("sidebarAllFolders_org-a"))));
            QCOMPARE(findItem(root, QStringLiteral("sidebarSectionName_org-b"))->property("text").toString(),
                     QStringLiteral("Inventory"));
            // The role stands alone because org-b is not selected; a selected section would have
            // "Open now" in front of it.
            QCOMPARE(findItem(root, QStringLiteral("sidebarSectionSubtitle_org-b"))->property("text").toString(),
                     QStringLiteral("Staff"));

            // The error row belongs to org-a's section, and once it is laid out the toggle of
            // org-b has to be clear of it before it can be clicked.
            clickBelow(root, QStringLiteral("sidebarToggle_org-b"), QStringLiteral("sidebarFoldersError_org-a"));
            // The folders load; without their figures they show no items.
            QTRY_VERIFY_WITH_TIMEOUT(shown(findItem(root, QStringLiteral("sidebarFolder_f-1"))), kSlow);
            QVERIFY(!shown(findItem(root, QStringLiteral("sidebarFoldersError_org-b"))));
            // The arrow depends on the figures, so the folder is drawn without one although its
            // row has loaded.
            QVERIFY(!shown(findItem(root, QStringLiteral("sidebarFolderToggle_f-1"))));
            // Opening org-b must leave the error of org-a where it was.
            QVERIFY(shown(findItem(root, QStringLiteral("sidebarFoldersError_org-a"))));
            state::Container::setGlobal(nullptr);
        }
        {
            // A second container starts with no state from the first. Here the memberships
            // themselves fail, so there are no sections to attach the error to and it takes the
            // place of the whole list.
            state::Container container;
            container.overrideProvider(membershipsProvider.overriddenWith(membershipsFail));
            state::Container::setGlobal(&container);
            test::QmlFixture f;
            auto* root = qobject_cast<QQuickItem*>(f.load(QStringLiteral("features/shell/InventorySidebar.qml")));
            QVERIFY(root);
            QTRY_VERIFY_WITH_TIMEOUT(shown(findItem(root, QStringLiteral("sidebarError"))), kSlow);
            // Only the exception's own text is looked for, which leaves the wording around it
            // free.
            QVERIFY(findItem(root, QStringLiteral("sidebarError"))->property("text").toString().contains(
                QStringLiteral("memberships unreachable")));
            QVERIFY(!shown(findItem(root, QStringLiteral("sidebarSections"))));
            // A failed read must not look like a user who has no inventories.
            QVERIFY(!shown(findItem(root, QStringLiteral("sidebarNoInventories"))));
            state::Container::setGlobal(nullptr);
        }
    }

    // An open folder of 300 items: only the rows near the viewport are built, and scrolling
    // builds the ones it reaches (the list keeps its length meanwhile).
    void farRowsAreBuiltWhenScrolledTo() {
        QTemporaryDir dir;
        setPreferencesFile(dir.filePath(QStringLiteral("prefs.ini")));
        // Selecting org-b opens its section from the start, so the test needs no click to reach
        // the folder.
        preferences().setString(QStringLiteral("selected_organization_id"), QStringLiteral("org-b"));
        {
            state::Container container;
            container.overrideProvider(membershipsProvider.overriddenWith(twoMemberships));
            container.overrideProvider(sidebarFoldersForOrgProvider(QStringLiteral("org-b")).overriddenWith(oneFolder));
            container.overrideProvider(folderStatisticsForOrgProvider(QStringLiteral("org-b")).overriddenWith(threeHundredInTheFolder));
            // The key joins inventory and folder, and both parts must match the other overrides.
            // This provider is given a factory that creates a notifier, where the ones above take
            // a coroutine.
            container.overrideProvider(sidebarFolderItemsProvider(sidebarFolderKey(QStringLiteral("org-b"), QStringLiteral("f-1")))
                                           .overriddenWith([](state::Ref) { return std::make_unique<ThreeHundredItems>(); }));
            // The folder is marked as open before the QML loads, so its items belong to the first
            // layout.
            container.notifier(sidebarExpandedProvider).add(QStringLiteral("f-1"));
            state::Container::setGlobal(&container);
            test::QmlFixture f;
            auto* root = qobject_cast<QQuickItem*>(f.load(QStringLiteral("features/shell/InventorySidebar.qml")));
            QVERIFY(root);
            f.window()->resize(400, 800);
            // At 36 pixels a row, a height of 800 shows about 22 rows. Rows 100 and 299 are
            // therefore far outside the view, even with some rows built ahead.
            root->setSize(QSizeF(280, 800));
            // row(7) looks for "sidebarItem_i-007" and gives null as long as that row is not
            // built.
            auto row = [&](int i) {
                return findItem(root, QStringLiteral("sidebarItem_i-%1").arg(i, 3, 10, QLatin1Char('0')));
            };
            QTRY_VERIFY_WITH_TIMEOUT(shown(row(0)), kSlow);
            QVERIFY(!row(299));
            QVERIFY(!row(100));
            auto* list = qobject_cast<QQuickItem*>(findItem(root, QStringLiteral("sidebarSections")));
            QVERIFY(list);
            // Every row keeps its place: the list is as long as 300 rows of 36.
            QVERIFY(list->property("contentHeight").toReal() > 300 * 36);
            // Jumps straight to the end without passing the rows between, which works only if the
            // list already knows its full length.
            QMetaObject::invokeMethod(list, "positionViewAtEnd");
            QTRY_VERIFY_WITH_TIMEOUT(shown(row(299)), kSlow);
            // Row 0 has to be released again, so the number of built rows stays bounded while
            // scrolling. This may happen a little after the last row appears, hence the wait.
            QTRY_VERIFY_WITH_TIMEOUT(!row(0), kSlow);
            QVERIFY(top(row(298)) < top(row(299)));
            // The container is about to leave its scope, and the global pointer must not outlive
            // it.
            state::Container::setGlobal(nullptr);
        }
    }

    void folderTreeAsDrawn() {
        CORVANE_REQUIRE_STACK(env);
        test::FakeUiServices fakes;
        test::SidebarFixture fx;
        fx.setUp(env);
        // A failed check inside setUp returns from setUp only. Without this test the code below
        // would go on with missing inventories and folders.
        if (QTest::currentTestFailed())
            return;
        fx.select(fx.alpha);

        test::QmlFixture f;
        auto* root = qobject_cast<QQuickItem*>(f.load(QStringLiteral("features/shell/InventorySidebar.qml")));
        QVERIFY(root);
        // Tall enough that both sections are drawn without scrolling.
        f.window()->resize(400, 1400);
        root->setSize(QSizeF(280, 1400));
        // The signal is declared in QML, so there is no C++ member to point to and it has to be
        // connected by its signature.
        QSignalSpy navigated(root, SIGNAL(navigate()));
        auto find = [&](const QString& name) { return findItem(root, name); };
        // A row's name ends in the id of its record, so folders are told apart even if they share
        // a name.
        auto subtitle = [&](const InventoryFolder& folder) {
            return find(QStringLiteral("sidebarFolderSubtitle_") + folder.id());
        };

        // Alpha is selected and open without a click; Beta is closed.
        QTRY_VERIFY_WITH_TIMEOUT(shown(find(QStringLiteral("sidebarFolder_") + fx.bins.id())), kSlow);
        // The user created both inventories and is admin in each, so only "Open now" tells the
        // selected one from the other.
        QCOMPARE(find(QStringLiteral("sidebarSectionSubtitle_") + fx.alpha)->property("text").toString(),
                 QStringLiteral("Open now · Admin"));
        QCOMPARE(find(QStringLiteral("sidebarSectionSubtitle_") + fx.beta)->property("text").toString(),
                 QStringLiteral("Admin"));
        QVERIFY(find(QStringLiteral("sidebarSectionName_") + fx.alpha)->property("font").value<QFont>().bold());
        QVERIFY(!find(QStringLiteral("sidebarSectionName_") + fx.beta)->property("font").value<QFont>().bold());
        // The rows of a closed section are not built at all, which is a stronger condition than
        // being hidden.
        QVERIFY(!find(QStringLiteral("sidebarFolder_") + fx.crates.id()));
        QVERIFY(shown(find(QStringLiteral("sidebarAllFolders_") + fx.alpha)));
        // No folder has been chosen yet, so the row for all folders carries the highlight.
        QVERIFY(find(QStringLiteral("sidebarAllFolders_") + fx.alpha)->property("highlighted").toBool());

        // A folder with children and items: counts and an arrow. One with neither: nothing.
        QTRY_COMPARE_WITH_TIMEOUT(subtitle(fx.bins)->property("text").toString(), QStringLiteral("1 folder · 2 items"), kSlow);
        // Bins counts only what lies directly in it: Small is the one folder, bolt and Anchor are
        // the two items. Nut lies in Small and is counted there.
        QVERIFY(shown(find(QStringLiteral("sidebarFolderToggle_") + fx.bins.id())));
        QVERIFY(!shown(subtitle(fx.empty)));
        QVERIFY(!shown(find(QStringLiteral("sidebarFolderToggle_") + fx.empty.id())));
        QVERIFY(shown(find(QStringLiteral("sidebarFolderIcon_") + fx.empty.id())));
        // Closed: neither subfolders nor items.
        QVERIFY(!find(QStringLiteral("sidebarFolder_") + fx.small.id()));
        QVERIFY(!find(QStringLiteral("sidebarItem_") + fx.bolt.id()));

        // Waits until the arrow is clear of the unfiled row, which moves as the folders above it
        // load.
        clickBelow(root, QStringLiteral("sidebarFolderToggle_") + fx.bins.id(), QStringLiteral("sidebarUnfiled_") + fx.alpha);
        QTRY_VERIFY_WITH_TIMEOUT(shown(find(QStringLiteral("sidebarFolder_") + fx.small.id())), kSlow);
        QCOMPARE(subtitle(fx.small)->property("text").toString(), QStringLiteral("1 item"));
        // Rows are looked up at each use: a reload may create them anew.
        const auto smallRow = [&] { return find(QStringLiteral("sidebarFolder_") + fx.small.id()); };
        const auto anchorRow = [&] { return find(QStringLiteral("sidebarItem_") + fx.anchor.id()); };
        const auto boltRow = [&] { return find(QStringLiteral("sidebarItem_") + fx.bolt.id()); };
        // The open folder's items are read as it opens.
        QTRY_VERIFY_WITH_TIMEOUT(shown(anchorRow()) && shown(boltRow()), kSlow);
        // Subfolders first, then items by name whatever the case; deeper rows further in.
        // (positions settle with the next layout pass)
        QTRY_VERIFY_WITH_TIMEOUT(smallRow() && anchorRow() && boltRow() && top(smallRow()) < top(anchorRow())
                    && top(anchorRow()) < top(boltRow()), kSlow);
        // A folder one level down is indented by 12 more, from 28 to 40. An item in Bins stands
        // another 16 further in than the subfolder beside it, at 56.
        QCOMPARE(find(QStringLiteral("sidebarFolder_") + fx.bins.id())->property("leftPadding").toInt(), 28);
        QCOMPARE(smallRow()->property("leftPadding").toInt(), 40);
        QCOMPARE(boltRow()->property("leftPadding").toInt(), 56);
        // Opening Bins does not open Small, so the item inside Small is not built.
        QVERIFY(!find(QStringLiteral("sidebarItem_") + fx.nut.id()));
        // Opening and closing rows is not a choice, and the signal that closes the drawer must
        // stay silent.
        QCOMPARE(navigated.count(), 0);

        // A folder of Beta: Beta becomes selected on that folder; Alpha's open folder stays open.
        clickBelow(root, QStringLiteral("sidebarToggle_") + fx.beta, QStringLiteral("sidebarFolder_") + fx.empty.id());
        QTRY_VERIFY_WITH_TIMEOUT(shown(find(QStringLiteral("sidebarFolder_") + fx.crates.id())), kSlow);
        clickBelow(root, QStringLiteral("sidebarFolder_") + fx.crates.id(), QStringLiteral("sidebarUnfiled_") + fx.beta);
        // Exactly one signal: toggling Beta's section sent none, and choosing the folder sent one.
        QTRY_COMPARE_WITH_TIMEOUT(navigated.count(), 1, kSlow);
        // Compared without waiting, so the inventory and the folder scope must both have changed
        // by the time the signal has been seen.
        QCOMPARE(fx.currentOrgId(), fx.beta);
        QCOMPARE(fx.c().read(catalogScopeProvider), CatalogScope::folder(fx.crates.id()));
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("sidebarFolder_") + fx.crates.id())->property("highlighted").toBool(), kSlow);
        QCOMPARE(find(QStringLiteral("sidebarSectionSubtitle_") + fx.beta)->property("text").toString(),
                 QStringLiteral("Open now · Admin"));
        // Beta's items arrive with its catalog list, after the choice.
        QTRY_VERIFY_WITH_TIMEOUT(shown(find(QStringLiteral("sidebarItem_") + fx.lid.id())), 10000);
        // This item is in Alpha, so its row shows that the other section kept its open folder
        // after the selection moved to Beta.
        QTRY_VERIFY_WITH_TIMEOUT(shown(find(QStringLiteral("sidebarItem_") + fx.bolt.id())), kSlow);
    }
};

QTEST_MAIN(TstSidebarQml)
#include "tst_sidebar_qml.moc"
