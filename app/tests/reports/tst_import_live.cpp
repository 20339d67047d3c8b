// The CSV import, export and their guards on the real server: a file of row situations and
// what it leaves in items, events and the summary; the preview writes nothing; a failure in
// the middle leaves nothing; a repeated request applies once; staff are refused by the app
// and by the procedure.

#include "core/preferences.h"
#include "core/supabase_client.h"
#include "data/items/items_repository.h"
#include "data/orgs/org_provider.h"
#include "data/reports/inventory_data.h"
#include "data/reports/inventory_import_export.h"
#include "data/stock/stock_repository.h"
#include "live_env.h"
#include "pdf_text.h"
#include "screen_fixture.h"
#include "wait.h"

#include <supa/errors.h>
#include <supa/transport.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QUuid>

using namespace corvane;
using test::wait;

namespace {

const QString kPassword = QStringLiteral("Correct-horse-battery-9!");
// The dialogs are known by their QML paths; request() looks them up among those the fake dialogs
// recorded.
const QString kPreview = QStringLiteral("features/reports/ImportPreviewDialog.qml");
const QString kSummary = QStringLiteral("features/reports/ImportSummaryDialog.qml");
// Eleven columns, so a full row in these tests has ten commas. An empty cell under a present
// column is not the same as a missing column: the first clears the field, the second leaves it
// alone.
const QByteArray kHeader =
    "name,sku,description,folder,quantity,min_quantity,purchase_price,cost,source,tags,parent_sku\n";

// Passes requests on; armed, it delivers the next real import and then drops its answer, as
// a connection lost after the server committed.
class LossyTransport : public supa::Transport {
public:
    explicit LossyTransport(std::shared_ptr<supa::Transport> next) : next_(std::move(next)) {}
    // Works once: send() clears it as it takes it up, so the retry that follows gets its answer.
    bool loseNextImportAnswer = false;
    QStringList importRequestIds;  // of real (not dry) imports, in order

    // Looks into the body of import calls alone. Dry runs are neither recorded nor lost, so the
    // list of ids holds just the requests that were meant to write.
    QCoro::Task<supa::Response> send(supa::Request request) override {
        bool lose = false;
        if (request.url.path().endsWith(QLatin1String("/rpc/import_inventory_rows"))) {
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            if (!body.value(QStringLiteral("p_dry_run")).toBool()) {
                importRequestIds << body.value(QStringLiteral("p_request_id")).toString();
                lose = loseNextImportAnswer;
                loseNextImportAnswer = false;
            }
        }
        // The request is moved away here, so all that is needed from it has been read above. The
        // answer is awaited before the throw, which means the server has finished its work by the
        // time the client sees an error.
        supa::Response response = co_await next_->send(request);
        if (lose)
            throw supa::NetworkError(QStringLiteral("connection reset"));
        co_return response;
    }

private:
    std::shared_ptr<supa::Transport> next_;
};

// The sizes of an inventory at one moment. A test takes them before and after, and either compares
// the two whole or adds the expected difference.
struct Counts {
    int items = 0;
    int folders = 0;
    int events = 0;
    friend bool operator==(const Counts&, const Counts&) = default;
};

}  // namespace

// init() gives every test its own organization with the same contents, so the tests share the
// account and the fixture but no stock. Most checks go two ways: what the fake dialogs and notices
// were given, and what the server holds when it is read again.
class TstImportLive : public QObject {
    Q_OBJECT
    QHash<QString, QString> env;
    std::unique_ptr<test::ScreenFixture> f;
    // Shared with the fixture, so a test can arm the loss while the app is already using the
    // transport.
    std::shared_ptr<LossyTransport> lossy;
    std::optional<state::Subscription> sub;
    QString userEmail;
    QString orgId;
    // These three are copies from the moment of creation, before any stock was added. Use their
    // ids and folder, and read quantities from the server anew.
    InventoryItem plug;
    InventoryItem paint;
    InventoryItem blue;

    // The fake services record what the app asked for and hand back prepared answers.
    test::FakeUiServices& ui() { return f->ui(); }

    // A fresh inventory, selected: Bins/Plug (WP-8, 10 in stock, $1.00, tag x) and Paint
    // (PNT-INT) with its variation Paint - Blue (PNT-BLU, 5 in stock).
    void freshInventory() {
        // The name repeats from test to test and only the id tells the organizations apart, so
        // every helper below goes by `orgId`.
        orgId = wait(OrgRepository().createOrganization(QStringLiteral("Main Workshop"))).value("id").toString();
        const ItemsRepository items;
        const StockRepository stock;
        const InventoryFolder bins = wait(items.createFolder(QStringLiteral("Bins"), orgId));
        NewItem n;
        n.organizationId = orgId;
        n.name = QStringLiteral("Plug");
        n.sku = QStringLiteral("WP-8");
        n.folderId = bins.id();
        n.priceCents = 100;
        n.description = QStringLiteral("grey");
        n.tags = QStringList{QStringLiteral("x")};
        plug = wait(items.createItem(n));
        // Stock is put in by a separate adjustment after creation. A fresh inventory therefore
        // starts with two history events, this one and that of Paint - Blue.
        wait(stock.adjustQuantity(10, plug.id()));
        NewItem p;
        p.organizationId = orgId;
        p.name = QStringLiteral("Paint");
        p.sku = QStringLiteral("PNT-INT");
        paint = wait(items.createItem(p));
        NewItem v;
        v.organizationId = orgId;
        v.name = QStringLiteral("Paint - Blue");
        v.sku = QStringLiteral("PNT-BLU");
        // The variation needs its parent's id, so Paint has to be created first.
        v.parentItemId = paint.id();
        blue = wait(items.createItem(v));
        wait(stock.adjustQuantity(5, blue.id()));
        // The earlier test's organization may still be current. The list is loaded anew, the new
        // id selected, and the wait compares that id, because any membership at all would also be
        // satisfied by the old one.
        f->container().invalidate(membershipsProvider);
        f->container().notifier(selectedOrgIdProvider).selectOrganization(orgId);
        QTRY_VERIFY_WITH_TIMEOUT(f->container().read(currentMembershipProvider) &&
                                     f->container().read(currentMembershipProvider)->organizationId() == orgId,
                                 10000);
    }

    // Reads the three sizes from the server and not from the app's cache of providers.
    Counts counts() {
        Counts c;
        c.items = int(wait(loadInventoryItems(orgId, nullptr)).size());
        c.folders = int(wait(loadInventoryFolders(orgId)).size());
        int offset = 0;
        // Goes on until a page comes back short. With two events the first page already ends it;
        // with exactly one full page, a second and empty page does.
        for (;;) {
            const int page = int(wait(StockRepository().listOrgHistory(offset, orgId)).size());
            c.events += page;
            offset += page;
            if (page < StockRepository::historyPageSize)
                break;
        }
        return c;
    }

    // The key is the SKU, or the name where there is none, so "No sku" can be looked up by its
    // name. Of two items with the same key only the later one stays, so this does not suit the
    // cases with shared SKUs.
    QHash<QString, InventoryItem> itemsBySku() {
        QHash<QString, InventoryItem> out;
        for (const InventoryItem& item : wait(loadInventoryItems(orgId, nullptr)))
            out.insert(item.sku().isEmpty() ? item.name() : item.sku(), item);
        return out;
    }

    // Runs the import of `csv`; the preview is answered with `confirm`.
    void importFile(const QByteArray& csv, bool confirm = true) {
        ui().files.fileToOpen = OpenedFile{QStringLiteral("/tmp/in.csv"), QStringLiteral("in.csv"), csv};
        // The answers are used in order: first the preview's, then one for the summary. With a
        // refused preview the summary is not opened and its answer is left over, which is why the
        // list is cleared here.
        ui().dialogs.answers.clear();
        ui().dialogs.answers << confirm << true;
        // The fakes gather over the whole class, so their records are emptied before the run; the
        // checks afterwards then see this import alone.
        ui().dialogs.requests.clear();
        ui().notices.shown.clear();
        ui().progress.texts.clear();
        wait(importInventoryCsv(&f->container()));
        QCOMPARE(ui().progress.depth, 0);  // the overlay is gone whatever happened
    }
    // Every live item as one line (all the fields a file carries), sorted; plus the folders
    // and events counted: equal snapshots, nothing changed.
    QString snapshot() {
        QHash<QString, InventoryFolder> folders;
        for (const InventoryFolder& fo : wait(loadInventoryFolders(orgId)))
            folders.insert(fo.id(), fo);
        // A variation is written with its parent's name and not its id, so all names are gathered
        // before the first line is built.
        QHash<QString, QString> names;
        const QList<InventoryItem> all = wait(loadInventoryItems(orgId, nullptr));
        for (const InventoryItem& i : all)
            names.insert(i.id(), i.name());
        QStringList lines;
        for (const InventoryItem& i : all) {
            // A missing price is written as "-", which keeps it apart from a price of 0. Were both
            // the same, an import that turned one into the other would pass unseen.
            lines << QStringList{i.name(), i.sku(), i.description(), csvFolderPath(folders, i.folderId()),
                                 QString::number(i.quantity()), QString::number(i.minQuantity()),
                                 i.priceCents() ? QString::number(*i.priceCents()) : "-",
                                 i.costCents() ? QString::number(*i.costCents()) : "-", i.sourceOfPurchase(),
                                 i.tags().join(';'), names.value(i.parentItemId())}
                         .join('|');
        }
        // Sorting takes the order of loading out of the comparison.
        lines.sort();
        // The number of events catches what the item lines cannot show, such as two stock changes
        // that cancel each other.
        const Counts c = counts();
        return lines.join('\n') + QStringLiteral("\n%1 folders, %2 events").arg(c.folders).arg(c.events);
    }
    // Returns the bytes handed to the fake save, or an empty array if nothing was saved. The false
    // argument asks for the inventory; true would give the template.
    QByteArray exported() {
        ui().files.savePath = QStringLiteral("/tmp/out.csv");
        ui().files.saved.clear();
        wait(exportInventoryCsv(&f->container(), false));
        return ui().files.saved.isEmpty() ? QByteArray() : ui().files.saved.first().bytes;
    }
    // Creates an item and, for a stock above zero, books it as an adjustment. The returned copy
    // comes from before that booking, so its quantity does not include `stock`.
    InventoryItem addItem(const QString& name, std::optional<QString> sku, std::optional<qint64> price = std::nullopt,
                          int stock = 0, std::optional<QString> folderId = std::nullopt) {
        NewItem n;
        n.organizationId = orgId;
        n.name = name;
        n.sku = sku;
        n.priceCents = price;
        n.folderId = folderId;
        const InventoryItem item = wait(ItemsRepository().createItem(n));
        if (stock > 0)
            wait(StockRepository().adjustQuantity(stock, item.id()));
        return item;
    }
    // Looks the folder up in the current organization, as each test has a new one. Without such a
    // folder the result is empty.
    QString binsId() {
        for (const InventoryFolder& fo : wait(loadInventoryFolders(orgId)))
            if (fo.name() == QLatin1String("Bins"))
                return fo.id();
        return {};
    }

    // Returns the arguments of the first dialog of this kind. An empty map means it was not asked
    // for, and previewWritesNothing uses just that to show that no summary appeared.
    QVariantMap request(const QString& kind) {
        for (const auto& r : ui().dialogs.requests) {
            if (r.kind == kind)
                return r.args;
        }
        return {};
    }

private slots:
    void initTestCase() {
        CORVANE_REQUIRE_STACK(env);
        // The real HTTP transport lies underneath, so unless the loss is armed the tests talk to
        // the server as usual.
        lossy = std::make_shared<LossyTransport>(std::make_shared<supa::HttpTransport>());
        f = std::make_unique<test::ScreenFixture>(env, lossy);
        userEmail = test::uniqueEmail(QStringLiteral("import"));
        test::guarded([&] { test::signUpAndSignIn(supabase(), userEmail, kPassword); });
        // Held for the whole class, so the current membership stays listened to while the
        // organizations change under it.
        sub = f->container().listen(currentMembershipProvider, [](const auto&) {});
    }
    // Qt Test runs this before each row of a data-driven test as well, so no row meets what an
    // earlier one imported.
    void init() { test::guarded([&] { freshInventory(); }); }
    void cleanupTestCase() {
        // Lets late answers land before the subscription and then the container they go to are
        // taken down.
        QTest::qWait(300);
        sub.reset();
        f.reset();
    }

    // One file with thirteen rows, followed through the preview, the summary and the stored data.
    // The header counts as record 1, so the rows are records 2 to 14, and those numbers appear in
    // the expected texts.
    void rowSituations() {
        test::guarded([&] {
            const QByteArray csv = kHeader +
                                   "Plug,WP-8,grey,Bins,12,2,1.00,,,x,\n"              // restock 10 → 12
                                   "Paint - Blue,PNT-BLU,,,3,0,,,,,PNT-INT\n"         // variation restock 5 → 3
                                   "New hammer,HM-1,,Shop > Tools\\Hand,4,,12.50,,,,\n"  // three folders, opening 4
                                   "Bad qty,BQ-1,,,\"1,200\",,,,,,\n"
                                   "Orphan var,OV-1,,Lost,1,,,,,,NOPE\n"               // refused: its folder too
                                   "Var of var,VV-1,,,1,,,,,,PNT-BLU\n"
                                   "Neg plug,WP-8,,,-1,,,,,,\n"
                                   "Twice,TW-1,,,2,,,,,,\n"
                                   "Twice again,TW-1,,,5,,,,,,\n"
                                   "No sku,,,,0,,,,,,\n"
                                   "Early var,EV-1,,,1,,,,,,LATE\n"
                                   "Late parent,LATE,,,,,,,,,\n"
                                   "Nan price,NP-1,,,,,NaN,,,,\n";
            const Counts before = counts();
            importFile(csv);
            // The count is of data rows, the refused ones included and the header left out.
            QCOMPARE(ui().progress.texts.first(), QStringLiteral("Checking 13 rows…"));
            QVERIFY(ui().progress.texts.contains(QStringLiteral("Importing…")));
            const QVariantMap preview = request(kPreview);
            QCOMPARE(preview.value("title").toString(), QStringLiteral("Import inventory CSV?"));
            // New hammer, Twice, No sku, Late parent and Early var. The two restocked items exist
            // already and do not count as created.
            QCOMPARE(preview.value("created").toInt(), 5);
            // "Shop > Tools\Hand" is split at both separators into three levels, none of which
            // exists yet.
            QCOMPARE(preview.value("foldersCreated").toInt(), 3);
            QCOMPARE(preview.value("restocks").toList().size(), 2);
            const QVariantList refused = preview.value("refused").toList();
            QStringList reasons;
            // The refusals do not come in record order. Records 5, 8, 10 and 14 fail on their own
            // cells or repeat an earlier row; 6 and 7 follow, being refused for their parent.
            for (const QVariant& r : refused)
                reasons << QString::number(r.toMap().value("record").toInt()) + " " + r.toMap().value("reason").toString();
            QCOMPARE(reasons, (QStringList{"5 quantity “1,200” is not a whole number", "8 quantity -1 is below zero",
                                           "10 record 9 already imports this item",
                                           "14 purchase price is not a finite number",
                                           "6 parent SKU “NOPE” not found", "7 parent SKU “PNT-BLU” is a variation itself"}));
            // Early var stands before its parent in the file (record 12 before 13) but comes after
            // it in the plan. A variation may thus name a parent that appears further down.
            QCOMPARE(preview.value("creates").toStringList(),
                     (QStringList{"Record 4 · New hammer (HM-1), in Shop / Tools / Hand", "Record 9 · Twice (TW-1), in no folder",
                                  "Record 11 · No sku (no SKU), in no folder", "Record 13 · Late parent (LATE), in no folder",
                                  "Record 12 · Early var (EV-1), a variation of Late parent, in no folder"}));
            // Only the minimum is listed. The price 1.00 equals the stored 100 cents, and the move
            // from 10 to 12 is reported among the restocks instead.
            QCOMPARE(preview.value("changes").toStringList(), QStringList{"Record 2 · Plug: minimum “0” → “2”"});
            // Created 5, updated 2 and skipped 6 add up to the 13 rows. The five adjusted
            // quantities are Plug 10 → 12, Paint - Blue 5 → 3 and the openings of 4, 2 and 1; No
            // sku with 0 and Late parent with an empty cell need none.
            QCOMPARE(request(kSummary).value("message").toString(),
                     QStringLiteral("Created: 5\nUpdated: 2\nUnchanged: 0\nQty adjusted: 5\nFolders created: 3\nSkipped: 6\n\n"
                                    "Issues:\n"
                                    "“Bad qty”: quantity “1,200” is not a whole number\n“Neg plug”: quantity -1 is below zero\n"
                                    "“Twice again”: record 9 already imports this item\n"
                                    "“Nan price”: purchase price is not a finite number\n"
                                    "Variation “Orphan var”: parent SKU “NOPE” not found\n"
                                    "Variation “Var of var”: parent SKU “PNT-BLU” is a variation itself"));

            const auto items = itemsBySku();
            QCOMPARE(items.value("WP-8").quantity(), 12);
            QCOMPARE(items.value("WP-8").name(), QStringLiteral("Plug"));
            QCOMPARE(items.value("WP-8").minQuantity(), 2);
            QCOMPARE(items.value("PNT-BLU").quantity(), 3);
            QCOMPARE(items.value("PNT-BLU").parentItemId(), paint.id());
            QCOMPARE(items.value("HM-1").quantity(), 4);
            // Prices are kept in cents, so 12.50 in the file becomes 1250.
            QCOMPARE(items.value("HM-1").priceCents(), std::optional<qint64>(1250));
            QCOMPARE(items.value("TW-1").name(), QStringLiteral("Twice"));  // a second row of one item is refused
            QCOMPARE(items.value("TW-1").quantity(), 2);
            // The parent was created in the same run, so its id is taken from the server's data
            // and not from the fixture.
            QCOMPARE(items.value("EV-1").parentItemId(), items.value("LATE").id());
            QVERIFY(!items.contains("OV-1") && !items.contains("BQ-1") && !items.contains("NP-1"));
            // Found by name, as this item has no SKU to be keyed by.
            QVERIFY(items.contains("No sku"));
            QHash<QString, InventoryFolder> folders;
            for (const InventoryFolder& fo : wait(loadInventoryFolders(orgId)))
                folders.insert(fo.id(), fo);
            QCOMPARE(csvFolderPath(folders, items.value("HM-1").folderId()), QStringLiteral("Shop / Tools / Hand"));
            const Counts after = counts();
            QCOMPARE(after.folders, before.folders + 3);  // "Lost" of the refused row is not made
            // One event for each of the five adjusted quantities. A created item without stock
            // leaves no event.
            QCOMPARE(after.events, before.events + 5);
            const QList<QuantityEvent> events = wait(StockRepository().listOrgHistory(0, orgId));
            QStringList notes;
            for (const QuantityEvent& e : events) {
                // Narrowed to one item that existed and one that was created. Plug's event from
                // the set-up is among them too, so the checks below look for a line and do not
                // compare the list.
                if (e.itemSku() == "WP-8" || e.itemSku() == "HM-1")
                    notes << QStringLiteral("%1 %2 %3→%4").arg(e.itemSku(), e.note()).arg(e.quantityBefore()).arg(e.quantityAfter());
            }
            QVERIFY2(notes.contains("WP-8 csv_import 10→12"), qPrintable(notes.join(", ")));
            // The first stock of a created item gets a note code of its own, so the history can
            // tell an opening balance from a restock by import.
            QVERIFY2(notes.contains("HM-1 csv_import_opening 0→4"), qPrintable(notes.join(", ")));
        });
    }

    // Columns the file does not have leave the item's fields alone; an empty cell of a
    // present column clears.
    void missingColumnsKeepData_data() {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<int>("quantity");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("priced");
        QTest::addColumn<bool>("filed");
        // With no quantity column the stock stays at 10; it is not read as zero.
        QTest::newRow("no quantity column: no stock change") << QByteArray("name,sku\nPlug,WP-8\n") << 10 << "grey" << true << true;
        QTest::newRow("quantity only") << QByteArray("name,sku,quantity\nPlug,WP-8,7\n") << 7 << "grey" << true << true;
        // Description, price and folder are present but empty, so all three are cleared. The
        // quantity column is missing, so the 10 in stock remain.
        QTest::newRow("empty cells clear") << QByteArray("name,sku,description,purchase_price,folder\nPlug,WP-8,,,\n")
                                           << 10 << "" << false << false;
    }
    void missingColumnsKeepData() {
        QFETCH(QByteArray, csv);
        QFETCH(int, quantity);
        QFETCH(QString, description);
        QFETCH(bool, priced);
        QFETCH(bool, filed);
        test::guarded([&] {
            importFile(csv);
            const InventoryItem after = itemsBySku().value("WP-8");
            QCOMPARE(after.quantity(), quantity);
            QCOMPARE(after.description(), description);
            QCOMPARE(after.priceCents().has_value(), priced);
            QCOMPARE(!after.folderId().isEmpty(), filed);
            // No file here has a tags column, so the tag has to outlive every row.
            QCOMPARE(after.tags(), QStringList{"x"});
        });
    }

    void previewWritesNothing() {
        test::guarded([&] {
            const Counts before = counts();
            // The preview is answered with no. The file would create an item, two folders and a
            // restock, so any write made too early would show in the counts.
            importFile(kHeader + "New,N-1,,A > B,5,,,,,,\nPlug,WP-8,,,1,,,,,,\n", false);
            const QVariantMap preview = request(kPreview);
            QCOMPARE(preview.value("created").toInt(), 1);
            QCOMPARE(preview.value("foldersCreated").toInt(), 2);
            // Each missing level is a folder of its own, and a parent comes before its child.
            QCOMPARE(preview.value("newFolders").toStringList(), (QStringList{"A", "A / B"}));
            QCOMPARE(preview.value("restocks").toList().first().toMap().value("after").toInt(), 1);
            QVERIFY(request(kSummary).isEmpty());
            // Compares items, folders and events in one go. The quantity is checked separately
            // below.
            QCOMPARE(counts(), before);
            QCOMPARE(itemsBySku().value("WP-8").quantity(), 10);
        });
    }

    void nothingToWriteDisablesImport() {
        test::guarded([&] {
            // The row names an existing item and gives it the values it has. All other columns are
            // missing and so leave the item alone, which makes a plan without any write.
            importFile("name,sku\nPlug,WP-8\n", false);
            QCOMPARE(request(kPreview).value("canImport").toBool(), false);
        });
    }

    // Each file is turned away before the preview, with one notice and no dialog. The texts are
    // compared whole, so a change of wording in the app has to be followed here.
    void badFilesNoticeAndWriteNothing_data() {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QString>("notice");
        QTest::newRow("header only") << kHeader << "No data rows found in CSV.";
        QTest::newRow("no name column") << QByteArray("sku\nA\n")
                                        << "Exception: CSV must include a \"name\" column. Expected headers: name, sku, "
                                           "description, folder, quantity, min_quantity, purchase_price, cost, source, "
                                           "tags, parent_sku";
        // The single byte E9 followed by a line break is not valid UTF-8, though it is a letter in
        // Windows-1252.
        QTest::newRow("Windows-1252")
            << QByteArray("name\nCaf\xE9\n")
            << "Exception: The file is not UTF-8 text. Save it from your spreadsheet as “CSV UTF-8” and import it again.";
        // One byte over the limit, the smallest file that is refused. The size in the message is
        // rounded, hence "20.0 MB" against a limit of 20 MB.
        QTest::newRow("too large") << QByteArray(maxImportBytes + 1, 'a')
                                   << "The file is too large to import (20.0 MB); the limit is 20 MB.";
    }
    void badFilesNoticeAndWriteNothing() {
        QFETCH(QByteArray, csv);
        QFETCH(QString, notice);
        test::guarded([&] {
            const Counts before = counts();
            importFile(csv);
            QCOMPARE(ui().notices.texts(), QStringList{notice});
            // No preview was opened, so the yes prepared by importFile was not used and cannot
            // have let a write through.
            QVERIFY(ui().dialogs.requests.isEmpty());
            QCOMPARE(counts(), before);
        });
    }

    // The import's answer is lost after the server applied it: the retry carries the same
    // request id, gets the first run's summary, and nothing is applied twice.
    void lostAnswerIsRetriedWithTheSameId() {
        test::guarded([&] {
            const Counts before = counts();
            // The transport lives as long as the class and has noted the imports of earlier tests,
            // so the list is emptied before two entries are expected.
            lossy->importRequestIds.clear();
            lossy->loseNextImportAnswer = true;
            // Applied twice, this file would leave a second Fresh, which has no SKU, and further
            // events. The counts below would show either.
            importFile(kHeader + "Plug,WP-8,grey,Bins,13,0,1.00,,,x,\nFresh,,,,2,,,,,,\n");
            QCOMPARE(lossy->importRequestIds.size(), 2);
            QCOMPARE(lossy->importRequestIds.at(0), lossy->importRequestIds.at(1));
            // The user is told nothing of the lost answer, since the retry succeeded.
            QVERIFY(ui().notices.texts().isEmpty());
            // The summary is that of the first run: one item created, Plug updated, and two
            // quantities adjusted, 10 → 13 and 0 → 2. A retry judged afresh would have found Plug
            // already at 13.
            QCOMPARE(request(kSummary).value("message").toString(),
                     QStringLiteral("Created: 1\nUpdated: 1\nUnchanged: 0\nQty adjusted: 2\nFolders created: 0\nSkipped: 0\n"));
            const Counts after = counts();
            QCOMPARE(after.items, before.items + 1);
            QCOMPARE(after.events, before.events + 2);
            QCOMPARE(itemsBySku().value("WP-8").quantity(), 13);
        });
    }

    // Calls the import procedure's wrapper directly, so the rows reach the server without the file
    // checks that importInventoryCsv goes through.
    void failureMidWriteLeavesNothing() {
        test::guarded([&] {
            const Counts before = counts();
            QJsonArray rows;
            // The first row would make a folder, an item and an event, which gives the rollback
            // something of each kind to take back.
            rows.append(QJsonObject{{"rec", 2}, {"name", "First"}, {"folder", "New folder"}, {"quantity", 3}});
            rows.append(QJsonObject{{"rec", 3}, {"name", "Plug"}, {"sku", "WP-8"}, {"quantity", 1}});
            // Beyond the stock column: the insert fails after the rows before it were written.
            rows.append(QJsonObject{{"rec", 4}, {"name", "Huge"}, {"quantity", 3000000000.0}});
            // Names the columns the file is taken to have; fields outside this list count as
            // missing.
            const QStringList columns{"name", "sku", "folder", "quantity"};
            const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            // The last argument false makes it a real import and not a preview. 3000000000 lies
            // above 2147483647, the largest signed 32-bit number.
            QVERIFY_THROWS_EXCEPTION(std::exception, wait(importInventoryRows(orgId, rows, columns, id, false)));
            QCOMPARE(counts(), before);
            QCOMPARE(itemsBySku().value("WP-8").quantity(), 10);
        });
    }

    void repeatedRequestAppliesOnce() {
        test::guarded([&] {
            QJsonArray rows;
            rows.append(QJsonObject{{"rec", 2}, {"name", "Plug"}, {"sku", "WP-8"}, {"quantity", 15}});
            rows.append(QJsonObject{{"rec", 3}, {"name", "Fresh"}, {"quantity", 2}});
            const QStringList columns{"name", "sku", "quantity"};
            // A single id for both calls. It is what marks the second one as a repeat; with a new
            // id the same rows would count as another import.
            const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            const ImportSummary first = wait(importInventoryRows(orgId, rows, columns, id, false));
            // Taken after the first run, so the comparison at the end covers the second call
            // alone.
            const Counts once = counts();
            const ImportSummary again = wait(importInventoryRows(orgId, rows, columns, id, false));
            QVERIFY(!first.replayed);
            QVERIFY(again.replayed);
            QCOMPARE(again.created, first.created);
            // The second answer repeats the first run's figures, Plug 10 → 15 and Fresh 0 → 2,
            // although it adjusted nothing itself. `replayed` is what tells the two apart.
            QCOMPARE(again.adjusted, 2);
            QCOMPARE(counts(), once);
            QCOMPARE(itemsBySku().value("WP-8").quantity(), 15);
        });
    }

    // Goes past the app's own check by calling the procedure with a staff member's client, so the
    // refusal has to come from the server.
    void staffRefusedByTheProcedure() {
        test::guarded([&] {
            const QJsonObject invite = wait(supabase()
                                                .rpc(QStringLiteral("create_invite"),
                                                     QJsonObject{{"p_org_id", orgId},
                                                                 {"p_email", test::uniqueEmail("staff")},
                                                                 {"p_role", "staff"}})
                                                .execute())
                                           .toObject();
            // Signs up with the address the invite was made for, then accepts it, so the client is
            // a genuine member of the organization and is refused for its role.
            auto staff = test::signedUpClient(env, invite.value("email").toString(), kPassword);
            wait(staff->rpc(QStringLiteral("accept_invite"), QJsonObject{{"p_token", invite.value("token")}}).execute());
            QJsonArray rows;
            rows.append(QJsonObject{{"rec", 2}, {"name", "Sneaky"}});
            // A dry run writes nothing, yet it is refused just the same: staff may not even see
            // the plan.
            const QJsonObject args{{"p_org_id", orgId}, {"p_rows", rows}, {"p_dry_run", true}};
            try {
                wait(staff->rpc(QStringLiteral("import_inventory_rows"), args).execute());
                QFAIL("staff could run the import");
            } catch (const std::exception& e) {
                // Any exception ends up here, so the text is checked as well; a failure for
                // another reason does not pass as a refusal.
                QVERIFY2(QString::fromUtf8(e.what()).contains("forbidden"), e.what());
            }
        });
    }

    // As a staff member the menu's actions only explain themselves: nothing is opened,
    // loaded or shown as progress.
    void staffGetNotices_data() {
        // The numbers pick a branch in the test below and must stay in step with it: 0 import, 1
        // export, 2 template, 3 inventory PDF; anything else runs the low stock PDF.
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("notice");
        QTest::newRow("import") << 0 << "Only admins can import inventory CSV.";
        QTest::newRow("export") << 1 << "Only admins can export inventory CSV.";
        QTest::newRow("template") << 2 << "Only admins can export inventory CSV.";
        QTest::newRow("inventory PDF") << 3 << "Only admins can export inventory PDFs.";
        QTest::newRow("low stock PDF") << 4 << "Only admins can export the low stock PDF.";
    }
    void staffGetNotices() {
        QFETCH(int, action);
        QFETCH(QString, notice);
        // A container of its own with a staff membership for the same organization. The signed-in
        // account is still the admin, so the server would not object, and the notice has to come
        // from the app's check.
        state::Container staffContainer;
        const Membership staff = Membership::fromMap(
            {{"id", "m"}, {"organization_id", orgId}, {"user_id", "u"}, {"role", "staff"}});
        staffContainer.overrideProvider(membershipsProvider.overriddenWith(
            [staff](state::Ref) -> QCoro::Task<QList<Membership>> { co_return QList<Membership>{staff}; }));
        // Keeps the provider listened to until the test ends; the actions need the membership
        // loaded before they run.
        auto keep = staffContainer.listen(currentMembershipProvider, [](const auto&) {});
        QTRY_VERIFY(staffContainer.read(currentMembershipProvider).has_value());
        ui().notices.shown.clear();
        ui().progress.texts.clear();
        ui().files.openFilters.clear();
        const Clock clock = [] { return QDateTime::currentDateTime(); };
        // Stands for both the folder id and its name, as this test asks for no particular folder.
        const std::optional<QString> none;
        if (action == 0)
            wait(importInventoryCsv(&staffContainer));
        else if (action == 1 || action == 2)
            wait(exportInventoryCsv(&staffContainer, action == 2));
        else if (action == 3)
            wait(exportInventoryPdf(&staffContainer, none, none, clock));
        else
            wait(exportLowStockPdf(&staffContainer, clock));
        QCOMPARE(ui().notices.texts(), QStringList{notice});
        QVERIFY(ui().progress.texts.isEmpty());
        // No filter was recorded, so the file picker was not opened; the import stopped before
        // that.
        QVERIFY(ui().files.openFilters.isEmpty());
    }

    // The report PDFs: the preview gets the built document once the overlay is gone; "Save"
    // writes the same PDF under a name from the inventory (and folder) with a notice.
    void pdfReports_data() {
        // The title is checked for previews alone, so it is empty in the rows that save. The file
        // name is checked in both ways of output.
        QTest::addColumn<bool>("lowStock");
        QTest::addColumn<bool>("save");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QStringList>("texts");
        const QStringList all{"Inventory report · All folders", "WP-8", "PNT-BLU"};
        QTest::newRow("inventory, preview") << false << false << false << "Inventory report"
                                            << "Main_Workshop_inventory.pdf" << all;
        QTest::newRow("inventory, saved") << false << true << false << "" << "Main_Workshop_inventory.pdf" << all;
        // The folder's name goes into the file name after the inventory's, with the spaces turned
        // into underscores. The report then names the folder in place of "All folders".
        QTest::newRow("folder, saved") << false << true << true << "" << "Main_Workshop_Bins_inventory.pdf"
                                       << QStringList{"Inventory report · Folder: Bins", "WP-8"};
        // freshInventory sets no minimum for any item, so the report is expected to say that
        // nothing is low.
        const QStringList low{"Low stock report", "No items are currently low on stock."};
        QTest::newRow("low stock, preview") << true << false << false << "Low stock report"
                                            << "Main_Workshop_low_stock.pdf" << low;
        QTest::newRow("low stock, saved") << true << true << false << "" << "Main_Workshop_low_stock.pdf" << low;
    }
    void pdfReports() {
        QFETCH(bool, lowStock);
        QFETCH(bool, save);
        QFETCH(bool, folder);
        QFETCH(QString, title);
        QFETCH(QString, fileName);
        QFETCH(QStringList, texts);
        test::guarded([&] {
            ui().printing.jobs.clear();
            ui().files.saved.clear();
            ui().notices.shown.clear();
            // The path the fake picker returns. The notice speaks of this name, "report.pdf",
            // while the suggested name is checked separately.
            ui().files.savePath = QStringLiteral("/tmp/report.pdf");
            const Clock clock = [] { return QDateTime::currentDateTime(); };
            const PdfOutput output = save ? PdfOutput::Save : PdfOutput::Preview;
            std::optional<QString> folderId;
            std::optional<QString> folderName;
            if (folder) {
                // The id has to come from this test's Plug, since the folder is made anew each
                // time.
                folderId = plug.folderId();
                folderName = QStringLiteral("Bins");
            }
            if (lowStock)
                wait(exportLowStockPdf(&f->container(), clock, output));
            else
                wait(exportInventoryPdf(&f->container(), folderId, folderName, clock, output));
            QCOMPARE(ui().progress.depth, 0);
            QByteArray pdf;
            if (save) {
                // The two outputs exclude each other: a saved report opens no preview, and a
                // previewed one shows no notice.
                QVERIFY(ui().printing.jobs.isEmpty());
                QCOMPARE(ui().files.saved.size(), 1);
                QCOMPARE(ui().files.saved.first().suggestedName, fileName);
                QCOMPARE(ui().files.saved.first().nameFilters, QStringList{"PDF files (*.pdf)"});
                QCOMPARE(ui().notices.texts(), QStringList{"Saved report.pdf"});
                pdf = ui().files.saved.first().bytes;
            } else {
                QCOMPARE(ui().printing.jobs.size(), 1);
                QCOMPARE(ui().printing.jobs.first().title, title);
                QCOMPARE(ui().printing.jobs.first().fileName, fileName);
                // Recorded when the preview opened: by then the progress overlay had to be gone,
                // or it would lie over the document.
                QVERIFY(!ui().printing.jobs.first().underProgress);
                QVERIFY(ui().notices.texts().isEmpty());
                pdf = ui().printing.jobs.first().pdf;
            }
            // All pages are joined before the search, so a text may stand on any of them.
            const QString text = test::squeezed(test::pagesOf(pdf).join(QLatin1Char(' ')));
            for (const QString& t : texts)
                QVERIFY2(text.contains(t), qPrintable(t + " not in " + text));
        });
    }

    // Each case exports the inventory, may edit the file as a person would, and imports it:
    // what the preview names, what it refuses, and whether the inventory is left as it was.
    void importCases_data() {
        // Names the items the test adds before it exports; "plain" adds none.
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QByteArray>("from");  // replaced in the exported file by `to`
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<QByteArray>("exportHas");  // a line the export must hold
        QTest::addColumn<QStringList>("refused");  // "record reason" of every refused row
        QTest::addColumn<QStringList>("creates");
        QTest::addColumn<bool>("unchanged");  // after confirming the import
        QTest::newRow("export, import: no change") << "plain" << QByteArray() << QByteArray()
                                                   << QByteArray("Plug,WP-8,grey,Bins,10,0,1.00,,,x,\n") << QStringList{}
                                                   << QStringList{} << true;
        // With no SKU the row is matched by name and folder together. There is a single Rag in
        // Bins, so it is recognised and nothing is created.
        QTest::newRow("no SKU: the one item of that name in its folder")
            << "nosku" << QByteArray() << QByteArray() << QByteArray("Rag,,,Bins,3,0,,,,,\n") << QStringList{}
            << QStringList{} << true;
        // Rag is record 4 in this export, so the line put in behind it becomes record 5. No Duster
        // exists in Bins, so the row makes one.
        QTest::newRow("no SKU, new name: created and named")
            << "nosku" << QByteArray("Rag,,,Bins,3,0,,,,,\n") << QByteArray("Rag,,,Bins,3,0,,,,,\nDuster,,,Bins,1,0,,,,,\n")
            << QByteArray() << QStringList{} << QStringList{"Record 5 · Duster (no SKU), in Bins"} << false;
        // Either row could mean either item, so both are refused; choosing one could put the
        // figures on the wrong Rag.
        QTest::newRow("no SKU, two of that name: refused")
            << "twoRags" << QByteArray() << QByteArray() << QByteArray("Rag,,,Bins,3,0,,,,,\n")
            << QStringList{"4 no SKU, and 2 items there are named “Rag”; give them SKUs to tell them apart",
                           "5 no SKU, and 2 items there are named “Rag”; give them SKUs to tell them apart"}
            << QStringList{} << true;
        // A SKU held by two items identifies neither of them. Both rows are refused and the
        // message names both items, so the user knows where to look.
        QTest::newRow("shared SKU: refused, items named")
            << "shared" << QByteArray() << QByteArray() << QByteArray("Shared Beta,SHARED-1,,,0,0,9.00,,,,\n")
            << QStringList{"4 SKU “SHARED-1” is shared by 2 items (“Shared Alpha”, “Shared Beta”); give each its own "
                           "SKU, then import again",
                           "5 SKU “SHARED-1” is shared by 2 items (“Shared Alpha”, “Shared Beta”); give each its own "
                           "SKU, then import again"}
            << QStringList{} << true;
        // The price is quoted so that its comma stays inside the cell. It is refused and not
        // guessed at, with the spelling 4.50 offered in the message.
        QTest::newRow("decimal comma price: refused")
            << "plain" << QByteArray("Plug,WP-8,grey,Bins,10,0,1.00,") << QByteArray("Plug,WP-8,grey,Bins,10,0,\"4,50\",")
            << QByteArray() << QStringList{"3 purchase price “4,50” has a decimal comma; write it as 4.50"}
            << QStringList{} << true;
        // Every text cell that begins with =, +, - or @ gets an apostrophe on export, and the
        // import takes it off again. If it stayed, the row would match no SKU and would show up as
        // a new item.
        QTest::newRow("formula cells: guarded, read back unchanged")
            << "formula" << QByteArray() << QByteArray()
            << QByteArray("\"'=HYPERLINK(\"\"http://x.example\"\")\",'+SUM(A1),'-10 AWG,,0,0,,,'@INJ,'-x; y,\n")
            << QStringList{} << QStringList{} << true;
        // Giving Lamp a variation while it holds 5 units itself is refused. Lamp's own row is
        // unaltered, so the whole file writes nothing.
        QTest::newRow("parent row with stock for new variations: refused")
            << "lamp" << QByteArray("Lamp,LMP,,,5,0,,,,,\n")
            << QByteArray("Lamp,LMP,,,5,0,,,,,\nLamp small,LMP-S,,,2,0,,,,,LMP\n") << QByteArray()
            << QStringList{"3 its parent “Lamp” holds 5 units of its own; move them into a variation on the parent's "
                           "page, or set the parent's quantity to 0 in this file"}
            << QStringList{} << true;
    }
    void importCases() {
        QFETCH(QString, fixture);
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(QByteArray, exportHas);
        QFETCH(QStringList, refused);
        QFETCH(QStringList, creates);
        QFETCH(bool, unchanged);
        test::guarded([&] {
            const QString bins = binsId();
            // The additions come before the export, so the exported file holds them.
            if (fixture == QLatin1String("nosku") || fixture == QLatin1String("twoRags")) {
                addItem(QStringLiteral("Rag"), std::nullopt, std::nullopt, 3, bins);
                if (fixture == QLatin1String("twoRags"))
                    addItem(QStringLiteral("Rag"), std::nullopt, std::nullopt, 3, bins);
            } else if (fixture == QLatin1String("shared")) {
                addItem(QStringLiteral("Shared Alpha"), QStringLiteral("SHARED-1"), 100);
                addItem(QStringLiteral("Shared Beta"), QStringLiteral("SHARED-1"), 900);
            } else if (fixture == QLatin1String("formula")) {
                // Built by hand, since addItem takes no description, source or tags, and each of
                // these has to begin with a character that needs the guard.
                NewItem n;
                n.organizationId = orgId;
                n.name = QStringLiteral("=HYPERLINK(\"http://x.example\")");
                n.sku = QStringLiteral("+SUM(A1)");
                n.description = QStringLiteral("-10 AWG");
                n.sourceOfPurchase = QStringLiteral("@INJ");
                n.tags = QStringList{QStringLiteral("-x"), QStringLiteral("y")};
                wait(ItemsRepository().createItem(n));
            } else if (fixture == QLatin1String("lamp")) {
                addItem(QStringLiteral("Lamp"), QStringLiteral("LMP"), std::nullopt, 5);
            }
            QByteArray bytes = exported();
            QVERIFY2(exportHas.isEmpty() || bytes.contains(exportHas), bytes.constData());
            if (!from.isEmpty()) {
                // A replacement that finds nothing would pass silently and the row would test an
                // unedited file, so the text has to be there first.
                QVERIFY2(bytes.contains(from), bytes.constData());
                bytes.replace(from, to);
            }
            // Taken after the additions and before the import, so it shows what the import alone
            // did.
            const QString before = snapshot();
            // The preview is confirmed even where nothing can be imported. The fake dialog says
            // yes regardless of the disabled button, and the inventory must stay as it was
            // nonetheless.
            importFile(bytes, true);
            const QVariantMap preview = request(kPreview);
            QStringList reasons;
            for (const QVariant& r : preview.value("refused").toList())
                reasons << QString::number(r.toMap().value("record").toInt()) + " " + r.toMap().value("reason").toString();
            QCOMPARE(reasons, refused);
            QCOMPARE(preview.value("creates").toStringList(), creates);
            QCOMPARE(preview.value("changes").toStringList(), QStringList{});
            // Holds for every case: the new item's opening stock is not a restock, and refused
            // rows are not planned.
            QCOMPARE(preview.value("restocks").toList().size(), 0);
            if (unchanged) {
                QCOMPARE(preview.value("canImport").toBool(), false);
                QCOMPARE(snapshot(), before);
            } else {
                QVERIFY(snapshot() != before);
            }
        });
    }

    // Checks the exported lines, sends them straight back as an import, and ends with a cancelled
    // template.
    void exportAndReimport() {
        test::guarded([&] {
            ui().files.savePath = QStringLiteral("/tmp/out.csv");
            ui().files.saved.clear();
            ui().notices.shown.clear();
            wait(exportInventoryCsv(&f->container(), false));
            QCOMPARE(ui().notices.texts(), QStringList{"Inventory CSV exported."});
            QCOMPARE(ui().files.saved.size(), 1);
            QCOMPARE(ui().files.saved.first().suggestedName, QStringLiteral("Main_Workshop_export.csv"));
            const QByteArray bytes = ui().files.saved.first().bytes;
            // A variation carries its parent's SKU in the last column, which is how the import
            // finds the parent again. Prices that were never set are left empty and not written as
            // 0.
            QVERIFY2(bytes.contains("Paint - Blue,PNT-BLU,,,5,0,,,,,PNT-INT\n"), bytes.constData());
            QVERIFY2(bytes.contains("Plug,WP-8,grey,Bins,10,0,1.00,,,x,\n"), bytes.constData());
            // The file as exported changes nothing.
            importFile(bytes, false);
            QCOMPARE(request(kPreview).value("canImport").toBool(), false);

            // A cancelled save says nothing.
            ui().files.savePath.reset();
            ui().files.saved.clear();
            ui().notices.shown.clear();
            // No save path is set, which the app sees as a cancelled dialog. True asks for the
            // template, so this ending is covered for it too: no notice, and no overlay left
            // behind.
            wait(exportInventoryCsv(&f->container(), true));
            QVERIFY(ui().notices.texts().isEmpty());
            QCOMPARE(ui().progress.depth, 0);
        });
    }
};

QTEST_MAIN(TstImportLive)
#include "tst_import_live.moc"
