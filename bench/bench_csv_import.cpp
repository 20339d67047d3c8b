// The inventory CSV import and the inventory PDF's data gathering, against their limits.
//   bench_csv_import [rows=10000] [runs=3]
// Import: a fresh inventory takes `rows` rows (a tenth of them variations, 100 leaf folders
// three deep, every row stocked) from CSV text through the application's import (parse,
// checks, the one import call; no preview), against the same folders, items and opening
// events inserted with one SQL batch through libpq (the same triggers fire). Also printed:
// the preview (dry run) of the same file and a re-import with a tenth of the quantities
// changed, each against that same batch. PDF: gathering the items of a 5 000-item inventory
// through the application against two bare REST reads of the same rows.
#include "bench_app.h"
#include "bench_stack.h"

#include "core/supabase_client.h"
#include "data/reports/inventory_data.h"
#include "data/reports/inventory_import_export.h"
#include "wait.h"

#include <libpq-fe.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QUuid>

#include <cstdio>
#include <stdexcept>
#include <vector>

using namespace corvane;

namespace {

// For i from 0 to 99 this yields 100 different leaves: 4 areas, 5 bays in each and 5 shelves in
// each bay. For example 37 gives "Area 1 > Bay 2 > Shelf 2". Callers reduce their row number
// modulo 100 first; batchSql repeats the same arithmetic, so both must change together.
QString folderPath(int i) {
    return QStringLiteral("Area %1 > Bay %2 > Shelf %3").arg(i / 25).arg((i / 5) % 5).arg(i % 5);
}

// Variation v belongs to top-level item v / 2, so the first (variations + 1) / 2 items are
// parents; their stock is in their variations, never on themselves.
bool isParent(int item, int variations) { return item < (variations + 1) / 2; }

// The CSV: top-level items first, then variations of the first parents; `bump` changes the
// quantity of every tenth row that holds stock.
QString csvText(int rows, bool bump) {
    // With 10000 rows there are 1000 variations and 9000 top-level items, of which items 0 to 499
    // are parents.
    const int variations = rows / 10;
    const int top = rows - variations;
    QString out = QStringLiteral(
        "name,sku,description,folder,quantity,min_quantity,purchase_price,cost,source,tags,parent_sku\n");
    for (int i = 0; i < top; ++i) {
        // Parents stay at 0 whatever `bump` says, and variations are not bumped. Item 510 has 11,
        // or 18 when bumped; with 10000 rows, 850 rows change (510 is one of them, 490 is a parent
        // and is not).
        const int qty = isParent(i, variations) ? 0 : 1 + i % 50 + (bump && i % 10 == 0 ? 7 : 0);
        out += QStringLiteral("Item %1,SKU-%1,Row %1,%2,%3,2,4.50,2.00,Supplier Co,cable; stock,\n")
                   .arg(i)
                   .arg(folderPath(i % 100))
                   .arg(qty);
    }
    // Parents are named by SKU, two variations to each: v = 6 and v = 7 both point at SKU-3. An
    // odd count leaves the last parent with one variation.
    for (int v = 0; v < variations; ++v) {
        out += QStringLiteral("Variation %1,VAR-%1,,%2,%3,1,1.25,,,,SKU-%4\n")
                   .arg(v)
                   .arg(folderPath(v % 100))
                   .arg(1 + v % 9)
                   .arg(v / 2);
    }
    return out;
}

// Doubles single quotes so that a name holding one cannot end its SQL literal early.
QString quoted(const QString& s) {
    QString q = s;
    q.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

// The same inventory as one SQL batch: folders, items with their quantities, one opening
// event per stocked item.
std::string batchSql(const QString& orgId, const QString& userId, int rows) {
    // The split, quantities and prices here have to mirror csvText, or the batch would no longer
    // be the same work as the import. Prices are in cents: 4.50 in the CSV is 450 here.
    const int variations = rows / 10;
    const int top = rows - variations;
    QStringList folders;
    QHash<QString, QString> folderIds;
    for (int i = 0; i < 100; ++i) {
        const QStringList parts{QStringLiteral("Area %1").arg(i / 25), QStringLiteral("Bay %1").arg((i / 5) % 5),
                                QStringLiteral("Shelf %1").arg(i % 5)};
        QString parent;
        // Folders are keyed by their full path because names repeat: every area has a "Bay 0", and
        // keying by name alone would merge them.
        QString key;
        for (const QString& part : parts) {
            key += QLatin1Char('/') + part;
            if (!folderIds.contains(key)) {
                // Ids are made here rather than by the database, so children and items can refer
                // to a folder without reading anything back.
                const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
                folderIds.insert(key, id);
                folders << QStringLiteral("(%1,%2,%3,%4)")
                               .arg(quoted(id), quoted(orgId), quoted(part),
                                    parent.isEmpty() ? QStringLiteral("null") : quoted(parent));
            }
            // The folder just found or added becomes the parent of the next part; the list
            // therefore holds each parent ahead of its children.
            parent = folderIds.value(key);
        }
    }
    const auto leaf = [&](int i) {
        // The key must be spelled exactly as the loop above builds it, leading slash included; a
        // key that is not in the hash would give an empty id.
        return folderIds.value(QStringLiteral("/Area %1/Bay %2/Shelf %3").arg(i / 25).arg((i / 5) % 5).arg(i % 5));
    };
    QStringList items;
    QStringList events;
    QStringList ids;
    for (int i = 0; i < top; ++i) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        ids << id;
        const int qty = isParent(i, variations) ? 0 : 1 + i % 50;
        // The first arg call fills %1 to %3 in one pass, then each following call fills the lowest
        // marker left, so the order of the calls is the order of the columns. %4 occurs twice and
        // takes the same number in both places.
        items << QStringLiteral("(%1,%2,%3,'SKU-%4','Row %4',%5,%6,2,450,200,'Supplier Co','[\"cable\",\"stock\"]',null,%7)")
                     .arg(quoted(id), quoted(orgId), quoted(QStringLiteral("Item %1").arg(i)))
                     .arg(i)
                     .arg(quoted(leaf(i % 100)))
                     .arg(qty)
                     .arg(quoted(userId));
        // Parents hold nothing and get no opening event. For the others the event goes from 0 to
        // qty, so delta and quantity_after are the same value.
        if (qty > 0)
            events << QStringLiteral("(%1,%2,%3,%4,0,%4,'csv_import_opening')").arg(quoted(orgId), quoted(id), quoted(userId)).arg(qty);
    }
    for (int v = 0; v < variations; ++v) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Between 1 and 9, so each variation is stocked and its event needs no check.
        const int qty = 1 + v % 9;
        items << QStringLiteral("(%1,%2,%3,'VAR-%4',null,%5,%6,1,125,null,null,'[]',%7,%8)")
                     .arg(quoted(id), quoted(orgId), quoted(QStringLiteral("Variation %1").arg(v)))
                     .arg(v)
                     .arg(quoted(leaf(v % 100)))
                     .arg(qty)
                     .arg(quoted(ids.at(v / 2)), quoted(userId));
        events << QStringLiteral("(%1,%2,%3,%4,0,%4,'csv_import_opening')").arg(quoted(orgId), quoted(id), quoted(userId)).arg(qty);
    }
    // One transaction in dependency order: items refer to folders, and events refer to items. An
    // empty list would leave "values" with nothing after it, which is a syntax error, so there
    // must be at least one row.
    const QString sql =
        QStringLiteral("begin;\n"
                       "insert into public.folders (id, organization_id, name, parent_folder_id) values %1;\n"
                       "insert into public.items (id, organization_id, name, sku, description, folder_id, quantity,"
                       " min_quantity, price_cents, cost_cents, source_of_purchase, tags, parent_item_id, created_by)"
                       " values %2;\n"
                       "insert into public.quantity_events (organization_id, item_id, user_id, delta, quantity_before,"
                       " quantity_after, note) values %3;\n"
                       "commit;\n")
            .arg(folders.join(QLatin1Char(',')), items.join(QLatin1Char(',')), events.join(QLatin1Char(',')));
    return sql.toStdString();
}

double msSince(const QElapsedTimer& t) {
    // Nanoseconds keep the fraction that whole milliseconds would lose.
    return double(t.nsecsElapsed()) / 1e6;
}

// The strings are taken by value so that they live in the coroutine's own frame across
// suspensions. Parsing happens inside, so the measured time includes it.
QCoro::Task<ImportSummary> appImport(QString orgId, QString text, bool dryRun) {
    const ParsedInventoryCsv parsed = InventoryCsv::parseWithColumns(text);
    const QJsonArray rows = importRowsJson(parsed);
    const QStringList columns = parsed.columns;
    // Made anew on each call, so the preview, the import and the re-import each carry their own
    // request id.
    const QString requestId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    co_return co_await importInventoryRows(orgId, rows, columns, requestId, dryRun);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;

    bench::Stack stack;
    try {
        stack = bench::startStack();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    int rc = 0;
    // Declared outside the try block so the cleanup at the end can close it after a failure too.
    PGconn* db = nullptr;
    try {
        supa::ClientOptions o;
        o.persistSession = false;
        initializeSupabase(QString::fromStdString(stack.url), QString::fromStdString(stack.anon), o);
        supa::Client& client = supabase();
        // Has to come before the session is read below: the client is new and keeps no session
        // from an earlier start.
        const QString firstOrg = test::wait(bench::newInventory(client, QStringLiteral("csv"), QStringLiteral("Bench")));
        Q_UNUSED(firstOrg);
        const QString userId = client.auth().currentSession()->user.id;
        // libpq hands back a connection object even when connecting fails, and it still has to be
        // released with PQfinish.
        db = PQconnectdb(stack.databaseUrl.c_str());
        if (PQstatus(db) != CONNECTION_OK)
            throw std::runtime_error(PQerrorMessage(db));
        // The batch and the import each get an empty organization in every run, so the repeated
        // SKUs do not meet earlier rows. Creating it stays outside the timed parts.
        const auto newOrg = [&]() {
            return test::wait(OrgRepository(&client).createOrganization(QStringLiteral("Bench import")))
                .value(QStringLiteral("id"))
                .toString();
        };
        const QString text = csvText(rows, false);
        const QString changed = csvText(rows, true);

        std::vector<double> base, import, preview, reimport;
        for (int run = 0; run < runs; ++run) {
            const QString baseOrg = newOrg();
            const std::string sql = batchSql(baseOrg, userId, rows);
            QElapsedTimer t;
            t.start();
            // PQexec runs the whole string and returns the last result, or the error at which it
            // stopped, so one status check covers all the statements.
            PGresult* r = PQexec(db, sql.c_str());
            const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
            // Copied before PQclear, which frees the message along with the result.
            const std::string err = PQresultErrorMessage(r);
            PQclear(r);
            if (!ok)
                throw std::runtime_error("batch failed: " + err);
            base.push_back(msSince(t));

            const QString orgId = newOrg();
            t.restart();
            // The dry run goes first, while the organization is still empty, so its count can be
            // compared with the real import below.
            const ImportSummary plan = test::wait(appImport(orgId, text, true));
            preview.push_back(msSince(t));
            t.restart();
            const ImportSummary done = test::wait(appImport(orgId, text, false));
            import.push_back(msSince(t));
            // 124 is 4 areas + 20 bays + 100 shelves. All the shelves are used only from 111 rows
            // up (100 top-level items), so a smaller `rows` ends here.
            if (done.created != rows || done.created != plan.created || done.foldersCreated != 124)
                throw std::runtime_error("the import did not create every row");
            t.restart();
            // Same organization and same SKUs as the import just made, so this run meets existing
            // items.
            const ImportSummary again = test::wait(appImport(orgId, changed, false));
            reimport.push_back(msSince(t));
            if (again.adjusted < 1)
                throw std::runtime_error("the re-import did not book a tenth of the rows");
        }
        const double b = bench::median(base);
        std::printf("CSV import of %d rows (%d variations, 124 folders), median of %d runs\n", rows, rows / 10, runs);
        std::printf("  %-34s %9.1f ms  (limit)\n", "libpq batch, same rows and events", b);
        std::printf("  %-34s %9.1f ms  ratio %5.2fx  (target <= 3x)\n", "app import, no preview", bench::median(import),
                    bench::median(import) / b);
        std::printf("  %-34s %9.1f ms  ratio %5.2fx\n", "preview (dry run)", bench::median(preview),
                    bench::median(preview) / b);
        std::printf("  %-34s %9.1f ms  ratio %5.2fx\n", "re-import, 10 % changed", bench::median(reimport),
                    bench::median(reimport) / b);

        // The PDF's data: 5 000 items (a tenth variations) read through the app and bare.
        const QString pdfOrg = newOrg();
        test::wait(appImport(pdfOrg, csvText(5000, false), false));
        std::vector<double> bare, gathered;
        for (int run = 0; run < 3 + 10; ++run) {
            QElapsedTimer t;
            t.start();
            // The closure is a temporary that lives until the end of this statement; the coroutine
            // uses its captures, so it has to be waited for within the same statement.
            test::wait([&]() -> QCoro::Task<> {
                co_await client.from(QStringLiteral("items")).select().eq(QStringLiteral("organization_id"), pdfOrg)
                    .isNull(QStringLiteral("deleted_at")).isNull(QStringLiteral("parent_item_id")).execute();
                co_await client.from(QStringLiteral("items")).select().eq(QStringLiteral("organization_id"), pdfOrg)
                    .isNull(QStringLiteral("deleted_at")).notNull(QStringLiteral("parent_item_id")).execute();
            }());
            const double bareMs = msSince(t);
            t.restart();
            const QList<InventoryItem> items = test::wait(loadInventoryItems(pdfOrg, nullptr));
            const double appMs = msSince(t);
            // 4500 top-level items plus 500 variations; a partial read must not count as a fast
            // one.
            if (items.size() != 5000)
                throw std::runtime_error("the app did not gather 5 000 items");
            if (run >= 3) {
                bare.push_back(bareMs);
                gathered.push_back(appMs);
            }
        }
        std::printf("Inventory PDF data of 5000 items, median of 10 runs\n");
        std::printf("  %-34s %9.1f ms  (limit)\n", "two bare REST reads", bench::median(bare));
        std::printf("  %-34s %9.1f ms  ratio %5.2fx  (target <= 2x)\n", "app gathering (paged)",
                    bench::median(gathered), bench::median(gathered) / bench::median(bare));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench failed: %s\n", e.what());
        rc = 1;
    }
    if (db)
        PQfinish(db);
    // Reached after success and failure alike. The connection and the client are let go before the
    // stack they talk to is stopped.
    resetSupabase();
    bench::stopStack();
    return rc;
}
