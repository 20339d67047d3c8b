// The home screen's pure rules: the status line, the centre list by situation and
// permission, the menu and the search text cleaning.

#include "features/items/home_screen.h"

#include <QTest>

using namespace corvane;

namespace {

// Builds an item through InventoryItem::fromMap, with the id doubling as the name. The folder and
// parent keys are left out when empty, so a missing link reaches fromMap as an absent key and not
// as an empty string.
InventoryItem item(const QString& id, const QString& folder, int quantity, int minimum, const QString& parent = {},
                   int variations = 0) {
    QVariantMap m{{"id", id},          {"organization_id", "org"}, {"name", id},
                  {"quantity", quantity}, {"min_quantity", minimum}, {"variation_count", variations}};
    if (!folder.isEmpty())
        m.insert("folder_id", folder);
    if (!parent.isEmpty())
        m.insert("parent_item_id", parent);
    return InventoryItem::fromMap(m);
}

// The id is the name here too, so tests that compare folder names or their order are really
// comparing these ids. Without a parent the key is absent, which makes the folder a root.
InventoryFolder folder(const QString& id, const QString& parent = {}) {
    QVariantMap m{{"id", id}, {"organization_id", "org"}, {"name", id}};
    if (!parent.isEmpty())
        m.insert("parent_folder_id", parent);
    return InventoryFolder::fromMap(m);
}

// Reduces a row list to its "kind" values, keeping order and repeats, so that a whole layout can
// be compared with one string list.
QStringList kinds(const QVariantList& rows) {
    QStringList out;
    for (const QVariant& r : rows)
        out << r.toMap().value("kind").toString();
    return out;
}

// Gives the first row of the kind, or an empty map when there is none. Values read from that empty
// map come out as an empty string or false.
QVariantMap rowOf(const QVariantList& rows, const QString& kind) {
    for (const QVariant& r : rows)
        if (r.toMap().value("kind") == kind)
            return r.toMap();
    return {};
}

}  // namespace

// Each slot ending in _data fills a table, and Qt Test runs the slot of the same name once per
// row, fetching the columns by name. The rules take all their input as arguments, so no server,
// container or running screen is involved and the slots do not depend on each other.
class TstHomeRules : public QObject {
    Q_OBJECT
private slots:
    void statusLine_data() {
        QTest::addColumn<int>("folders");
        QTest::addColumn<bool>("hasMore");
        QTest::addColumn<int>("groups");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<int>("loose");  // -1: still loading
        QTest::addColumn<bool>("lowOnly");
        QTest::addColumn<QStringList>("path");
        // Scopes travel through the table as int and are turned back with HomeScope(scope) in the
        // test.
        QTest::addColumn<int>("scope");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("expected");
        const QStringList none;
        const int root = int(HomeScope::Root), unfiled = int(HomeScope::Unfiled), inFolder = int(HomeScope::Folder);
        // With no folders, no groups and the loose count unknown, a running load leaves nothing to
        // report, so the line is only the loading text.
        QTest::newRow("first load") << 0 << true << 0 << true << -1 << false << none << root << "" << "Loading…";
        // Folders already on screen win over the loading flag: 3 folders give the browsing line,
        // and the unknown loose count (-1) is written as 0.
        QTest::newRow("loading with folders shown")
            << 3 << true << 0 << true << -1 << false << none << root << "" << "Browsing folders · 3 folders · 0 loose";
        QTest::newRow("root, loose absent counts 0")
            << 1 << false << 0 << false << -1 << false << none << root << "" << "Browsing folders · 1 folder · 0 loose";
        // Zero folders drop the folder part altogether, while a loose count of zero is still
        // written out, as the two rows above show.
        QTest::newRow("root without folders")
            << 0 << false << 0 << false << 2 << false << none << root << "" << "Browsing folders · 2 loose";
        // The search text is trimmed before it is quoted, so "  drill " reads “drill”. The unread
        // pages turn 50 groups into "50+".
        QTest::newRow("search, more pages")
            << 0 << true << 50 << false << 1 << false << none << root << "  drill " << "“drill” · 50+ results";
        // The search text outranks the rest: the low stock filter is on and the scope is a folder,
        // yet the line names only the search. One group takes the singular "result".
        QTest::newRow("search, one result")
            << 0 << false << 1 << false << 1 << true << none << inFolder << "plug" << "“plug” · 1 result";
        // A search of one blank trims to nothing, so the line falls through to the restock
        // wording.
        QTest::newRow("restock only") << 0 << false << 1 << false << 0 << true << none << root << " "
                                      << "Needs restock · 1 item";
        QTest::newRow("restock, more pages") << 0 << true << 50 << false << 0 << true << none << root << ""
                                             << "Needs restock · 50+ items";
        // The loose count, once known, wins over the groups read so far: 4 is shown although 7
        // groups are loaded.
        QTest::newRow("unfiled, loose known") << 0 << false << 7 << false << 4 << false << none << unfiled << ""
                                              << "Items not in a folder · 4";
        // While the loose count is unknown, the number of loaded groups (7) stands in for it.
        QTest::newRow("unfiled, loose loading") << 0 << false << 7 << false << -1 << false << none << unfiled << ""
                                                << "Items not in a folder · 7";
        // The path is joined with arrows from the outermost folder inwards. More pages are pending
        // here, but browsing a folder shows a plain "1 item" without the plus.
        QTest::newRow("folder path, no more-mark")
            << 1 << true << 1 << false << 0 << false << QStringList{"Fasteners", "Metric"} << inFolder << ""
            << "Fasteners → Metric · 1 item";
    }
    void statusLine() {
        QFETCH(int, folders);
        QFETCH(bool, hasMore);
        QFETCH(int, groups);
        QFETCH(bool, loading);
        QFETCH(int, loose);
        QFETCH(bool, lowOnly);
        QFETCH(QStringList, path);
        QFETCH(int, scope);
        QFETCH(QString, search);
        QFETCH(QString, expected);
        // The caller works out this flag, not homeStatusText, so the test repeats the rule: blanks
        // alone do not filter, while the low stock switch does on its own.
        const bool filtering = !search.trimmed().isEmpty() || lowOnly;
        // Designated initializers must follow the order in which the struct declares its fields.
        // totalCount is left out and keeps its default; exactCountsReplaceTheMoreMark covers it. A
        // loose value of -1 becomes nullopt, which is different from a known 0.
        QCOMPARE(homeStatusText({.folderCount = folders,
                                 .hasMore = hasMore,
                                 .groupCount = groups,
                                 .loading = loading,
                                 .looseCount = loose < 0 ? std::nullopt : std::optional<int>(loose),
                                 .lowStockOnly = lowOnly,
                                 .folderPath = path,
                                 .scope = HomeScope(scope),
                                 .search = search,
                                 .filtering = filtering}),
                 expected);
    }

    // Which rows the centre shows for each situation, for a manager of both and for a member
    // who may manage neither.
    void centreComposition_data() {
        QTest::addColumn<int>("scope");
        QTest::addColumn<bool>("filtering");
        QTest::addColumn<bool>("folders");
        QTest::addColumn<bool>("groups");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("manager");
        QTest::addColumn<QStringList>("expected");
        const int root = int(HomeScope::Root), unfiled = int(HomeScope::Unfiled), inFolder = int(HomeScope::Folder);
        // The two folders the test adds fit on one folderLine at the default column count, so the
        // kind appears once.
        QTest::newRow("root with folders")
            << root << false << true << false << false << true << QStringList{"folderHeader", "folderLine", "spacer"};
        // With the load finished and nothing found, the folder hint and the first-steps row both
        // appear.
        QTest::newRow("root, nothing yet, manager")
            << root << false << false << false << false << true
            << QStringList{"folderHeader", "noFolders", "getStarted", "spacer"};
        // The same empty input during a load shows neither hint, because it is not yet known that
        // the inventory is empty. Only the spacer remains.
        QTest::newRow("root, nothing yet, loading")
            << root << false << false << false << true << true << QStringList{"spacer"};
        // A group is passed in, yet this scope lists no group row in the centre, just the note.
        QTest::newRow("unfiled") << unfiled << false << false << true << false << true
                                 << QStringList{"looseNote", "spacer"};
        // The fullest layout: folders come first, then the items, and loadMore closes the list
        // because the test always sets hasMore.
        QTest::newRow("folder with subfolders and items")
            << inFolder << false << true << true << false << true
            << QStringList{"folderHeader", "folderLine", "itemsHeader", "group", "loadMore", "spacer"};
        // A member without rights gets no folder header when there are no subfolders. hasMore is
        // still true here, but without groups there is no loadMore row.
        QTest::newRow("empty folder, member")
            << inFolder << false << false << false << false << false << QStringList{"itemsHeader", "itemsEmpty", "spacer"};
        // During a load itemsLoading takes the place of itemsEmpty, so a folder is not called
        // empty before its items have arrived.
        QTest::newRow("folder loading") << inFolder << false << false << false << true << false
                                        << QStringList{"itemsHeader", "itemsLoading", "spacer"};
        // Filtering switches the root from folders to the item list: the two folders passed in are
        // ignored, and the empty result gets its own row.
        QTest::newRow("search hides folders")
            << root << true << true << false << false << true << QStringList{"itemsHeader", "itemsEmpty", "spacer"};
    }
    void centreComposition() {
        QFETCH(int, scope);
        QFETCH(bool, filtering);
        QFETCH(bool, folders);
        QFETCH(bool, groups);
        QFETCH(bool, loading);
        QFETCH(bool, manager);
        QFETCH(QStringList, expected);
        // One column drives both rights, so this table covers only "both" and "neither";
        // emptyStatesFollowPermissions splits them.
        HomeCenterInput in{.scope = HomeScope(scope),
                           .filtering = filtering,
                           .catalogLoading = loading,
                           .hasMore = true,
                           .mayManageItems = manager,
                           .mayManageFolders = manager};
        if (folders)
            in.folders = {HomeFolderCard{folder("a"), {}, {}}, HomeFolderCard{folder("b"), {}, {}}};
        if (groups)
            in.groups = {HomeItemGroup(item("bolt", "a", 1, 0), {})};
        QCOMPARE(kinds(homeCenterRows(in)), expected);
    }

    // The texts and actions of the empty states follow the permissions.
    void emptyStatesFollowPermissions_data() {
        QTest::addColumn<bool>("manageItems");
        QTest::addColumn<bool>("manageFolders");
        QTest::addColumn<QString>("getStartedText");
        QTest::addColumn<bool>("newFolder");
        QTest::addColumn<bool>("newItem");
        QTest::addColumn<QString>("folderEmptyText");
        // Columns after the name: may manage items, may manage folders, the root text, whether new
        // folder and new item are offered, and the text of an empty folder.
        QTest::newRow("none") << false << false << "Ask a manager to add folders and items for this inventory."
                              << false << false << "Ask a manager to add items here.";
        // Either right alone is enough for the "Create folders" text at the root. The empty
        // folder's text depends on the item right only, so this user is still told to ask a
        // manager.
        QTest::newRow("folders only") << false << true << "Create folders to organize stock, then add items." << true
                                      << false << "Ask a manager to add items here.";
        QTest::newRow("items only") << true << false << "Create folders to organize stock, then add items." << false
                                    << true << "Add an item here, or move one from another folder.";
    }
    void emptyStatesFollowPermissions() {
        QFETCH(bool, manageItems);
        QFETCH(bool, manageFolders);
        QFETCH(QString, getStartedText);
        QFETCH(bool, newFolder);
        QFETCH(bool, newItem);
        QFETCH(QString, folderEmptyText);
        // No folders, groups or loading flag are set, so the input describes an empty inventory
        // and yields the noFolders and getStarted rows read below.
        const QVariantList root =
            homeCenterRows({.scope = HomeScope::Root, .mayManageItems = manageItems, .mayManageFolders = manageFolders});
        QCOMPARE(rowOf(root, "getStarted").value("text").toString(), getStartedText);
        QCOMPARE(rowOf(root, "getStarted").value("newFolder").toBool(), newFolder);
        QCOMPARE(rowOf(root, "getStarted").value("newItem").toBool(), newItem);
        QCOMPARE(rowOf(root, "noFolders").value("newFolder").toBool(), newFolder);
        QCOMPARE(rowOf(root, "folderHeader").value("manage").toBool(), manageFolders);
        const QVariantList inFolder = homeCenterRows(
            {.scope = HomeScope::Folder, .mayManageItems = manageItems, .mayManageFolders = manageFolders});
        QCOMPARE(rowOf(inFolder, "itemsEmpty").value("text").toString(), folderEmptyText);
        // Without the item right the label must be empty; a missing key reads the same as an empty
        // one.
        QCOMPARE(rowOf(inFolder, "itemsEmpty").value("actionLabel").toString(),
                 manageItems ? QStringLiteral("New item") : QString());
        // A filter that finds nothing changes the empty row: its action clears the search instead
        // of adding an item, and the header names the restock filter.
        const QVariantList search = homeCenterRows({.scope = HomeScope::Folder, .filtering = true, .lowStockOnly = true});
        QCOMPARE(rowOf(search, "itemsHeader").value("title").toString(), QStringLiteral("Items that need restock"));
        QCOMPARE(rowOf(search, "itemsEmpty").value("actionLabel").toString(), QStringLiteral("Clear search"));
    }

    // Seven folders in three columns give lines of 3, 3 and 1. The last line holds just the
    // folders left over and is not padded.
    void folderGridIsCutIntoLines() {
        HomeCenterInput in{.scope = HomeScope::Root, .columns = 3};
        for (const char* id : {"a", "b", "c", "d", "e", "f", "g"})
            in.folders.append({folder(id), {}, {}});
        const QVariantList rows = homeCenterRows(in);
        QStringList lines;
        for (const QVariant& r : rows)
            if (r.toMap().value("kind") == "folderLine")
                lines << QString::number(r.toMap().value("folders").toList().size());
        QCOMPARE(lines, (QStringList{"3", "3", "1"}));
    }

    // Before the inventory's items arrive every folder would read "Empty": its card says nothing.
    void folderCountsWaitForTheItems() {
        HomeCenterInput in{.scope = HomeScope::Root, .columns = 3};
        in.folders.append({folder("a"), {}, {}});
        // Reads the label of the first card on the first folder line. The fallback text keeps a
        // missing line apart from a blank label, which is exactly what the second check expects.
        const auto countOf = [](const QVariantList& rows) {
            for (const QVariant& r : rows)
                if (r.toMap().value("kind") == "folderLine")
                    return r.toMap().value("folders").toList().value(0).toMap().value("countLabel").toString();
            return QStringLiteral("no folder line");
        };
        QCOMPARE(countOf(homeCenterRows(in)), QStringLiteral("Empty"));
        // Only this flag changes between the two calls, so the label going from "Empty" to blank
        // comes from it alone.
        in.countsKnown = false;
        QCOMPARE(countOf(homeCenterRows(in)), QString());
    }

    void menuEntries_data() {
        QTest::addColumn<bool>("narrow");
        QTest::addColumn<QString>("who");
        QTest::addColumn<QStringList>("expected");
        // An admin holds every right the test passes, so this row fixes the order of the wide
        // menu. A dash stands for a divider.
        QTest::newRow("admin, wide") << false << "admin"
                                     << QStringList{"folders", "manage_items", "team", "history", "jobs",
                                                    "shop_station", "stock_count", "export_csv", "import_csv", "csv_template",
                                                    "low_stock_pdf", "low_stock_pdf_save", "pdf", "pdf_save", "receipts", "-",
                                                    "signout"};
        // The narrow menu opens with two entries and a divider that the wide rows do not have.
        // Team and jobs remain without any right.
        QTest::newRow("member without rights, narrow")
            << true << "member" << QStringList{"all_folders", "settings", "-", "team", "jobs", "-", "signout"};
        QTest::newRow("folders only, wide") << false << "folders" << QStringList{"folders", "team", "jobs", "-", "signout"};
        // The counting right adds stock_count and nothing else; the exports, for example, stay
        // hidden.
        QTest::newRow("counter, wide") << false << "counter"
                                       << QStringList{"team", "jobs", "stock_count", "-", "signout"};
    }
    void menuEntries() {
        QFETCH(bool, narrow);
        QFETCH(QString, who);
        QFETCH(QStringList, expected);
        const bool admin = who == "admin";
        QStringList values;
        // Rights are derived from the "who" word: admin turns them all on, "folders" and "counter"
        // turn on one each, and "member" none. Dividers are mapped to a dash so that their
        // positions are compared too.
        for (const QVariant& e : homeMenuEntries({.narrow = narrow,
                                                  .hasMembership = true,
                                                  .mayManageFolders = admin || who == "folders",
                                                  .showManageItems = admin,
                                                  .mayViewHistory = admin,
                                                  .mayTransfer = admin,
                                                  .mayCount = admin || who == "counter",
                                                  .isAdmin = admin}))
            values << (e.toMap().value("divider").toBool() ? QStringLiteral("-") : e.toMap().value("value").toString());
        QCOMPARE(values, expected);
    }

    void searchTextCleaning_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        // The literal is split after \x1d because a hex escape takes in every hex digit that
        // follows, so "\x1d456" would be read as one escape. The separator, carriage return and
        // line feed are all dropped and the digits close up.
        QTest::newRow("scanner separators") << QString("0123\x1d" "456\r\n") << "0123456";
        QTest::newRow("tab") << "a\tb" << "ab";
        // Cleaning does not escape or strip characters that mean something in a query, so code
        // that builds a request from this text receives them as typed.
        QTest::newRow("wildcards stay") << "%_,()\"\\" << "%_,()\"\\";
        QTest::newRow("slash stays") << "A/B" << "A/B";
        // 250 characters are cut to the first 200.
        QTest::newRow("capped") << QString(250, 'x') << QString(200, 'x');
    }
    void searchTextCleaning() {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QCOMPARE(cleanSearchText(typed), expected);
    }

    // The move sheet: each root folder, then its children depth first, by lower-case name.
    void moveSheetFolderOrder() {
        // Seven folders go in and two come out. "deep" does have a parent in the list, but
        // "metric" is itself never reached from a root, so its child is lost with it.
        const QList<InventoryFolder> folders{folder("paint"), folder("metric", "fasteners"), folder("Fasteners"),
                                             folder("imperial", "fasteners"), folder("deep", "metric"),
                                             folder("loop", "back"), folder("back", "loop")};
        QStringList order;
        // Each tile becomes "name:depth", so one comparison checks order and nesting together.
        for (const QVariant& t : flatFolderTiles(folders))
            order << t.toMap().value("name").toString() + ":" + t.toMap().value("depth").toString();
        // "fasteners" is not a folder id here ("Fasteners" is): its children are orphans and
        // never show, like the folders that only name each other.
        QCOMPARE(order, (QStringList{"Fasteners:0", "paint:0"}));
        // Here the parent ids match. Depth first means "deep" at depth 2 follows "metric" at once,
        // before the next root "paint", and siblings are sorted by name whatever their order in
        // the input.
        const QList<InventoryFolder> tree{folder("Fasteners"), folder("metric", "Fasteners"), folder("Imperial", "Fasteners"),
                                          folder("deep", "metric"), folder("paint")};
        order.clear();
        for (const QVariant& t : flatFolderTiles(tree))
            order << t.toMap().value("name").toString() + ":" + t.toMap().value("depth").toString();
        QCOMPARE(order, (QStringList{"Fasteners:0", "Imperial:1", "metric:1", "deep:2", "paint:0"}));
    }

    // Arguments are items, then subfolders. A zero part is left out, each part has its own
    // singular, and only two zeros together read "Empty".
    void folderCountLabels() {
        QCOMPARE(folderCountLabel(0, 0), QStringLiteral("Empty"));
        QCOMPARE(folderCountLabel(12, 2), QStringLiteral("12 items · 2 subfolders"));
        QCOMPARE(folderCountLabel(1, 0), QStringLiteral("1 item"));
        QCOMPARE(folderCountLabel(0, 1), QStringLiteral("1 subfolder"));
    }

    // A count from the backend stands for the groups read so far and drops the more-mark;
    // without one the status line says what it has ("50+").
    void exactCountsReplaceTheMoreMark_data() {
        QTest::addColumn<int>("scope");
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("lowOnly");
        QTest::addColumn<int>("total");  // -1: not counted
        QTest::addColumn<QString>("expected");
        const int root = int(HomeScope::Root), inFolder = int(HomeScope::Folder);
        // 137 replaces the 50 groups read so far and removes the plus, although hasMore is still
        // true.
        QTest::newRow("search counted") << root << "bolt" << false << 137 << "“bolt” · 137 results";
        QTest::newRow("search not counted") << root << "bolt" << false << -1 << "“bolt” · 50+ results";
        // The restock wording wins over the folder path, which the test sets to "Tools" in every
        // row.
        QTest::newRow("restock counted") << inFolder << "" << true << 1 << "Needs restock · 1 item";
        // Browsing a folder uses the count as well: 3000 is shown, not the 50 loaded groups, and
        // without a digit separator.
        QTest::newRow("a folder's own items") << inFolder << "" << false << 3000 << "Tools · 3000 items";
    }
    void exactCountsReplaceTheMoreMark() {
        QFETCH(int, scope);
        QFETCH(QString, search);
        QFETCH(bool, lowOnly);
        QFETCH(int, total);
        QFETCH(QString, expected);
        // Pages are held at 50 groups with more to come, so a difference between the counted and
        // uncounted rows can only come from totalCount.
        QCOMPARE(homeStatusText({.folderCount = 0,
                                 .hasMore = true,
                                 .groupCount = 50,
                                 .totalCount = total < 0 ? std::nullopt : std::optional<int>(total),
                                 .loading = false,
                                 .looseCount = 0,
                                 .lowStockOnly = lowOnly,
                                 .folderPath = {QStringLiteral("Tools")},
                                 .scope = HomeScope(scope),
                                 .search = search,
                                 .filtering = !search.isEmpty() || lowOnly}),
                 expected);
    }
};

// The Q_OBJECT class lives in a .cpp file, so its moc output has to be included after the class
// for the test slots to link.
QTEST_MAIN(TstHomeRules)
#include "tst_home_rules.moc"
