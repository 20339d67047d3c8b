// Stock counts on the real server: what a scan may count, the blind draft two devices share,
// and the apply: one correction per difference, all or nothing, once per request id, refused
// for stock changed since it was counted unless confirmed, and once only when two devices
// apply the same count at the same moment.

#include "live_env.h"
#include "core/error_text.h"
#include "data/items/items_repository.h"
#include "data/orgs/org_provider.h"
#include "data/stock/stock_count.h"
#include "data/stock/stock_repository.h"

#include <QUuid>
#include <QtTest>

using namespace corvane;

namespace {

// Drives the count repository through two clients signed in to one account, against a running
// backend. For each data row init() builds a new account, organization and small stock tree; a
// test then opens a count on the Shelf folder, records figures through either client, reviews them
// and applies them. Results are read back from the server as item quantities and as history events
// noted "count", so a correction written twice or left out shows up. The order matters: a count
// must be started before it is scanned into, and it takes no more scans once applied.
const QString kPassword = QStringLiteral("Correct-horse-battery-9!");

// Both tasks are under way before either is awaited; each keeps its own failure.
template <typename T>
struct Both {
    // After together() returns, one of a and aError is set, and likewise for b: a value if that
    // task finished, the exception if it threw.
    std::optional<T> a, b;
    std::exception_ptr aError, bError;
};
// The task is taken by value so that this coroutine's frame owns it while it is suspended. The two
// references are written after the await, so what they refer to must outlive the coroutine.
// Catching here keeps one task's failure from ending the wait for the other.
template <typename T>
QCoro::Task<> awaitOne(QCoro::Task<T> task, std::optional<T>& out, std::exception_ptr& error) {
    try {
        out = co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
}
// The QCoro tasks run as soon as they are created, up to their first suspension, so both requests
// are in flight whichever is awaited first. The lambda and the result it fills by reference are
// locals, which is sound because test::wait finishes the outer coroutine before this function
// returns.
template <typename T>
Both<T> together(QCoro::Task<T> first, QCoro::Task<T> second) {
    Both<T> r;
    auto outer = [&]() -> QCoro::Task<> {
        auto x = awaitOne(std::move(first), r.a, r.aError);
        auto y = awaitOne(std::move(second), r.b, r.bError);
        co_await std::move(x);
        co_await std::move(y);
    };
    test::wait(outer());
    return r;
}

// Turns a thrown exception into its text, and a normal return into an empty string, so that a test
// can check for a refusal or for its absence with one value.
QString failureOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (...) {
        return errorText(std::current_exception());
    }
    return {};
}

}  // namespace

// Members are shared by the tests but replaced by init() before each data row, so no row depends
// on what an earlier one left in them. env is the exception: it is set up once for the whole run.
class TstCountLive : public QObject {
    Q_OBJECT
    QHash<QString, QString> env;
    // Two sessions of one user, standing for two devices. The repositories get raw pointers to
    // these clients, so the clients must outlive any task in progress.
    std::unique_ptr<supa::Client> deviceA, deviceB;
    QString org;
    InventoryFolder shelf, bin, other;
    InventoryItem hammer, nails, tape, loose, gloves, glovesL;

    // Returns a temporary that lives until the end of the full expression, which covers the
    // test::wait around it. A task kept for a later statement would outlive its repository.
    StockCountRepository repoA() { return StockCountRepository(deviceA.get()); }
    StockCountRepository repoB() { return StockCountRepository(deviceB.get()); }
    // Fetches the item again, because the InventoryItem members are copies from init() and do not
    // follow later changes.
    int quantity(const InventoryItem& item) {
        return test::wait(ItemsRepository(deviceA.get()).getItem(item.id())).quantity();
    }
    // Keeps the events an apply wrote, told apart by their note: the opening stock from stocked()
    // and the "sold" adjustment in a later test are left out.
    QList<QuantityEvent> countEvents(const InventoryItem& item) {
        QList<QuantityEvent> out;
        for (const QuantityEvent& e : test::wait(StockRepository(deviceA.get()).listHistory(item.id())))
            if (e.note() == QLatin1String("count"))
                out.append(e);
        return out;
    }
    // The item is created first and its stock is then added as an ordinary adjustment, so a
    // quantity of 0 leaves no adjustment behind. The returned item was read before that
    // adjustment; use quantity() for the stock. org must already be set.
    InventoryItem stocked(NewItem item, int qty) {
        item.organizationId = org;
        const InventoryItem made = test::wait(ItemsRepository(deviceA.get()).createItem(item));
        if (qty > 0)
            test::wait(StockRepository(deviceA.get()).adjustQuantity(qty, made.id()));
        return made;
    }
    StockCountInfo shelfCount() { return test::wait(repoA().start(org, shelf.id())); }

private slots:
    void initTestCase() { CORVANE_REQUIRE_STACK(env); }

    // Qt Test calls this before each data row, not once per test. Creation order matters: the
    // organization before folders and items, Shelf before Bin inside it, and the gloves before
    // their variation, which needs the parent's id. Counts on Shelf cover Hammer 5, Nails 100
    // (through Bin), Tape 3 and the glove variation 4; Loose 7 lies in Other and must stay
    // untouched.
    void init() {
        test::guarded([&] {
            const QString email = test::uniqueEmail(QStringLiteral("count"));
            deviceA = test::signedUpClient(env, email, kPassword);
            supa::ClientOptions o;
            o.persistSession = false;
            deviceB = std::make_unique<supa::Client>(QUrl(env.value(QStringLiteral("SUPABASE_URL"))),
                                                     env.value(QStringLiteral("SUPABASE_ANON_KEY")), o);
            // The same account as device A but a session of its own, so what the two share must
            // come from the server and not from a common client.
            test::wait(deviceB->auth().signInWithPassword(email, kPassword));
            org = test::wait(OrgRepository(deviceA.get()).createOrganization(QStringLiteral("Workshop")))
                      .value(QStringLiteral("id"))
                      .toString();
            const ItemsRepository items(deviceA.get());
            shelf = test::wait(items.createFolder(QStringLiteral("Shelf"), org));
            bin = test::wait(items.createFolder(QStringLiteral("Bin"), org, shelf.id()));
            other = test::wait(items.createFolder(QStringLiteral("Other"), org));
            hammer = stocked({.name = QStringLiteral("Hammer"), .folderId = shelf.id(), .sku = QStringLiteral("HAM"),
                              .costCents = 1000},
                             5);
            nails = stocked({.name = QStringLiteral("Nails"), .folderId = bin.id(), .sku = QStringLiteral("NAIL"),
                             .costCents = 2},
                            100);
            tape = stocked({.name = QStringLiteral("Tape"), .folderId = shelf.id(), .sku = QStringLiteral("TAPE")}, 3);
            loose = stocked({.name = QStringLiteral("Loose"), .folderId = other.id(), .sku = QStringLiteral("LOOSE")}, 7);
            // The parent holds no stock itself; its variation does. Scanning the parent is
            // therefore refused, and it is not listed among the uncounted items.
            gloves = stocked({.name = QStringLiteral("Work Gloves"), .folderId = shelf.id(), .sku = QStringLiteral("GLV")}, 0);
            glovesL = stocked({.name = QStringLiteral("L"), .folderId = shelf.id(), .sku = QStringLiteral("GLV-L"),
                               .parentItemId = gloves.id()},
                              4);
        });
    }

    // What a scan counts: a repeat adds one, a variation is an item of its own; the rest is
    // refused with its own reason and counts nothing.
    void scans_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("refusal");  // empty: counted
        QTest::addColumn<QString>("itemName");
        QTest::newRow("SKU, any case, spaces") << " ham " << "" << "Hammer";
        QTest::newRow("in a subfolder") << "NAIL" << "" << "Nails";
        QTest::newRow("variation SKU") << "glv-l" << "" << "L";
        QTest::newRow("exact name") << "tape" << "" << "Tape";
        QTest::newRow("parent of variations") << "GLV" << "count_variations: Work Gloves" << "";
        QTest::newRow("outside the folder") << "LOOSE" << "not_in_count: Loose" << "";
        QTest::newRow("unknown") << "NOPE-1" << "unknown_code" << "";
        // "deleted" is a marker and not a code: scans() deletes Tape when it sees it, then scans
        // TAPE.
        QTest::newRow("deleted a moment ago") << "deleted" << "item_deleted: Tape" << "";
        QTest::newRow("10 000 characters") << QString(10000, QLatin1Char('A')) << "invalid_code" << "";
    }
    void scans() {
        QFETCH(QString, code);
        QFETCH(QString, refusal);
        QFETCH(QString, itemName);
        test::guarded([&] {
            const StockCountInfo count = shelfCount();
            // The deletion comes after the count was opened, so the item was still in scope when
            // counting began.
            if (code == QLatin1String("deleted")) {
                test::wait(ItemsRepository(deviceA.get()).softDeleteItem(tape.id()));
                code = QStringLiteral("TAPE");
            }
            QString error;
            std::optional<CountedLine> first, second;
            error = failureOf([&] { first = test::wait(repoA().scan(count.id, code, 1, false)); });
            if (!refusal.isEmpty()) {
                QVERIFY2(error.contains(refusal), qPrintable(error));
                // The raw refusal, such as "count_variations: Work Gloves", must also have a
                // sentence fit for people. An underscore left in that sentence would mean the
                // server's code had leaked into it.
                QVERIFY(!failureSentence(std::make_exception_ptr(supa::BackendError(refusal, "P0001", {}, {}, 400)))
                             .contains(QLatin1Char('_')));
                QVERIFY(test::wait(repoA().review(count.id)).lines.isEmpty());
                return;
            }
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QCOMPARE(first->name, itemName);
            QCOMPARE(first->counted, 1);
            // The other device scans the same code, and its 1 adds to the 1 already there. The
            // result is one line reading 2, not a line for each device.
            second = test::wait(repoB().scan(count.id, code, 1, false));
            QCOMPARE(second->counted, 2);
            QCOMPARE(test::wait(repoA().review(count.id)).lines.size(), 1);
        });
    }

    // Counts the stock column cannot hold, or that are no count at all, change nothing.
    void badQuantities_data() {
        // The column is 64 bits wide so that figures beyond a 32-bit int reach the call unchanged
        // instead of being cut on the way.
        QTest::addColumn<qint64>("quantity");
        QTest::addColumn<bool>("set");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("set -1") << qint64(-1) << true << false;
        QTest::newRow("add -1") << qint64(-1) << false << false;
        QTest::newRow("add 0") << qint64(0) << false << false;
        QTest::newRow("set 10^12") << qint64(1000000000000) << true << false;
        QTest::newRow("set just over the limit") << qint64(2147483648) << true << false;
        // The amount alone would be accepted as a set figure; the sum is what fails, 5 +
        // 2147483647 = 2147483652, past the limit of 2147483647.
        QTest::newRow("add past the limit") << qint64(2147483647) << false << false;  // on top of 5
        // Setting 0 is a real count, "none found", while adding 0 says nothing and is refused.
        QTest::newRow("set 0") << qint64(0) << true << true;
        QTest::newRow("set the limit") << qint64(2147483647) << true << true;
    }
    void badQuantities() {
        QFETCH(qint64, quantity);
        QFETCH(bool, set);
        QFETCH(bool, accepted);
        test::guarded([&] {
            const StockCountInfo count = shelfCount();
            // Starts from a known 5, so a refused call can be told from one that cleared or
            // changed the line.
            test::wait(repoA().record(count.id, hammer.id(), 5, true));
            const QString error = failureOf([&] { test::wait(repoA().record(count.id, hammer.id(), quantity, set)); });
            const StockCountReview review = test::wait(repoA().review(count.id));
            QCOMPARE(review.lines.size(), 1);
            if (accepted) {
                QVERIFY2(error.isEmpty(), qPrintable(error));
                QCOMPARE(*review.lines[0].counted, quantity);
            } else {
                QVERIFY2(error.contains(QStringLiteral("invalid_quantity")), qPrintable(error));
                QCOMPARE(*review.lines[0].counted, qint64(5));
            }
        });
    }

    // The draft is shared: a second device joins the same count and adds to it; the review
    // lists expected against counted and the scope's items nobody counted.
    void twoDevicesShareOneBlindDraft() {
        test::guarded([&] {
            const StockCountInfo a = shelfCount();
            // Starting a count on a scope that already has an open one returns that count, which
            // is how the second device joins.
            const StockCountInfo b = test::wait(repoB().start(org, shelf.id()));
            QCOMPARE(b.id, a.id);
            QCOMPARE(b.folderName, QStringLiteral("Shelf"));
            const CountedLine line = test::wait(repoA().scan(a.id, QStringLiteral("HAM"), 3, false));
            QVERIFY(!line.name.isEmpty());
            test::wait(repoB().scan(a.id, QStringLiteral("NAIL"), 90, false));
            // Another scope is another count.
            QVERIFY(test::wait(repoA().start(org, std::nullopt)).id != a.id);

            const StockCountReview review = test::wait(repoA().review(a.id));
            QCOMPARE(review.lines.size(), 2);
            QCOMPARE(review.lines[0].name, QStringLiteral("Hammer"));
            QCOMPARE(review.lines[0].expected, 5);
            QCOMPARE(review.lines[0].difference(), -2);
            // Three counted against five expected is -2, at 1000 cents each -2000.
            QCOMPARE(*review.lines[0].valueCents(), -2000);
            QStringList uncounted;
            for (const VarianceRow& r : review.uncounted)
                uncounted << r.displayName();
            // Loose is outside the folder and the parent of the gloves is not counted itself, so
            // neither appears. The variation is shown with its parent's name, since "L" alone
            // would say little.
            QCOMPARE(uncounted, QStringList({QStringLiteral("Tape"), QStringLiteral("Work Gloves / L")}));
        });
    }

    // Every difference is one correction with the note "count"; uncounted items are left or
    // zeroed as chosen; a repeat of the request answers with the first result and applies
    // nothing; another request for the applied count is refused.
    void applyWritesEachDifferenceOnce_data() {
        // Hammer goes 5 -> 7 and the glove variation 4 -> 1, which makes two corrections; Nails
        // match and need none. Zeroing the uncounted adds Tape, 3 -> 0, as the third.
        QTest::addColumn<bool>("zero");
        QTest::addColumn<int>("corrections");
        QTest::addColumn<int>("tapeAfter");
        QTest::newRow("leave uncounted") << false << 2 << 3;
        QTest::newRow("zero uncounted") << true << 3 << 0;
    }
    void applyWritesEachDifferenceOnce() {
        QFETCH(bool, zero);
        QFETCH(int, corrections);
        QFETCH(int, tapeAfter);
        test::guarded([&] {
            const StockCountInfo count = shelfCount();
            test::wait(repoA().scan(count.id, QStringLiteral("HAM"), 7, false));   // 5 -> 7
            test::wait(repoA().scan(count.id, QStringLiteral("NAIL"), 100, false));  // matches
            test::wait(repoA().scan(count.id, QStringLiteral("GLV-L"), 1, false));   // 4 -> 1
            // Kept in a variable because the repeat below must send the same id: the id is what
            // marks a call as a retry of this one.
            const QString request = QUuid::createUuid().toString();
            // The last two arguments are separate choices: whether uncounted items are set to
            // zero, and whether stock changed since it was counted is accepted.
            const StockCountApplied first = test::wait(repoA().apply(count.id, request, zero, false));
            QCOMPARE(first.corrections, corrections);
            QVERIFY(!first.replayed);
            QCOMPARE(quantity(hammer), 7);
            QCOMPARE(quantity(nails), 100);
            QCOMPARE(quantity(glovesL), 1);
            QCOMPARE(quantity(tape), tapeAfter);
            QCOMPARE(quantity(loose), 7);  // outside the folder
            QCOMPARE(countEvents(hammer).size(), 1);
            QCOMPARE(countEvents(hammer)[0].delta(), 2);
            // A count that matches the stock leaves no trace in the history, not even an event
            // with a difference of 0.
            QCOMPARE(countEvents(nails).size(), 0);

            const StockCountApplied again = test::wait(repoA().apply(count.id, request, zero, false));
            QVERIFY(again.replayed);
            QCOMPARE(again.corrections, corrections);
            QCOMPARE(countEvents(hammer).size(), 1);
            QCOMPARE(countEvents(glovesL).size(), 1);

            // A new id makes this a second apply and not a retry, so it is refused, where the
            // repeat above got its first answer back.
            const QString other = failureOf([&] { test::wait(repoB().apply(count.id, QUuid::createUuid().toString(), zero, false)); });
            QVERIFY2(other.contains(QStringLiteral("count_applied")), qPrintable(other));
            const QString late = failureOf([&] { test::wait(repoB().scan(count.id, QStringLiteral("HAM"), 1, false)); });
            QVERIFY2(late.contains(QStringLiteral("count_applied")), qPrintable(late));
            QCOMPARE(quantity(hammer), 7);
        });
    }

    // Two devices press Apply at the same moment, with their own request ids or with the same
    // one (a retry racing its original): the corrections are written once.
    void concurrentAppliesApplyOnce_data() {
        QTest::addColumn<bool>("sameRequest");
        QTest::newRow("two requests") << false;
        QTest::newRow("one request twice") << true;
    }
    void concurrentAppliesApplyOnce() {
        QFETCH(bool, sameRequest);
        test::guarded([&] {
            const StockCountInfo count = shelfCount();
            test::wait(repoA().scan(count.id, QStringLiteral("HAM"), 2, false));
            test::wait(repoA().scan(count.id, QStringLiteral("NAIL"), 80, false));
            const QString first = QUuid::createUuid().toString();
            const QString second = sameRequest ? first : QUuid::createUuid().toString();
            // Both repositories are temporaries of this full expression, and together() waits
            // inside it, so they last until both answers are in.
            const Both<StockCountApplied> r =
                together(repoA().apply(count.id, first, false, false), repoB().apply(count.id, second, false, false));
            if (sameRequest) {
                QVERIFY(r.a && r.b);
                QCOMPARE(r.a->corrections, 2);
                QCOMPARE(r.b->corrections, 2);
                // Both callers get the same result, but just one of them did the writing; which
                // one is left open, as the race may go either way.
                QVERIFY(r.a->replayed != r.b->replayed);
            } else {
                QVERIFY2(bool(r.a) != bool(r.b), "exactly one apply goes through");
                // The side without a value holds the refusal, so the error is taken from whichever
                // request lost.
                const std::exception_ptr refused = r.a ? r.bError : r.aError;
                QVERIFY2(errorText(refused).contains(QStringLiteral("count_applied")), qPrintable(errorText(refused)));
            }
            // A second write would show in one of two ways: Hammer's 5 - 3 = 2 would drop to -1 if
            // the difference were taken off again, or a second "count" event would appear.
            QCOMPARE(quantity(hammer), 2);
            QCOMPARE(quantity(nails), 80);
            QCOMPARE(countEvents(hammer).size(), 1);
            QCOMPARE(countEvents(nails).size(), 1);
        });
    }

    // Stock that moved after it was counted (a sale, a deletion) refuses the whole apply,
    // naming it, and nothing is written; confirmed, the counts stand and the deleted item is
    // skipped.
    void changedSinceCountedRefusesTheWhole_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("adjusted") << "adjust";
        QTest::newRow("deleted") << "delete";
    }
    void changedSinceCountedRefusesTheWhole() {
        QFETCH(QString, change);
        test::guarded([&] {
            const StockCountInfo count = shelfCount();
            test::wait(repoA().scan(count.id, QStringLiteral("HAM"), 4, false));
            test::wait(repoA().scan(count.id, QStringLiteral("NAIL"), 90, false));
            // Device B makes the change after Nails were counted at 90, when 100 were on hand:
            // either 3 are sold, leaving 97, or the item is deleted.
            if (change == QLatin1String("adjust"))
                test::wait(StockRepository(deviceB.get()).adjustQuantity(-3, nails.id(), QStringLiteral("sold")));
            else
                test::wait(ItemsRepository(deviceB.get()).softDeleteItem(nails.id()));

            const StockCountReview review = test::wait(repoA().review(count.id));
            QCOMPARE(review.changedCount(), 1);
            // The same id serves the refused call and the confirmed one. A refusal must not use it
            // up, or the second call would be answered as a repeat and write nothing.
            const QString request = QUuid::createUuid().toString();
            const QString refused = failureOf([&] { test::wait(repoA().apply(count.id, request, false, false)); });
            QVERIFY2(refused.contains(QStringLiteral("count_changed: Nails")), qPrintable(refused));
            // Hammer's own stock never moved, yet its correction from 5 to 4 is held back too: one
            // changed item stops the whole count.
            QCOMPARE(quantity(hammer), 5);
            QCOMPARE(countEvents(hammer).size(), 0);

            const StockCountApplied applied = test::wait(repoA().apply(count.id, request, false, true));
            QCOMPARE(quantity(hammer), 4);
            if (change == QLatin1String("adjust")) {
                QCOMPARE(applied.corrections, 2);
                QCOMPARE(quantity(nails), 90);  // 97 on hand, counted 90
                // The correction is made against the stock at the time of the apply, 90 - 97 = -7,
                // not against the 100 on hand when it was counted, which would give -10 and leave
                // 87.
                QCOMPARE(countEvents(nails)[0].delta(), -7);
            } else {
                QCOMPARE(applied.corrections, 1);
                QCOMPARE(applied.skipped, QStringList{QStringLiteral("Nails")});
                QCOMPARE(countEvents(nails).size(), 0);
            }
        });
    }

    // A typed count sets the figure and takes the stock afresh, so it no longer reads as
    // changed since counted.
    void aRecountTakesTheStockAfresh() {
        // Hammer is counted at 1 with 5 on hand, then stock rises to 7, so the line reads as
        // changed. Recording 6 takes 7 as the new expected figure, and the apply goes through
        // without confirmation as one correction, 7 -> 6.
        test::guarded([&] {
            const StockCountInfo count = shelfCount();
            test::wait(repoA().scan(count.id, QStringLiteral("HAM"), 1, false));
            test::wait(StockRepository(deviceB.get()).adjustQuantity(2, hammer.id()));
            QCOMPARE(test::wait(repoA().review(count.id)).changedCount(), 1);
            test::wait(repoA().record(count.id, hammer.id(), 6, true));
            QCOMPARE(test::wait(repoA().review(count.id)).changedCount(), 0);
            QCOMPARE(test::wait(repoA().apply(count.id, QUuid::createUuid().toString(), false, false)).corrections, 1);
            QCOMPARE(quantity(hammer), 6);
        });
    }
};

// The Q_OBJECT class is defined in a .cpp, so its generated moc code is included after the
// definition it needs.
QTEST_MAIN(TstCountLive)
#include "tst_count_live.moc"
