// Stock transfers. Starts its own stack, loopback only.
//   bench_transfer [runs=5]
// 1. A 200-line cart with a job: the cart screen's whole commit (commit, job materials in one
//    insert, cart reload) against the bare commit_transfer_cart call; the materials written
//    row by row are shown beside it.
// 2. 16 clients committing 20-line carts over the same items at once, half in the opposite
//    direction, against the same commits run one after the other (a deadlock costs 1 s).
// 3. A scan to "Added" through the shop station's state on an inventory of 5 000 items,
//    against the four bare calls it makes (exact-SKU read, add, draft, lines).
#include "bench_app.h"
#include "bench_stack.h"

#include "core/preferences.h"
#include "core/state/container.h"
#include "core/supabase_client.h"
#include "fake_services.h"
#include "data/cart/cart_provider.h"
#include "data/cart/cart_repository.h"
#include "features/cart/cart_screen.h"
#include "features/cart/shop_station_screen.h"
#include "data/cart/transfer_materials.h"
#include "data/items/items_repository.h"
#include "data/jobs/jobs_provider.h"
#include "data/members/members_repository.h"
#include "data/orgs/org_provider.h"
#include "data/stock/stock_repository.h"
#include "wait.h"

#include <supa/client.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <cstdio>
#include <memory>
#include <vector>

using namespace corvane;

namespace {

// Inserts `count` items named "{prefix} n" with SKU "{prefix}-n" (500 a request); their ids.
QCoro::Task<QStringList> insertItems(supa::Client& c, QString orgId, QString prefix, int count) {
    QStringList ids;
    for (int start = 0; start < count; start += 500) {
        QJsonArray rows;
        for (int i = start; i < std::min(count, start + 500); ++i)
            rows.append(QJsonObject{{"organization_id", orgId},
                                    {"name", QStringLiteral("%1 %2").arg(prefix).arg(i, 4, 10, QLatin1Char('0'))},
                                    {"sku", QStringLiteral("%1-%2").arg(prefix).arg(i)}});
        // Asking for id makes the insert return its rows. Ids are appended in reply order, and the
        // scan benchmark picks one by its position, so the order must follow that of the rows
        // sent.
        const QJsonValue made = co_await c.from(QStringLiteral("items")).insert(rows).select(QStringLiteral("id")).execute();
        for (const QJsonValue& r : made.toArray())
            ids << r.toObject().value(QStringLiteral("id")).toString();
    }
    co_return ids;
}

// Changes the quantity of the listed items by amount, one awaited call after another. Strings and
// lists are taken by value here and in the other coroutines because a reference to a caller's
// temporary could dangle after the first suspension.
QCoro::Task<> stock(supa::Client& c, QStringList ids, int amount) {
    for (const QString& id : ids)
        co_await StockRepository(&c).adjustQuantity(amount, id);
}

// Puts quantity of each listed item in the draft cart of the user signed in on the client. A
// commit uses the cart up, so callers refill it before the next one.
QCoro::Task<> fill(supa::Client& c, QString orgId, QStringList ids, int quantity) {
    for (const QString& id : ids)
        co_await CartRepository(&c).addItem(id, orgId, quantity);
}

// Signs a new user up on `client` and makes them admin of both inventories through invites.
QCoro::Task<> joinBoth(supa::Client& owner, supa::Client& client, QString email, QString shop, QString truck) {
    const QString password = QStringLiteral("Bench-load-pass-42!");
    const auto r = co_await client.auth().signUp(email, password);
    // Sign-up may answer without a session. Accepting the invites needs a signed-in client, so it
    // then signs in with the same password.
    if (!r.session)
        co_await client.auth().signInWithPassword(email, password);
    QStringList orgs;
    orgs << shop << truck;
    const QString role = QStringLiteral("admin");
    for (const QString& org : orgs) {
        const QJsonObject invite = co_await MembersRepository(&owner).createInvite(email, org, role);
        QJsonObject args;
        args.insert(QStringLiteral("p_token"), invite.value(QStringLiteral("token")));
        co_await client.rpc(QStringLiteral("accept_invite"), args).execute();
    }
}

// What a scan costs at the least: the exact-SKU read, the add, the draft and its lines.
QCoro::Task<> bareScan(supa::Client& c, QString shop, QString sku, QString itemId) {
    const QString table = QStringLiteral("items");
    // ilike ignores case, so cat-2500 finds the stored Cat-2500. The rows found are discarded:
    // itemId is passed in, and the read is there for its cost alone.
    co_await c.from(table)
        .select()
        .eq(QStringLiteral("organization_id"), shop)
        .isNull(QStringLiteral("deleted_at"))
        .isNull(QStringLiteral("parent_item_id"))
        .ilike(QStringLiteral("sku"), sku)
        .limit(30)
        .execute();
    co_await CartRepository(&c).addItem(itemId, shop, 1);
    co_await CartRepository(&c).loadDraft(shop);
}

// Keeps the client as a pointer for the life of the task, so the client must outlive the task. The
// reply describes what was moved, and movedLines turns it into material lines.
QCoro::Task<QJsonObject> commitAs(supa::Client* c, QString from, QString to) {
    co_return co_await CartRepository(c).commit(QStringLiteral("Bench"), from, to);
}

}  // namespace

// Seeds a shop and a truck inventory, then runs the three parts in order against the same stack.
// The limits are printed, not enforced, so a slow run also ends with exit code 0.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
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
    test::FakeUiServices fakes;

    QString shop, truck;
    QStringList cartItems;
    Job job;
    test::wait([&]() -> QCoro::Task<> {
        shop = co_await bench::newInventory(c, QStringLiteral("transfer"), QStringLiteral("Shop"));
        truck = (co_await OrgRepository(&c).createOrganization(QStringLiteral("Truck"))).value("id").toString();
        cartItems = co_await insertItems(c, shop, QStringLiteral("Part"), 200);
        // Each run commits one unit of each part twice, so 1000 units last for 500 runs.
        co_await stock(c, cartItems, 1000);
        job = co_await JobsRepository(&c).createJob(shop, QStringLiteral("Bench job"), std::nullopt, std::nullopt,
                                                    std::nullopt, std::nullopt, std::nullopt);
    }());
    preferences().setString(QStringLiteral("selected_organization_id"), shop);
    state::Container container;
    state::Container::setGlobal(&container);
    QTest::qWaitFor([&] { return container.read(membershipsProvider).hasValue(); }, 10000);
    // The callback does nothing. The subscription keeps a listener on the open jobs for the whole
    // run, and the wait after it has the list loaded before the cart screen chooses a job.
    state::Subscription jobsSub = container.listen(openJobsProvider, [](const auto&) {});
    QTest::qWaitFor([&] { return container.read(openJobsProvider).hasValue(); }, 10000);

    // 1. The whole commit flow against the bare call.
    {
        std::vector<double> bare, flow, rowByRow;
        for (int i = 0; i < runs; ++i) {
            test::wait(fill(c, shop, cartItems, 1));
            QElapsedTimer t;
            t.start();
            const QJsonObject result = test::wait(commitAs(&c, shop, truck));
            bare.push_back(t.nsecsElapsed() / 1e6);

            // The materials written row by row, for comparison.
            const QList<TransferMaterial> moved = movedLines(result);
            t.restart();
            // Waits for one insert before starting the next, so 200 lines cost at least 200 round
            // trips against the single insert of the cart screen.
            for (const TransferMaterial& line : moved)
                test::wait(JobsRepository(&c).addInventoryMaterial(line.itemId, line.itemName, line.itemSku, job.id(),
                                                                   QStringLiteral("Stock transfer → Truck"), shop,
                                                                   line.quantity));
            rowByRow.push_back(t.nsecsElapsed() / 1e6);

            test::wait(fill(c, shop, cartItems, 1));
            // fill wrote through the repository and not through the provider, so the provider has
            // to reload before the screen can see the 200 lines.
            test::wait(container.notifier(cartProvider).refresh());
            CartScreenState screen(&container, nullptr);
            test::wait(screen.loadFolders(truck, true));
            screen.chooseJob(job.id());
            // commitFlow asks for confirmation, and the fake dialog takes its answer from this
            // queue. It has to be filled before the call, once per run.
            fakes.dialogs.answers.enqueue(true);
            t.restart();
            test::wait(screen.commitFlow());
            flow.push_back(t.nsecsElapsed() / 1e6);
            if (!screen.message().isEmpty())
                std::fprintf(stderr, "commit failed: %s\n", qPrintable(screen.message()));
        }
        const double base = bench::median(bare);
        std::printf("200-line commit with a job: flow %.1f ms, bare commit_transfer_cart %.1f ms, ratio %.2fx (limit 2x)\n",
                    bench::median(flow), base, bench::median(flow) / base);
        // The bare commit is added to the row time so that both figures cover a whole transfer: 50
        // ms for the commit and 450 ms for the rows would print 10.00x.
        std::printf("  for comparison, materials row by row: %.1f ms (commit + rows %.2fx)\n", bench::median(rowByRow),
                    (base + bench::median(rowByRow)) / base);
    }

    // 2. 16 clients at once against the same commits in sequence.
    {
        const int clients = 16;
        QStringList shopIds, truckIds;
        std::vector<std::unique_ptr<supa::Client>> users;
        shopIds = test::wait(insertItems(c, shop, QStringLiteral("Load"), 20));
        truckIds = test::wait(insertItems(c, truck, QStringLiteral("Load"), 20));
        // A run takes 16 units of an item out of its inventory, 8 clients times 2 commits, so
        // 100000 units last for 6250 runs even if nothing came back the other way.
        test::wait(stock(c, shopIds, 100000));
        test::wait(stock(c, truckIds, 100000));
        for (int u = 0; u < clients; ++u) {
            supa::ClientOptions uo;
            uo.persistSession = false;
            // A client of its own gives the user a separate session and cart. The vector owns the
            // clients, and commitAs borrows the raw pointer, so they have to stay there until the
            // tasks are done.
            auto client = std::make_unique<supa::Client>(QUrl(QString::fromStdString(stack.url)),
                                                         QString::fromStdString(stack.anon), uo);
            const QString email = QStringLiteral("bench-load-%1-%2@example.com")
                                      .arg(u)
                                      .arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
            test::wait(joinBoth(c, *client, email, shop, truck));
            users.push_back(std::move(client));
        }
        // Even clients fill from the shop and odd ones from the truck, eight each way. The two
        // commit loops repeat the same test, and all three must agree, or a client would commit
        // from an inventory for which it filled no cart.
        const auto fillAll = [&] {
            for (int u = 0; u < clients; ++u) {
                const bool outward = u % 2 == 0;
                test::wait(fill(*users[u], outward ? shop : truck, outward ? shopIds : truckIds, 1));
            }
        };
        std::vector<double> together, sequence;
        int failures = 0;
        for (int i = 0; i < runs; ++i) {
            fillAll();
            QElapsedTimer t;
            t.start();
            // A QCoro task starts running when its coroutine is called, so all 16 commits are
            // under way before the first wait. With a lazy task type this would be a second
            // sequential run.
            std::vector<QCoro::Task<QJsonObject>> tasks;
            for (int u = 0; u < clients; ++u) {
                const bool outward = u % 2 == 0;
                tasks.push_back(commitAs(users[u].get(), outward ? shop : truck, outward ? truck : shop));
            }
            // Waiting in order still measures until the slowest commit is done. The catch is per
            // task, so a failure is counted and the rest are still awaited.
            for (auto& task : tasks) {
                try {
                    test::wait(std::move(task));
                } catch (const std::exception& e) {
                    ++failures;
                    std::fprintf(stderr, "concurrent commit failed: %s\n", e.what());
                }
            }
            together.push_back(t.nsecsElapsed() / 1e6);

            fillAll();
            t.restart();
            // The wait inside the loop ends one commit before the next starts, so no two of them
            // compete for the same rows; this is the baseline.
            for (int u = 0; u < clients; ++u) {
                const bool outward = u % 2 == 0;
                test::wait(commitAs(users[u].get(), outward ? shop : truck, outward ? truck : shop));
            }
            sequence.push_back(t.nsecsElapsed() / 1e6);
        }
        std::printf("16 x 20-line commits at once: %.1f ms, in sequence %.1f ms, ratio %.2fx (limit 1.5x), %d failed\n",
                    bench::median(together), bench::median(sequence),
                    bench::median(together) / bench::median(sequence), failures);
    }

    // 3. A scan to "Added" on 5 000 items against the four bare calls.
    {
        QString scanned;
        scanned = test::wait(insertItems(c, shop, QStringLiteral("Cat"), 5000)).value(2500);
        test::wait(stock(c, QStringList() << scanned, 100000));
        const QString sku = QStringLiteral("cat-2500");  // another case than stored
        std::vector<double> bare, scan;
        for (int i = 0; i < runs * 4; ++i) {
            QElapsedTimer t;
            t.start();
            test::wait(bareScan(c, shop, sku, scanned));
            bare.push_back(t.nsecsElapsed() / 1e6);

            // A new station state per pass, built outside the timer, so the message checked after
            // the scan can't be left over from an earlier one.
            ShopStationScreenState station(&container, nullptr);
            t.restart();
            test::wait(station.handleCode(sku));
            scan.push_back(t.nsecsElapsed() / 1e6);
            if (!station.message().startsWith(QStringLiteral("Added")))
                std::fprintf(stderr, "scan: %s\n", qPrintable(station.message()));
        }
        std::printf("scan to \"Added\" on 5 000 items: %.2f ms, four bare calls %.2f ms, ratio %.2fx (limit 2x)\n",
                    bench::median(scan), bench::median(bare), bench::median(scan) / bench::median(bare));
    }

    // Teardown goes from the listener to the global container, then the client, and stops the
    // server last, so it outlasts the client that talks to it.
    jobsSub = {};
    state::Container::setGlobal(nullptr);
    resetSupabase();
    bench::stopStack();
    return 0;
}
