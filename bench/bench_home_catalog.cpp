// Home catalog load and search through the application's repository, against the bare REST
// query that returns the same rows. Starts its own stack, loopback only.
//   bench_home_catalog [items=5000] [variations=200] [runs=30]
// The inventory holds `items` top-level items (all loose, as the home overview lists them)
// and `variations` variations, two per parent, parents spread evenly over the names. Each
// figure is the median (and 90th percentile) of `runs` round trips after three warm-ups;
// the app and bare calls alternate so that drift hits both alike.
#include "bench_app.h"
#include "bench_stack.h"

#include "data/items/home_catalog.h"
#include "data/items/items_repository.h"
#include "data/orgs/org_provider.h"
#include "wait.h"

#include <supa/client.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

using namespace corvane;

namespace {

struct Stats {
    double median = 0, p90 = 0;
};

// Takes a copy because it sorts. With 30 samples the median is element 15 (the upper of the middle
// two) and the 90th percentile element 27. At least one sample is required: an empty list has no
// element to read.
Stats statsOf(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 9 / 10)]};
}

// Padding to five digits makes name order equal number order up to 99999; unpadded, "Item 10"
// would sort before "Item 9".
QString itemName(int i) { return QStringLiteral("Item %1").arg(i, 5, 10, QLatin1Char('0')); }

QCoro::Task<QString> seed(supa::Client& c, int items, int variations) {
    const QString tag = QStringLiteral("catalog");
    const QString name = QStringLiteral("Bench catalog");
    const QString orgId = co_await bench::newInventory(c, tag, name);

    // The defaults give 100 parents and a stride of 50, so items 49, 99 and so on up to 4999
    // become parents. The lower bound of 1 keeps both divisions valid when few or no variations
    // are asked for.
    const int parents = std::max(1, variations / 2);
    const int stride = std::max(1, items / parents);
    QStringList parentIds;
    // Inserts go in chunks of 500, which bounds the size of each request; the last chunk may be
    // shorter.
    for (int start = 0; start < items; start += 500) {
        QJsonArray rows;
        for (int i = start; i < std::min(items, start + 500); ++i)
            rows.append(QJsonObject{{"organization_id", orgId},
                                    {"name", itemName(i)},
                                    {"sku", QStringLiteral("SKU-%1").arg(i, 5, 10, QLatin1Char('0'))},
                                    {"min_quantity", i % 7}});
        const QJsonValue inserted =
            co_await c.from(QStringLiteral("items")).insert(rows).select(QStringLiteral("id,name")).execute();
        for (const QJsonValue& row : inserted.toArray()) {
            // The number is read back from the name ("Item 00049" gives 49), so nothing depends on
            // the order in which the reply lists the rows.
            const int index = row.toObject().value("name").toString().mid(5).toInt();
            // Rounding the stride down can offer too many candidates: 100 items and 30 parents
            // give stride 3 and 33 candidates, of which the first 30 are taken.
            if (index % stride == stride - 1 && parentIds.size() < parents)
                parentIds << row.toObject().value("id").toString();
        }
    }
    QJsonArray rows;
    for (int v = 0; v < variations; ++v)
        rows.append(QJsonObject{{"organization_id", orgId},
                                {"name", QStringLiteral("Variation %1").arg(v)},
                                {"parent_item_id", parentIds[v % parentIds.size()]}});
    co_await c.from(QStringLiteral("items")).insert(rows).execute();
    co_return orgId;
}

// Blocks until the coroutine has finished, so the figure covers the whole round trip. `body` must
// stay alive until then, as the coroutine uses the captures it holds.
double timeIt(const std::function<QCoro::Task<>()>& body) {
    QElapsedTimer t;
    t.start();
    test::wait(body());
    return t.nsecsElapsed() / 1e6;
}

// A null `base` marks the row as the limit itself; otherwise the ratio compares medians only, not
// the 90th percentiles.
void report(const char* label, const Stats& s, const Stats* base) {
    if (base)
        std::printf("  %-38s median %7.2f ms  p90 %7.2f ms  ratio %5.2fx\n", label, s.median, s.p90, s.median / base->median);
    else
        std::printf("  %-38s median %7.2f ms  p90 %7.2f ms  (limit)\n", label, s.median, s.p90);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int items = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int variations = argc > 2 ? std::atoi(argv[2]) : 200;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 30;

    bench::Stack stack;
    try {
        stack = bench::startStack();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    int rc = 0;
    try {
        supa::ClientOptions o;
        o.persistSession = false;
        // Lives inside the try block, so it is destroyed before the stack is stopped, also when an
        // exception is thrown.
        supa::Client client(QUrl(QString::fromStdString(stack.url)), QString::fromStdString(stack.anon), o);
        QString orgId;
        test::wait([&]() -> QCoro::Task<> { orgId = co_await seed(client, items, variations); }());
        ItemsRepository repo(&client);
        // Matches the names Item 01200 to Item 01299, 100 rows in a full inventory, so a page of
        // 50 is filled. With 1200 items or fewer nothing matches and the search case throws.
        const QString term = QStringLiteral("Item 012");

        // The home overview's first page: loose top-level items, names Z to A, 50 rows.
        auto barePage = [&]() -> QCoro::Task<> {
            // The range includes both ends, so 0 to 49 is 50 rows.
            co_await client.from(QStringLiteral("items"))
                .select()
                .eq(QStringLiteral("organization_id"), orgId)
                .isNull(QStringLiteral("deleted_at"))
                .isNull(QStringLiteral("parent_item_id"))
                .isNull(QStringLiteral("folder_id"))
                .order(QStringLiteral("name"), supa::Order::Descending, supa::Nulls::Last)
                .range(0, 49)
                .execute();
        };
        // The same rows straight from the catalog procedure the repository calls first.
        auto rpcCall = [&](std::optional<QString> search, bool unfiled) -> QCoro::Task<> {
            // Shared by the page and the search case: the page passes no search and only unfiled
            // items, the search passes the term and looks in all folders.
            const QJsonObject args{{"p_org_id", orgId},
                                   {"p_folder_id", QJsonValue(QJsonValue::Null)},
                                   {"p_unfiled_only", unfiled},
                                   {"p_search", search ? QJsonValue(*search) : QJsonValue(QJsonValue::Null)},
                                   {"p_low_stock_only", false},
                                   {"p_offset", 0},
                                   {"p_limit", 50}};
            co_await client.rpc(QStringLiteral("list_catalog_items"), args).execute();
        };
        auto rpcPage = [&]() -> QCoro::Task<> { co_await rpcCall(std::nullopt, true); };
        // The page with its variations, as the home list asks for it.
        auto rpcGroups = [&]() -> QCoro::Task<> {
            // Only three arguments are sent, so the procedure's own defaults decide the rest.
            QJsonObject args;
            args.insert(QStringLiteral("p_org_id"), orgId);
            args.insert(QStringLiteral("p_unfiled_only"), true);
            args.insert(QStringLiteral("p_limit"), 50);
            co_await client.rpc(QStringLiteral("list_catalog_groups"), args).execute();
        };
        auto rpcSearch = [&]() -> QCoro::Task<> { co_await rpcCall(term, false); };
        auto appPage = [&]() -> QCoro::Task<> {
            ListItemsQuery q;
            q.organizationId = orgId;
            q.unfiledOnly = true;
            const auto page = co_await repo.listItems(q);
            // The query sets no limit, so this also holds the repository's default page size to
            // 50. A short page would make the comparison with the 50-row baselines meaningless.
            if (page.size() != 50)
                throw std::runtime_error("first page did not hold 50 items");
        };
        int variationsOnPage = 0;
        auto appGroups = [&]() -> QCoro::Task<> {
            ListItemsQuery q;
            q.organizationId = orgId;
            q.unfiledOnly = true;
            auto page = co_await repo.listItemsWithVariations(q);
            const auto groups = co_await groupListed(repo, std::move(page));
            // Reset on each call because the case runs many times; otherwise the count printed at
            // the end would be the sum over all runs.
            variationsOnPage = 0;
            for (const auto& g : groups)
                variationsOnPage += int(g.variations().size());
        };
        auto bareSearch = [&]() -> QCoro::Task<> {
            // The term is escaped before the stars are added, so only those two act as wildcards
            // and the term may stand anywhere in the name or SKU.
            const QString pattern = QLatin1Char('*') + supa::Filter::escapeLike(term) + QLatin1Char('*');
            // Built as a local: g++ 12 mishandles braced temporaries inside co_await.
            auto query = client.from(QStringLiteral("items"))
                             .select()
                             .eq(QStringLiteral("organization_id"), orgId)
                             .isNull(QStringLiteral("deleted_at"))
                             .isNull(QStringLiteral("parent_item_id"));
            // The value of this chain is dropped and `query` itself is executed afterwards, so the
            // calls must act on that object in place.
            query.or_({supa::Filter::ilike(QStringLiteral("name"), pattern),
                       supa::Filter::ilike(QStringLiteral("sku"), pattern)})
                .order(QStringLiteral("name"), supa::Order::Descending, supa::Nulls::Last)
                .range(0, 49);
            co_await query.execute();
        };
        auto appSearch = [&]() -> QCoro::Task<> {
            ListItemsQuery q;
            q.organizationId = orgId;
            q.search = term;
            const auto page = co_await repo.listItems(q);
            // Unlike the page case this asks only for some result, so an empty answer cannot pass
            // as a quick one.
            if (page.isEmpty())
                throw std::runtime_error("search found nothing");
        };

        // The reports below pick results by position (0 is the bare page, 5 the procedure's page,
        // 7 the groups), so a new case belongs at the end, or the indexes must be changed too.
        const std::vector<std::pair<const char*, std::function<QCoro::Task<>()>>> cases{
            {"bare", barePage},          {"page", appPage},     {"groups", appGroups},  {"bareSearch", bareSearch},
            {"search", appSearch},       {"rpcPage", rpcPage},  {"rpcSearch", rpcSearch}, {"rpcGroups", rpcGroups}};
        std::vector<std::vector<double>> samples(cases.size());
        for (int i = 0; i < runs + 3; ++i)
            for (std::size_t k = 0; k < cases.size(); ++k) {
                // Warm-up rounds run and are checked like the others; only their times are
                // dropped. An exception from a case ends the whole benchmark.
                const double ms = timeIt(cases[k].second);
                if (i >= 3)
                    samples[k].push_back(ms);
            }
        // Keeps the order of `cases`, one entry for each. `runs` must be at least 1, as statsOf
        // cannot take an empty list.
        std::vector<Stats> s;
        for (auto& v : samples)
            s.push_back(statsOf(v));

        std::printf("home catalog: %d items, %d variations, %d runs each\n", items, variations, runs);
        std::printf("first page (50 loose items, names Z to A; %d variations on it)\n", variationsOnPage);
        std::printf(" against the bare table query:\n");
        report("bare REST GET /rest/v1/items", s[0], nullptr);
        report("ItemsRepository.listItems", s[1], &s[0]);
        report("page with variations (home page)", s[2], &s[0]);
        std::printf(" against the bare procedure call:\n");
        report("bare REST POST rpc/list_catalog_items", s[5], nullptr);
        // The same measurements as above, now set against the procedure: this ratio leaves out the
        // difference between the table query and the procedure and shows what the repository adds.
        report("ItemsRepository.listItems", s[1], &s[5]);
        report("page with variations (home page)", s[2], &s[5]);
        std::printf(" against the bare group procedure call (the same page and variations):\n");
        report("bare REST POST rpc/list_catalog_groups", s[7], nullptr);
        report("page with variations (home page)", s[2], &s[7]);
        std::printf("search \"%s\" (first 50 matches)\n", qPrintable(term));
        std::printf(" against the bare table query:\n");
        report("bare REST GET items?or=(name,sku)", s[3], nullptr);
        report("ItemsRepository.listItems(search)", s[4], &s[3]);
        std::printf(" against the bare procedure call:\n");
        report("bare REST POST rpc/list_catalog_items", s[6], nullptr);
        report("ItemsRepository.listItems(search)", s[4], &s[6]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench failed: %s\n", e.what());
        rc = 1;
    }
    // Runs after a failure as well, so the stack is not left running when the exit code is 1.
    bench::stopStack();
    return rc;
}
