// The stock sheet and long lists. Starts its own stack, loopback only.
//   bench_stock_sheet [runs=20]
// 1. Confirm to success through the sheet's state, in add and in correct mode (which reads the
//    item again first), against the bare adjust_item_quantity call.
// 2. "Load more" through the home screen's state up to 1 000 groups: the last page against the
//    first (pages are appended, so a late page should cost what an early one does).
#include "bench_app.h"
#include "bench_stack.h"

#include "core/preferences.h"
#include "core/state/container.h"
#include "core/supabase_client.h"
#include "data/items/home_catalog.h"
#include "features/items/home_screen.h"
#include "data/items/items_repository.h"
#include "data/orgs/org_provider.h"
#include "features/stock/adjust_quantity_sheet.h"
#include "wait.h"

#include <supa/client.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace corvane;

// Seeds one item and a folder of 1 000 items, then times the two parts in turn. The limits in the
// output are only printed: a ratio above them still ends with exit code 0, while a stack that
// doesn't start ends the run with 1.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
    bench::Stack stack;
    try {
        stack = bench::startStack();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    QTemporaryDir dir;
    setPreferencesFile(dir.filePath(QStringLiteral("prefs.ini")));
    supa::ClientOptions o;
    o.persistSession = false;
    initializeSupabase(QString::fromStdString(stack.url), QString::fromStdString(stack.anon), o);
    supa::Client& c = supabase();
    QString orgId;
    QString bigId;
    InventoryItem item;
    // The closure is a temporary that lives to the end of this statement. The coroutine uses its
    // captures after each suspension, so wait has to finish it within the same statement.
    test::wait([&]() -> QCoro::Task<> {
        const QString tag = QStringLiteral("stock");
        const QString name = QStringLiteral("Bench stock");
        orgId = co_await bench::newInventory(c, tag, name);
        NewItem screws;
        screws.organizationId = orgId;
        screws.name = QStringLiteral("Wood Screw");
        item = co_await ItemsRepository(&c).createItem(screws);
        const InventoryFolder big = co_await ItemsRepository(&c).createFolder(QStringLiteral("Big"), orgId);
        bigId = big.id();
        // Two inserts of 500 rows each. The numbers are padded to four digits, Item 0000 to Item
        // 0999, so sorting by name gives the numeric order.
        for (int start = 0; start < 1000; start += 500) {
            QJsonArray rows;
            for (int i = start; i < start + 500; ++i)
                rows.append(QJsonObject{{"organization_id", orgId},
                                        {"folder_id", bigId},
                                        {"name", QStringLiteral("Item %1").arg(i, 4, 10, QLatin1Char('0'))}});
            co_await c.from(QStringLiteral("items")).insert(rows).execute();
        }
    }());
    preferences().setString(QStringLiteral("selected_organization_id"), orgId);
    state::Container container;
    state::Container::setGlobal(&container);

    // 1. The sheet against the bare call.
    std::vector<double> bare, add, correct;
    // Rises by one per pass so that a correction changes something: pass 0 corrects to 100000, the
    // two adds of pass 1 bring that to 100002, and its correction then sets 100001.
    int count = 100000;
    for (int i = 0; i < runs + 2; ++i) {
        QElapsedTimer t;
        t.start();
        test::wait([&]() -> QCoro::Task<> {
            QJsonObject args;
            args.insert(QStringLiteral("p_item_id"), item.id());
            args.insert(QStringLiteral("p_delta"), 1);
            args.insert(QStringLiteral("p_client_request_id"), QUuid::createUuid().toString(QUuid::WithoutBraces));
            co_await c.rpc(QStringLiteral("adjust_item_quantity"), args).execute();
        }());
        const double b = t.nsecsElapsed() / 1e6;
        // Only runConfirm is inside the timer. The fresh sheet state, the item read and the field
        // setters stay outside, so the figure is the cost of confirming alone.
        const auto sheetRun = [&](AdjustMode mode, const QString& amount) {
            AdjustQuantitySheetState sheet(&container, nullptr);
            sheet.setItem(QVariantMap{{"id", item.id()}, {"name", item.name()},
                                      {"quantity", test::wait(ItemsRepository(&c).getItem(item.id())).quantity()},
                                      {"organizationId", orgId}});
            sheet.setModeValue(int(mode));
            sheet.setAmountText(amount);
            sheet.setNoteText(QStringLiteral("bench count"));
            QElapsedTimer s;
            s.start();
            // A failed confirm is reported on stderr, but its time still enters the samples.
            if (!test::wait(sheet.runConfirm()))
                std::fprintf(stderr, "confirm failed: %s\n", qPrintable(sheet.errorText()));
            return s.nsecsElapsed() / 1e6;
        };
        const double a = sheetRun(AdjustMode::Add, QStringLiteral("1"));
        const double k = sheetRun(AdjustMode::Correct, QString::number(count++));
        // The first two passes are warm-up and leave no samples, which is why the loop goes to
        // runs + 2.
        if (i >= 2) {
            bare.push_back(b);
            add.push_back(a);
            correct.push_back(k);
        }
    }
    const double base = bench::median(bare);
    std::printf("sheet confirm, add: %.2f ms, bare adjust_item_quantity %.2f ms, ratio %.2fx (limit 1.3x)\n",
                bench::median(add), base, bench::median(add) / base);
    std::printf("sheet confirm, correct (reads the item first): %.2f ms, ratio %.2fx (limit 2.3x)\n", bench::median(correct),
                bench::median(correct) / base);

    // 2. Load more through the screen's state: 50 groups a page, up to the folder's 1 000.
    {
        HomeScreenState home(&container, nullptr);
        container.notifier(catalogScopeProvider).set(CatalogScope::folder(bigId));
        const auto groups = [&] { return int(container.read(homeCatalogProvider).groups.size()); };
        // The first page comes with the change of scope and is not timed. At 50 groups a page, 19
        // of the 20 pages are left for the loop.
        QTest::qWaitFor([&] { return !container.read(homeCatalogProvider).loading && groups() > 0; }, 15000);
        std::vector<double> pages;
        while (groups() < 1000 && container.read(homeCatalogProvider).hasMore) {
            const int before = groups();
            QElapsedTimer t;
            t.start();
            QEventLoop loop;
            // rowsChanged may fire while a page is still loading, so the loop ends only once the
            // count has grown and loadingMore is off. With loop as the context object, the
            // connection goes when this iteration ends.
            QObject::connect(&home, &HomeScreenState::rowsChanged, &loop, [&] {
                if (groups() > before && !container.read(homeCatalogProvider).loadingMore)
                    loop.quit();
            });
            // Keeps a page that never arrives from blocking the run; such a page enters the
            // samples at about 15000 ms.
            QTimer::singleShot(15000, &loop, &QEventLoop::quit);
            home.loadMore();
            loop.exec();
            pages.push_back(t.nsecsElapsed() / 1e6);
        }
        if (pages.size() < 2)
            std::printf("load more: only %d groups, %d pages (hasMore %d)\n", groups(), int(pages.size()),
                        int(container.read(homeCatalogProvider).hasMore));
        if (pages.size() >= 2) {
            // Averages two pages at either end to damp noise: with 19 samples, indexes 0 and 1
            // against 17 and 18. With fewer than two samples the indexes would be out of range,
            // hence the check.
            const double first = (pages[0] + pages[1]) / 2, last = (pages[pages.size() - 1] + pages[pages.size() - 2]) / 2;
            std::printf("load more to %d groups: last pages %.2f ms, first pages %.2f ms, ratio %.2fx (limit 2x)\n",
                        groups(), last, first, last / first);
        }
    }
    // The global pointer refers to a local of main, so it is cleared before that container is
    // destroyed.
    state::Container::setGlobal(nullptr);
    resetSupabase();
    return 0;
}
