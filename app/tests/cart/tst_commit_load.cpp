// Commits under load, over HTTP through corvane-server: two users with clients of their own,
// both admins of Shop and Truck, start their commits before either is awaited. Each round
// both carts draw on the same stock (Rope 10: 6 each; Tape 5: 2 and 4), so one commit must
// lose: it moves nothing and names the item; the winner moves every line; nothing goes below
// zero, never a deadlock, and each SKU's stock over both inventories is conserved. Then
// opposite directions on one SKU, and one cart committed twice at once.

#include "data/cart/cart_repository.h"
#include "data/items/items_repository.h"
#include "data/members/members_repository.h"
#include "data/orgs/org_provider.h"
#include "data/stock/stock_repository.h"
#include "live_env.h"
#include "wait.h"

#include <QJsonArray>
#include <QTest>

using namespace corvane;

namespace {

// Carries a commit's result as plain data, so a rejected commit can be compared with its rival
// instead of ending the test. ok turns true only after the commit has returned; error stays empty
// in that case.
struct Outcome {
    bool ok = false;
    QString error;
    QJsonObject value;
};

// The strings are taken by value because a coroutine keeps its own copies of parameters across a
// suspension, whereas references could dangle. The client is a bare pointer and must outlive the
// task.
QCoro::Task<Outcome> commitTask(supa::Client* client, QString from, QString to) {
    Outcome out;
    try {
        const CartRepository repo(client);
        out.value = co_await repo.commit(QStringLiteral("Load"), from, to);
        out.ok = true;
    } catch (const supa::BackendError& e) {
        // The text is kept unaltered, since the tests match it by prefix for a stock shortage and
        // as a whole for an empty cart.
        out.error = e.message();
    } catch (const std::exception& e) {
        out.error = QString::fromUtf8(e.what());
    }
    co_return out;
}

// Both commits are in flight before either is awaited.
std::pair<Outcome, Outcome> race(supa::Client* a, QString aFrom, QString aTo, supa::Client* b, QString bFrom,
                                 QString bTo) {
    // A QCoro task runs at once up to its first suspension, so calling commitTask already starts
    // the work. Waiting on the first before creating the second would run them one after the
    // other.
    auto first = commitTask(a, aFrom, aTo);
    auto second = commitTask(b, bFrom, bTo);
    Outcome x = test::wait(std::move(first));
    Outcome y = test::wait(std::move(second));
    return {x, y};
}

}  // namespace

// QtTest runs initTestCase first and then the slots in declaration order, all on the same two
// clients and organizations. Each test uses SKUs of its own, so stock left by one does not enter
// another's totals.
class TstCommitLoad : public QObject {
    Q_OBJECT
    QHash<QString, QString> env;
    std::unique_ptr<supa::Client> ann, ben;
    QString shop, truck;

    // Counts the draft lines that this client's user has for the organization; the two users'
    // drafts in one organization are separate.
    int lines(supa::Client* c, const QString& org) {
        const CartRepository repo(c);
        return int(test::wait(repo.loadDraft(org)).second.size());
    }
    int quantity(const QString& item) { return test::wait(ItemsRepository(ann.get()).getItem(item)).quantity(); }
    // Sum over both inventories of the live items with this SKU.
    int total(const QString& sku) {
        int sum = 0;
        for (const QString& org : {shop, truck}) {
            ListItemsQuery q;
            q.organizationId = org;
            q.entireCatalog = true;
            q.exactSku = sku;
            for (const InventoryItem& i : test::wait(ItemsRepository(ann.get()).listItems(q)))
                sum += i.quantity();
        }
        return sum;
    }
    // Opening stock is booked as an adjustment after creation, which lets the events of an item
    // add up to its quantity. The returned object was read before that adjustment, so use its id
    // and fetch the quantity anew.
    InventoryItem item(const QString& org, const QString& name, const QString& sku, int stock) {
        const ItemsRepository items(ann.get());
        InventoryItem it = test::wait(items.createItem({.organizationId = org, .name = name, .sku = sku}));
        if (stock > 0)
            test::wait(StockRepository(ann.get()).adjustQuantity(stock, it.id()));
        return it;
    }
    // Adds up the logged changes of one item, as a check on the stored quantity that does not read
    // it. With no events the sum is 0.
    int eventSum(const QString& itemId) {
        const QJsonValue rows = test::wait(ann->from("quantity_events").select("delta").eq("item_id", itemId).execute());
        int sum = 0;
        for (const QJsonValue& r : rows.toArray())
            sum += r.toObject().value("delta").toInt();
        return sum;
    }

private slots:
    void initTestCase() {
        CORVANE_REQUIRE_STACK(env);
        test::guarded([&] {
            const QString password = QStringLiteral("Correct-horse-battery-9!");
            ann = test::signedUpClient(env, test::uniqueEmail("ann"), password);
            const QString benEmail = test::uniqueEmail("ben");
            ben = test::signedUpClient(env, benEmail, password);
            const OrgRepository orgs(ann.get());
            shop = test::wait(orgs.createOrganization("Shop")).value("id").toString();
            truck = test::wait(orgs.createOrganization("Truck")).value("id").toString();
            for (const QString& org : {shop, truck}) {
                // The invite is bound to Ben's address, and he redeems its token through his own
                // client, once per organization.
                const QJsonObject invite = test::wait(MembersRepository(ann.get()).createInvite(benEmail, org, "admin"));
                test::wait(ben->rpc("accept_invite", QJsonObject{{"p_token", invite.value("token")}}).execute());
            }
        });
    }

    void drawingOnTheSameStock() {
        for (int round = 0; round < 50; ++round) {
            const QString tag = QString::number(round);
            const InventoryItem rope = item(shop, "Rope " + tag, "RP-" + tag, 10);
            const InventoryItem tape = item(shop, "Tape " + tag, "TP-" + tag, 5);
            // Ann starts first in even rounds and Ben in odd ones, so neither user always has the
            // head start.
            supa::Client* starts = round % 2 ? ben.get() : ann.get();
            supa::Client* other = round % 2 ? ann.get() : ben.get();
            // Ann adds rope then tape, Ben tape then rope. A commit that locked stock in cart
            // order could then have each side holding what the other needs.
            test::wait(CartRepository(ann.get()).addItem(rope.id(), shop, 6));
            test::wait(CartRepository(ann.get()).addItem(tape.id(), shop, 2));
            test::wait(CartRepository(ben.get()).addItem(tape.id(), shop, 4));
            test::wait(CartRepository(ben.get()).addItem(rope.id(), shop, 6));
            const auto [x, y] = race(starts, shop, truck, other, shop, truck);
            // Exactly one may succeed: together they want 12 of 10 ropes and 6 of 5 tapes.
            QVERIFY2(x.ok != y.ok, qPrintable(QStringLiteral("round %1: %2 / %3").arg(tag, x.error, y.error)));
            const Outcome& loser = x.ok ? y : x;
            supa::Client* loserClient = x.ok ? other : starts;
            supa::Client* winnerClient = x.ok ? starts : other;
            QVERIFY2(loser.error.startsWith("insufficient_stock: "), qPrintable(loser.error));
            QVERIFY(loser.error.contains("Rope " + tag) || loser.error.contains("Tape " + tag));
            QVERIFY(!loser.error.contains("deadlock"));
            QCOMPARE(lines(loserClient, shop), 2);  // nothing of the loser's cart moved
            QCOMPARE(lines(winnerClient, shop), 0);
            const bool annWon = winnerClient == ann.get();
            // Rope ends at 10 - 6 = 4 whoever wins. Tape tells the winners apart: 5 - 2 = 3 for
            // Ann, 5 - 4 = 1 for Ben.
            QCOMPARE(quantity(rope.id()), 4);
            QCOMPARE(quantity(tape.id()), annWon ? 3 : 1);
            QCOMPARE(total("RP-" + tag), 10);
            QCOMPARE(total("TP-" + tag), 5);
            QCOMPARE(eventSum(rope.id()), quantity(rope.id()));
            QCOMPARE(eventSum(tape.id()), quantity(tape.id()));
            // The loser still has two lines, which would otherwise join the next round's cart and
            // upset its line counts.
            test::wait(CartRepository(loserClient).clear(shop));
        }
    }

    void oppositeDirectionsOnOneSku() {
        // Shop loses 3 and gains 2 per round, so it still has 21 before the last of the 20 rounds.
        // Neither side can run short, and both commits must succeed every time.
        const InventoryItem shopBolt = item(shop, "Bolt", "BOLT-1", 40);
        const InventoryItem truckBolt = item(truck, "Bolt", "BOLT-1", 40);
        for (int round = 0; round < 20; ++round) {
            test::wait(CartRepository(ann.get()).addItem(shopBolt.id(), shop, 3));
            test::wait(CartRepository(ben.get()).addItem(truckBolt.id(), truck, 2));
            const auto [x, y] = round % 2 ? race(ben.get(), truck, shop, ann.get(), shop, truck)
                                          : race(ann.get(), shop, truck, ben.get(), truck, shop);
            QVERIFY2(x.ok && y.ok, qPrintable(x.error + " / " + y.error));
            QCOMPARE(total("BOLT-1"), 80);
        }
        // 40 - 60 + 40 = 20, which holds only if bolts arriving from Truck are added to this
        // existing item rather than to a new one with the same SKU.
        QCOMPARE(quantity(shopBolt.id()), 40 - 20 * 3 + 20 * 2 + 0);
        QCOMPARE(eventSum(truckBolt.id()), quantity(truckBolt.id()));
    }

    void oneCartCommittedTwice() {
        const InventoryItem nut = item(shop, "Nut", "NUT-1", 10);
        test::wait(CartRepository(ann.get()).addItem(nut.id(), shop, 4));
        // Both calls use Ann's client and the same draft, so they compete for the cart itself;
        // stock of 10 would cover 4 twice.
        const auto [x, y] = race(ann.get(), shop, truck, ann.get(), shop, truck);
        QVERIFY2(x.ok != y.ok, qPrintable(x.error + " / " + y.error));
        QCOMPARE((x.ok ? y : x).error, QStringLiteral("cart_empty"));
        // One move leaves 10 - 4 = 6; a cart applied twice would leave 2. The total of 10 below
        // then counts these 6 plus the 4 in Truck.
        QCOMPARE(quantity(nut.id()), 6);
        QCOMPARE(total("NUT-1"), 10);
    }
};

// Provides a core application without a GUI, whose event loop the asynchronous requests need.
QTEST_GUILESS_MAIN(TstCommitLoad)
#include "tst_commit_load.moc"
