/*
 * Sets up a signed-in session on a real backend for a cart test and takes it down again. setUp
 * puts a FaultyTransport in front of the HTTP one, hands it to the sidebar fixture, creates the
 * extra data through the repositories and waits until memberships, open jobs and the cart have
 * loaded. Tests then act through cart() and c(), steer or count requests through transport, and
 * read results back with quantityOf, itemsIn and location. setUp has to run first, since c() goes
 * through fx, which is null until then.
 */
#pragma once
// The cart suites' local stack: the sidebar fixture's user with Alpha and Beta, a third
// inventory Gamma, stocked items in Alpha, an open job, and a transport that records, holds,
// fails or drops chosen requests.

#include "../sidebar/sidebar_fixture.h"
#include "fake_services.h"
#include "faulty_transport.h"
#include "core/router/router.h"
#include "data/cart/cart_provider.h"
#include "data/reports/receipts_repository.h"
#include "data/jobs/jobs_provider.h"
#include "data/stock/stock_repository.h"

#include <supa/transport.h>

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QTest>

#include <functional>

namespace corvane::test {

inline bool pathHas(const supa::Request& r, const char* fragment) {
    return r.path().contains(QLatin1String(fragment));
}

struct CartFixture {
    std::unique_ptr<FakeUiServices> fakes;
    std::shared_ptr<FaultyTransport> transport;
    std::unique_ptr<SidebarFixture> fx;
    QString gamma;
    InventoryItem bolt, hammer;
    Job job;
    // Held from the end of setUp until tearDown, which drops it before fx, the owner of the
    // container it listens in.
    state::Subscription jobsSub;

    state::Container& c() { return fx->c(); }
    CartNotifier& cart() { return c().notifier(cartProvider); }

    void setUp(const QHash<QString, QString>& env) {
        fakes = std::make_unique<FakeUiServices>();
        transport = std::make_shared<FaultyTransport>(std::make_shared<supa::HttpTransport>());
        fx = std::make_unique<SidebarFixture>();
        guarded([&] {
            fx->setUp(env, transport);
            gamma = wait(OrgRepository().createOrganization(QStringLiteral("Gamma"))).value(QStringLiteral("id")).toString();
            const ItemsRepository items;
            bolt = wait(items.createItem({.organizationId = fx->alpha, .name = QStringLiteral("Hex Bolt M6 x 30"),
                                          .sku = QStringLiteral("FAS-M6-30"), .priceCents = 125}));
            hammer = wait(items.createItem({.organizationId = fx->alpha, .name = QStringLiteral("Claw Hammer"),
                                            .sku = QStringLiteral("TOOL-HAM")}));
            // Tests calculate from these two figures: moving 5 bolts leaves 15, and 6 hammers are
            // more than the 4 on hand.
            wait(StockRepository().adjustQuantity(20, bolt.id()));
            wait(StockRepository().adjustQuantity(4, hammer.id()));
            job = wait(JobsRepository().createJob(fx->alpha, QStringLiteral("Job A"), std::nullopt, std::nullopt,
                                                  std::nullopt, std::nullopt, std::nullopt));
            // Gamma was created through a repository, so the membership list is made to load
            // again; the wait for three memberships below counts on it.
            c().invalidate(membershipsProvider);
        });
        // A failed check inside the lambda leaves only the lambda, so the failure is looked up
        // here before waiting on data that may not exist.
        if (QTest::currentTestFailed())
            return;
        fx->select(fx->alpha);
        jobsSub = c().listen(openJobsProvider, [](const auto&) {});
        QTRY_COMPARE_WITH_TIMEOUT(c().read(membershipsProvider).value().size(), 3, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(c().read(openJobsProvider).hasValue(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(c().read(cartProvider).hasCart() && !c().read(cartProvider).loading, 10000);
        // Somewhere other than home, so a move home shows.
        c().notifier(routerProvider).go(QStringLiteral("/cart"));
        QCOMPARE(location(), QStringLiteral("/cart"));
    }
    void tearDown() {
        // Gives work still under way time to end while the container and transport exist.
        QTest::qWait(200);
        jobsSub = {};
        fx.reset();
        fakes.reset();
        transport.reset();
    }
    int quantityOf(const QString& itemId) { return wait(ItemsRepository().getItem(itemId)).quantity(); }
    QList<InventoryItem> itemsIn(const QString& orgId) {
        ListItemsQuery q;
        q.organizationId = orgId;
        q.entireCatalog = true;
        q.limit = 100;
        return wait(ItemsRepository().listItems(q));
    }
    QString location() { return c().notifier(routerProvider).location(); }
};

}  // namespace corvane::test
