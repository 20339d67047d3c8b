// Big inventories against the real stack: the folder figures are the database's (variations,
// low items, deleted rows, the whole subtree), a search or the restock filter inside a folder
// covers its subfolders (or, asked, the whole inventory) and says where each result is, and
// every list reaches past the sizes where it used to stop (200 loose items, 2 000 catalog
// rows for Manage items, 1 000 rows a request for a folder in the sidebar, and the 1 000 rows
// a hosted project answers a table read with).

#include "catalog_seed.h"
#include "data/items/paged_items.h"
#include "data/sidebar/sidebar_providers.h"
#include "fake_services.h"
#include "features/items/home_screen.h"
#include "features/items/manage_items_screen.h"
#include "features/shell/sidebar_state.h"
#include "row_cap_transport.h"

#include "core/supabase_client.h"

#include <QJsonArray>
#include <QTest>

using namespace corvane;

namespace {

// A home-screen group row cut down to the two texts the tests compare, so that an expected result
// can be written as one string such as "Pliers @ Tools / Hand / Tiny".
struct Shown {
    QString name;
    QString location;
};

// Keeps the order of rows() and drops rows of another kind, such as those that carry folder cards.
// Callers compare the result as a list, so a change in sort order fails them as much as a missing
// item does.
QList<Shown> groupsShown(const HomeScreenState& home) {
    QList<Shown> out;
    for (const QVariant& r : home.rows()) {
        const QVariantMap row = r.toMap();
        if (row.value(QStringLiteral("kind")) == QLatin1String("group"))
            out.append({row.value(QStringLiteral("name")).toString(), row.value(QStringLiteral("location")).toString()});
    }
    return out;
}

// Returns the first row with that name, or an empty map when there is none. Callers that poll test
// isEmpty(); a value read from the empty map turns into 0 or an empty string, which then fails the
// comparison.
QVariantMap rowNamed(const QVariantList& rows, const QString& name) {
    for (const QVariant& r : rows)
        if (r.toMap().value(QStringLiteral("name")) == name)
            return r.toMap();
    return {};
}

}  // namespace

// The small tree is seeded once and shared by the tests up to the sidebar one, which work in the
// same container. A search, filter or scope set in one test can therefore reach the next. The two
// tests with thousands of rows make their own CatalogSeed, so the small tree's figures stay as
// listed.
class TstBigInventory : public QObject {
    Q_OBJECT
    QHash<QString, QString> env;
    // Held by pointer so that it can be made after the stack check and released at a chosen
    // moment, after the app.
    std::unique_ptr<test::FakeUiServices> fakes;
    // Tools (Hand (Tiny), Power), Paint, Empty, and two loose items: see initTestCase.
    test::CatalogSeed tree;
    // Folder name to database id. The ids exist only once the rows are inserted, so the data
    // tables name folders and the test bodies look the id up here.
    QHash<QString, QString> folderIds;

    // Waits until the home screen shows the catalog for what was asked.
    static void settle(state::Container& c, HomeScreenState& home) {
        // Both conditions are needed: a search that is still pending has not reached the catalog
        // yet, so loading alone could read false while the old rows are still shown.
        QTRY_VERIFY_WITH_TIMEOUT(!home.searchPending() && !c.read(homeCatalogProvider).loading, 10000);
        // Runs the event loop a little longer, so that updates already queued reach the screen
        // state before the test reads it.
        QTest::qWait(50);
    }

private slots:
    void initTestCase() {
        CORVANE_REQUIRE_STACK(env);
        // Made before setUp starts the app, and released after it in cleanupTestCase.
        fakes = std::make_unique<test::FakeUiServices>();
        tree.setUp(env, QStringLiteral("Workshop"));
        // Parents come first because each insert returns the id that the child's insert needs. The
        // result is Tools over Hand over Tiny, with Power beside Hand, and Paint and Empty as
        // further roots.
        const QString tools = tree.folder("Tools");
        const QString hand = tree.folder("Hand", tools);
        const QString tiny = tree.folder("Tiny", hand);
        const QString power = tree.folder("Power", tools);
        const QString paint = tree.folder("Paint");
        const QString empty = tree.folder("Empty");
        folderIds = {{"Tools", tools}, {"Hand", hand}, {"Tiny", tiny}, {"Power", power}, {"Paint", paint}, {"Empty", empty}};
        tree.item("Hammer", hand, 5, 2);                       // fine
        // Its variations decide the state: S has 1 of minimum 3 and is low, M has 4 of minimum 1
        // and is not. One low variation is enough, and their sum, 1 + 4 = 5, is what the sidebar
        // test expects.
        const QString gloves = tree.item("Gloves", hand, 0, 0);  // low through its variation S
        tree.item("Gloves S", hand, 1, 3, gloves);
        tree.item("Gloves M", hand, 4, 1, gloves);
        tree.item("Pliers", tiny, 0, 0);                       // low: 0 of minimum 0
        tree.item("Old file", tiny, 0, 5, {}, true);           // deleted: never counts
        // Its own 0 of 0 would be low by the rule that makes Pliers low. It counts as fine because
        // the one variation left, 18V, has 5 of minimum 1, so this item catches a count that
        // judges a parent by its own stock.
        const QString drill = tree.item("Drill", power, 0, 0);   // fine: its variations are
        tree.item("Drill 18V", power, 5, 1, drill);
        tree.item("Drill 12V", power, 0, 9, drill, true);      // a deleted low variation
        tree.item("Brush", paint, 2, 2);                       // low: at its minimum
        tree.item("Tape", paint, 3, 0);
        // An empty folder id is written as SQL null, which is what makes an item loose.
        tree.item("Rag", {}, 0, 1);                            // loose, low
        tree.item("Wipe", {}, 5, 1);                           // loose
    }
    void cleanupTestCase() {
        // Gives work still in the event loop time to finish before the app is taken down.
        QTest::qWait(200);
        tree.live.reset();
        fakes.reset();
    }

    // Items, low and subfolders cover the whole subtree, while own counts just the items lying
    // directly in the folder. A parent with variations counts as one item.
    void folderFiguresAreTheDatabases_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("subfolders");
        QTest::addColumn<int>("own");
        QTest::newRow("a root over three levels, variations not counted") << "Tools" << 4 << 2 << 3 << 0;
        // The four are Hammer, Gloves, Pliers and Drill; Gloves and Pliers are low; the subfolders
        // are Hand, Tiny and Power. Nothing lies directly in Tools, so own is 0.
        QTest::newRow("a parent low through one variation") << "Hand" << 3 << 2 << 1 << 2;
        // Hammer and Gloves lie here and Pliers in Tiny, which gives 3 items but 2 own. Pliers is
        // the second low one.
        QTest::newRow("a leaf: 0 of 0 is low, a deleted item is not there") << "Tiny" << 1 << 1 << 0 << 1;
        QTest::newRow("a deleted low variation does not make its parent low") << "Power" << 1 << 0 << 0 << 1;
        QTest::newRow("at the minimum is low") << "Paint" << 2 << 1 << 0 << 2;
        QTest::newRow("empty") << "Empty" << 0 << 0 << 0 << 0;
    }
    void folderFiguresAreTheDatabases() {
        QFETCH(QString, folder);
        QFETCH(int, items);
        QFETCH(int, low);
        QFETCH(int, subfolders);
        QFETCH(int, own);
        const FolderStatistics stats = test::wait(ItemsRepository().folderStatistics(tree.org));
        const FolderStats figures = stats.folders.value(folderIds.value(folder));
        // The values follow the order items, low, subfolders, own, the same as the data columns.
        QCOMPARE(figures, (FolderStats{items, low, subfolders, own}));
        // The same count written plainly in SQL over the subtree.
        const QString counted = tree.sql(QStringLiteral(
            "with recursive down(id) as (select '%1'::uuid union all "
            "select f.id from public.folders f join down on f.parent_folder_id = down.id) "
            "select count(*) from public.items i where i.folder_id in (select id from down) "
            "and i.deleted_at is null and i.parent_item_id is null").arg(folderIds.value(folder)));
        // For Hand, the recursion collects Hand and Tiny. The query then drops Gloves S and M for
        // having a parent and Old file for being deleted, leaving 3.
        QCOMPARE(counted.toInt(), figures.items);
        // Rag and Wipe. Only Rag is low, with 0 of minimum 1 against 5 of 1. These totals belong
        // to the inventory, so they are the same for each data row.
        QCOMPARE(stats.looseItems, 2);
        QCOMPARE(stats.looseLow, 1);
    }

    // The home screen shows those figures on the cards and in its status lines.
    void theHomeScreenShowsThem() {
        state::Container& c = tree.c();
        HomeScreenState home(&c, nullptr);
        settle(c, home);
        // The folder figures arrive apart from the catalog that settle() waits for, so they need a
        // wait of their own.
        QTRY_VERIFY_WITH_TIMEOUT(home.stats().contains(folderIds.value("Tools")), 10000);
        // Only the roots count here: Tools, Paint and Empty.
        QTRY_COMPARE_WITH_TIMEOUT(home.statusText(), QStringLiteral("Browsing folders · 3 folders · 2 loose"), 10000);
        QVariantMap tools;
        // Cards sit one level down, in a row's "folders" list. A row without that key gives an
        // empty list and is passed over.
        for (const QVariant& r : home.rows())
            for (const QVariant& card : r.toMap().value(QStringLiteral("folders")).toList())
                if (card.toMap().value(QStringLiteral("name")) == QLatin1String("Tools"))
                    tools = card.toMap();
        QCOMPARE(tools.value(QStringLiteral("countLabel")).toString(), QStringLiteral("4 items · 3 subfolders"));
        QCOMPARE(tools.value(QStringLiteral("low")).toInt(), 2);
        home.openFolder(folderIds.value("Hand"));
        settle(c, home);
        // Inside a folder the status line counts its own items, Hammer and Gloves. Pliers, in
        // Tiny, is left out, although the statistics give Hand 3 items over its subtree.
        QTRY_COMPARE_WITH_TIMEOUT(home.statusText(), QStringLiteral("Tools → Hand · 2 items"), 10000);
    }

    void searchCoversWhereTheUserIs_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("low");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<QStringList>("shown");  // "name @ location"
        QTest::newRow("a subfolder's item, with its path")
            << "Tools" << "pli" << false << false << QStringList{"Pliers @ Tools / Hand / Tiny"};
        // Gloves is listed for its low variation, as the parent and not as "Gloves S". Hammer (5
        // of 2) and Drill stay out.
        QTest::newRow("restock over the subtree")
            << "Tools" << "" << true << false << QStringList{"Gloves @ Tools / Hand", "Pliers @ Tools / Hand / Tiny"};
        QTest::newRow("a loose item is not in the folder") << "Tools" << "rag" << false << false << QStringList{};
        QTest::newRow("the whole inventory on request")
            << "Tools" << "rag" << false << true << QStringList{"Rag @ Items not in a folder"};
        // The whole-inventory switch wins over the open folder Tiny. The four results, in name
        // order, agree with the folder figures: two low in Tools, one in Paint and one loose.
        QTest::newRow("restock everywhere")
            << "Tiny" << "" << true << true
            << QStringList{"Brush @ Paint", "Gloves @ Tools / Hand", "Pliers @ Tools / Hand / Tiny",
                           "Rag @ Items not in a folder"};
    }
    void searchCoversWhereTheUserIs() {
        QFETCH(QString, folder);
        QFETCH(QString, search);
        QFETCH(bool, low);
        QFETCH(bool, whole);
        QFETCH(QStringList, shown);
        state::Container& c = tree.c();
        HomeScreenState home(&c, nullptr);
        // Scope, switches and text are set together and followed by one settle(), so the check
        // sees the combined result and not a step on the way.
        home.openFolder(folderIds.value(folder));
        home.setWholeInventory(whole);
        home.setLowStockOnly(low);
        home.setSearchText(search);
        settle(c, home);
        QStringList got;
        for (const Shown& s : groupsShown(home))
            got << s.name + QStringLiteral(" @ ") + s.location;
        // Compares order as well as content; the expected lists are in name order.
        QCOMPARE(got, shown);
        // The count is exact: no "+" once the backend has counted.
        if (!search.isEmpty())
            QCOMPARE(home.statusText(), QStringLiteral("“%1” · %2 result%3")
                                            .arg(search)
                                            .arg(shown.size())
                                            .arg(shown.size() == 1 ? "" : "s"));
        // The filters outlive this HomeScreenState, as aFreshHomePageKeepsTheSearch shows, so they
        // are put back for the tests that follow in the same container.
        home.clearFilters();
        home.setWholeInventory(false);
        c.notifier(catalogScopeProvider).set(CatalogScope::overview());
    }

    // The sidebar and "All folders" open a fresh home page: it goes on with the search and the
    // restock filter instead of silently dropping them.
    void aFreshHomePageKeepsTheSearch() {
        state::Container& c = tree.c();
        // On the heap so that the first page can be destroyed before the second is built; what the
        // second one knows can then only come from the container.
        auto first = std::make_unique<HomeScreenState>(&c, nullptr);
        first->setLowStockOnly(true);
        first->setSearchText(QStringLiteral("gl"));
        settle(c, *first);
        first.reset();
        // Changes the scope through the provider, without a home screen's openFolder(), since no
        // page exists at this moment.
        c.notifier(catalogScopeProvider).set(CatalogScope::folder(folderIds.value("Tools")));
        HomeScreenState again(&c, nullptr);
        settle(c, again);
        QCOMPARE(again.searchText(), QStringLiteral("gl"));
        QVERIFY(again.lowStockOnly());
        QStringList got;
        for (const Shown& s : groupsShown(again))
            got << s.name;
        // Three things narrow this down: the text "gl", the restock filter and the Tools subtree.
        // If the filters had been dropped, Hammer and the others would be expected back.
        QCOMPARE(got, QStringList{"Gloves"});
        again.clearFilters();
        c.notifier(catalogScopeProvider).set(CatalogScope::overview());
        settle(c, again);
    }

    // In the sidebar a parent stands for its variations' stock, not its own 0.
    void theSidebarShowsAParentsVariations() {
        state::Container& c = tree.c();
        SidebarState sidebar(&c, nullptr);
        // The callbacks do nothing; the subscriptions are held in locals so that both providers
        // stay listened to until the test ends.
        auto folders = c.listen(sidebarFoldersForOrgProvider(tree.org), [](const auto&) {});
        auto stats = c.listen(folderStatisticsForOrgProvider(tree.org), [](const auto&) {});
        QTRY_VERIFY_WITH_TIMEOUT(c.read(folderStatisticsForOrgProvider(tree.org)).hasValue(), 10000);
        // Gloves lies in Hand, which lies in Tools, so both must be open for its row to appear.
        const QStringList open{folderIds.value("Tools"), folderIds.value("Hand")};
        QVariantMap gloves;
        // The assignment is inside the condition on purpose: the macro evaluates it again on each
        // try, so the tree is rebuilt until the row is there, and gloves keeps that last result.
        QTRY_VERIFY_WITH_TIMEOUT(!(gloves = rowNamed(sidebar.treeRows(tree.org, open), "Gloves")).isEmpty(), 10000);
        QCOMPARE(gloves.value(QStringLiteral("quantity")).toInt(), 5);
        // The subtitle counts direct contents: the folder Tiny, and the items Hammer and Gloves.
        QCOMPARE(rowNamed(sidebar.treeRows(tree.org, open), "Hand").value(QStringLiteral("subtitle")).toString(),
                 QStringLiteral("1 folder · 2 items"));
    }

    // One inventory past every former limit: 250 loose items, 2 100 items in one folder and an
    // "A…" item that sorts first.
    void everyListReachesPastItsFormerLimit() {
        test::CatalogSeed big;
        big.setUp(env, QStringLiteral("Warehouse"));
        state::Container& c = big.c();
        const QString bulk = big.folder("Bulk");
        // The numbers are padded to four digits so that name order is number order. Quantities run
        // through 0 to 6 against a minimum of 3, so remainders 0 to 3 are low: 4 of every 7, or
        // 1200 of 2100.
        big.sql(QStringLiteral("insert into public.items (organization_id, name, folder_id, quantity, min_quantity) "
                               "select :org, 'Bulk Part ' || lpad(n::text, 4, '0'), '%1', n % 7, 3 "
                               "from generate_series(1, 2100) n").arg(bulk));
        // No folder_id is given, which leaves these loose. Padding to three digits makes "Loose
        // 250" the last by name.
        big.sql(QStringLiteral("insert into public.items (organization_id, name, quantity) "
                               "select :org, 'Loose ' || lpad(n::text, 3, '0'), 1 from generate_series(1, 250) n"));
        // Sorts before "Bulk Part 0001" and brings the folder to 2101 items. With 2 of minimum 1
        // it is not low.
        big.item("Aardvark wrench", bulk, 2, 1);
        // Bulk has no variations, so this plain comparison is enough to give the number of low
        // items.
        const int lowInBulk = big.sql(QStringLiteral("select count(*) from public.items where folder_id = '%1' "
                                                     "and quantity <= min_quantity").arg(bulk)).toInt();

        {
            // Home: the exact counts, and the loose bar reads every loose item page by page.
            HomeScreenState home(&c, nullptr);
            settle(c, home);
            QTRY_COMPARE_WITH_TIMEOUT(home.statusText(), QStringLiteral("Browsing folders · 1 folder · 250 loose"), 10000);
            QCOMPARE(home.looseTotal(), 250);
            QCOMPARE(home.stats().value(bulk).items, 2101);
            QCOMPARE(home.stats().value(bulk).low, lowInBulk);
            // The guard ends the loop after 20 pages if looseHasMore() stays true; the size check
            // below then reports the failure instead of the test hanging.
            for (int guard = 0; home.looseHasMore() && guard < 20; ++guard) {
                const auto before = home.looseItems().size();
                home.loadMoreLoose();
                QTRY_VERIFY_WITH_TIMEOUT(home.looseItems().size() > before || !home.looseHasMore(), 10000);
            }
            QCOMPARE(home.looseItems().size(), 250);
            QCOMPARE(home.looseItems().last().toMap().value(QStringLiteral("name")).toString(), QStringLiteral("Loose 250"));
            home.openFolder(bulk);
            settle(c, home);
            QTRY_COMPARE_WITH_TIMEOUT(home.statusText(), QStringLiteral("Bulk · 2101 items"), 10000);
        }
        {
            // Manage items: every item A to Z, the "A…" one first, found by a search, all reachable.
            ManageItemsScreenState manage(&c, nullptr);
            QTRY_VERIFY_WITH_TIMEOUT(manage.count() > 0 && !manage.loading(), 10000);
            QCOMPARE(manage.items()->index(0).data(ManageItemsModel::NameRole).toString(), QStringLiteral("Aardvark wrench"));
            // 2100 bulk items, the wrench and 250 loose ones make 2351.
            QTRY_COMPARE_WITH_TIMEOUT(manage.capNotice(), QStringLiteral("2351 items"), 10000);
            for (int guard = 0; manage.count() < 2351 && guard < 40; ++guard) {
                const int before = manage.count();
                manage.loadMore();
                // Each page must add rows before the next is asked for, so a request that brings
                // nothing fails here.
                QTRY_VERIFY_WITH_TIMEOUT(manage.count() > before, 10000);
            }
            QCOMPARE(manage.count(), 2351);
            QCOMPARE(manage.items()->index(2350).data(ManageItemsModel::NameRole).toString(), QStringLiteral("Loose 250"));
            // The odd capitals and the trailing space are deliberate: the search must ignore both
            // to find the one item.
            manage.setSearchText(QStringLiteral("aardVARK "));
            QTRY_COMPARE_WITH_TIMEOUT(manage.count(), 1, 10000);
            QTRY_COMPARE_WITH_TIMEOUT(manage.capNotice(), QStringLiteral("1 item"), 10000);
            manage.setSearchText(QStringLiteral("zzz"));
            QTRY_COMPARE_WITH_TIMEOUT(manage.count(), 0, 10000);
            QCOMPARE(manage.emptyText(), QStringLiteral("No items match “zzz”."));
        }
        {
            // The sidebar: the open folder's exact count at once, then its items page by page.
            SidebarState sidebar(&c, nullptr);
            auto folders = c.listen(sidebarFoldersForOrgProvider(big.org), [](const auto&) {});
            auto stats = c.listen(folderStatisticsForOrgProvider(big.org), [](const auto&) {});
            QTRY_VERIFY_WITH_TIMEOUT(c.read(folderStatisticsForOrgProvider(big.org)).hasValue(), 10000);
            const QStringList open{bulk};
            QCOMPARE(rowNamed(sidebar.treeRows(big.org, open), "Bulk").value(QStringLiteral("subtitle")).toString(),
                     QStringLiteral("2101 items"));
            // Rebuilds the tree on each call and counts item rows only, so the folder row and a
            // "more" row do not disturb the paging totals.
            const auto itemRows = [&] {
                int n = 0;
                for (const QVariant& r : sidebar.treeRows(big.org, open))
                    n += r.toMap().value(QStringLiteral("kind")) == QLatin1String("item") ? 1 : 0;
                return n;
            };
            QTRY_COMPARE_WITH_TIMEOUT(itemRows(), sidebarFolderPageSize, 10000);
            for (int guard = 0; itemRows() < 2101 && guard < 40; ++guard) {
                const int before = itemRows();
                sidebar.loadMoreItems(big.org, bulk);
                QTRY_VERIFY_WITH_TIMEOUT(itemRows() > before, 10000);
            }
            QCOMPARE(itemRows(), 2101);
            // Once the last page is in, the row that offers more must be gone.
            for (const QVariant& r : sidebar.treeRows(big.org, open))
                QVERIFY(r.toMap().value(QStringLiteral("kind")) != QLatin1String("more"));
        }
        QTest::qWait(200);
    }

    // Reads that must see every row page through them: behind a hosted project's 1 000-row
    // answers a parent of 1 200 variations still counts 1 200, and 1 100 folders all arrive.
    void readsPastAHostedRowLimit() {
        // Wraps the real transport, so requests still reach the stack. The test keeps its own
        // shared pointer in order to read cappedAnswers later.
        auto capped = std::make_shared<test::RowCapTransport>(std::make_shared<supa::HttpTransport>());
        test::CatalogSeed hosted;
        hosted.setUp(env, QStringLiteral("Hosted"), capped);
        const QString shelf = hosted.folder("Shelf");
        const QString parent = hosted.item("Screw assortment", shelf, 0, 0);
        // Each variation holds 2, so the parent, whose own quantity is 0, must show 1200 × 2 =
        // 2400. A read cut at 1000 rows would give 2000.
        hosted.sql(QStringLiteral("insert into public.items (organization_id, name, folder_id, parent_item_id, quantity) "
                                  "select :org, 'Screw ' || n, '%1', '%2', 2 from generate_series(1, 1200) n")
                       .arg(shelf, parent));
        hosted.sql(QStringLiteral("insert into public.folders (organization_id, name) "
                                  "select :org, 'Bay ' || n from generate_series(1, 1100) n"));
        const ItemsRepository repo;
        const InventoryItem item = test::wait(repo.getItem(parent));
        QCOMPARE(item.variationCount(), 1200);
        QCOMPARE(item.stockFigure(), 2400);
        QCOMPARE(test::wait(repo.listVariations(parent)).size(), 1200);
        ListItemsQuery page;
        page.organizationId = hosted.org;
        page.folderId = shelf;
        const QList<InventoryItem> listed = test::wait(repo.listItems(page));
        // The shelf holds 1201 rows, but variations are folded into their parent, so one item is
        // listed.
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.first().variationCount(), 1200);
        QCOMPARE(listed.first().variationQuantity(), 2400);
        QCOMPARE(test::wait(repo.variationCounts(hosted.org)).value(parent), 1200);
        // The 1100 bays and Shelf itself.
        QCOMPARE(test::wait(repo.listFolders(hosted.org)).size(), 1101);
        // None of those reads was cut short; an unpaged one is, so the cap was in force.
        QCOMPARE(capped->cappedAnswers, 0);
        // The control: the same variations read without paging. It gets 1000 of the 1200 rows and
        // moves the counter from 0 to 1, which shows that this client does go through the capped
        // transport.
        const QJsonValue unpaged = test::wait(supabase().from(QStringLiteral("items")).select(QStringLiteral("id"))
                                                  .eq(QStringLiteral("parent_item_id"), parent).execute());
        QCOMPARE(unpaged.toArray().size(), 1000);
        QCOMPARE(capped->cappedAnswers, 1);
        QTest::qWait(100);
    }
};

// Supplies main() and runs the private slots in the order they are declared. The include after it
// is needed because a Q_OBJECT class defined in a .cpp file has its moc output compiled into that
// same file.
QTEST_MAIN(TstBigInventory)
#include "tst_big_inventory.moc"
