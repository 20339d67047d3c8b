// Undo on the real stack: a stock change, a cart transfer and an import are taken back as new
// entries that name what they undo, once however often or however concurrently it is asked
// for, and every refusal leaves the stock exactly as it was.
//
// Alice is admin of Alpha and Beta; Bob is staff in both (adjust and transfer); Carol belongs
// to neither. Each test starts from fresh items.

#include "live_env.h"
#include "wait.h"
#include "data/cart/cart_repository.h"
#include "data/cart/transfer_materials.h"
#include "data/items/items_repository.h"
#include "data/jobs/jobs_repository.h"
#include "data/orgs/org_provider.h"
#include "data/stock/stock_repository.h"

#include <supa/client.h>
#include <supa/errors.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <QUuid>

using namespace corvane;

namespace {

// The three accounts sign up with this password, and Alice's second client signs in with it again,
// so both uses must stay the same string.
const QString kPassword = QStringLiteral("Undo-Tester-Pass-7!");

// The bare 36-character form, without braces, goes straight into SQL strings and request ids. Its
// first characters also serve as the tag that keeps SKUs apart between tests.
QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The code a procedure refused with ("already_undone"), or "ok" when the call went through.
template <typename T>
QString outcome(QCoro::Task<T> task) {
    // The task's result is dropped; what counts is whether it threw. A message is cut at its first
    // colon, so "transfer_lines_gone: Hex Bolt" becomes "transfer_lines_gone", and a message
    // without a colon comes back whole. Exceptions other than BackendError pass through and are
    // not turned into a code. Tests that care about the item names behind the colon catch the
    // error themselves.
    try {
        test::wait(std::move(task));
        return QStringLiteral("ok");
    } catch (const supa::BackendError& e) {
        return e.message().section(QLatin1Char(':'), 0, 0);
    }
}

}  // namespace

// The clients and the two organizations are made once and shared by all tests, while bolt and tape
// are replaced before each test. Beta is never emptied, so items that earlier tests moved there
// can still be around and take in later transfers. That is why counts at the destination are
// measured and compared with themselves, not with fixed numbers.
class TstUndoLive : public QObject {
    Q_OBJECT
    QHash<QString, QString> env;
    // alice and alice2 are the same user through two clients, which lets the race tests send two
    // requests for one person. Repositories are built on these raw pointers, so the clients have
    // to outlive each call made through them.
    std::unique_ptr<supa::Client> alice, bob, carol, alice2;
    QString bobId;
    QString alpha, beta;
    InventoryItem bolt, tape;

    // Runs one statement through psql, straight on the database and not as one of the test users.
    // It sets up states such as an aged entry and reads columns the tests check directly. The -q,
    // -A and -t flags leave bare values, so a count parses with toInt() and a true boolean reads
    // "t".
    QString sql(const QString& query) {
        QProcess p;
        p.start(QStringLiteral("psql"), {env.value(QStringLiteral("DATABASE_URL")), QStringLiteral("-v"),
                                         QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-qAt"),
                                         QStringLiteral("-c"), query});
        // ON_ERROR_STOP turns an SQL error into a non-zero exit code. A timeout of 20 seconds or
        // such an exit logs a warning and does not fail the test by itself; the caller still gets
        // whatever reached standard output.
        if (!p.waitForFinished(20000) || p.exitCode() != 0)
            qWarning("psql failed: %s", p.readAllStandardError().constData());
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    // Reads as Alice, who belongs to both organizations, so the count can be read after Bob has
    // lost a right, when Carol is the one asking, and after the item has moved to Beta.
    int qty(const InventoryItem& item) { return test::wait(ItemsRepository(alice.get()).getItem(item.id())).quantity(); }
    int qtyOf(const QString& id) { return test::wait(ItemsRepository(alice.get()).getItem(id)).quantity(); }
    StockRepository stock(supa::Client* c) { return StockRepository(c); }
    // Returns the history entry and not just a count, because its id is what an undo or a job line
    // must name. A negative delta is a removal.
    QuantityEvent adjust(supa::Client* c, const InventoryItem& item, int delta) {
        return test::wait(stock(c).adjustQuantity(delta, item.id()));
    }
    InventoryItem newItem(const QString& org, const QString& name, const QString& sku) {
        return test::wait(ItemsRepository(alice.get()).createItem({.organizationId = org, .name = name, .sku = sku}));
    }
    // Counts the entries that name this event as the one they take back: 0 after a refusal, 1
    // after an undo, however many requests raced for it.
    int undoEntriesOf(const QString& eventId) {
        return sql(QStringLiteral("select count(*) from quantity_events where reverts_event_id = '%1'").arg(eventId)).toInt();
    }
    QString newJob(const QString& name) {
        return test::wait(JobsRepository(alice.get()).createJob(alpha, name, std::nullopt, std::nullopt, std::nullopt,
                                                                std::nullopt, std::nullopt))
            .id();
    }
    // Alice moves the lines from Alpha to Beta; answers the receipt id.
    QString transfer(const QList<QPair<InventoryItem, int>>& lines) {
        // The lines first go into Alice's cart one after another, and a single commit then moves
        // them all, so they share one receipt and can be undone together.
        const CartRepository cart(alice.get());
        for (const auto& [item, n] : lines)
            test::wait(cart.addItem(item.id(), alpha, n));
        return test::wait(cart.commit(QStringLiteral("Van restock"), alpha, beta)).value("receipt_id").toString();
    }
    // Where the receipt's line of `item` went.
    QString destinationOf(const QString& receipt, const InventoryItem& item) {
        // A receipt keeps its lines as a JSON array in which each line holds the source id and the
        // target id. The lookup unpacks that array and picks the line by source id. The target can
        // be a new copy or an older item in Beta, so tests ask here and do not assume which; an
        // item that is not on the receipt gives an empty string.
        return sql(QStringLiteral("select l ->> 'target_item_id' from transfer_receipts r, jsonb_array_elements(r.lines) l "
                                  "where r.id = '%1' and l ->> 'item_id' = '%2'")
                       .arg(receipt, item.id()));
    }

private slots:
    void initTestCase() {
        CORVANE_REQUIRE_STACK(env);
        test::guarded([&] {
            const QString aliceEmail = test::uniqueEmail(QStringLiteral("undo-alice"));
            alice = test::signedUpClient(env, aliceEmail, kPassword);
            bob = test::signedUpClient(env, test::uniqueEmail(QStringLiteral("undo-bob")), kPassword);
            carol = test::signedUpClient(env, test::uniqueEmail(QStringLiteral("undo-carol")), kPassword);
            // Alice in a second window.
            supa::ClientOptions o;
            o.persistSession = false;
            // A client of its own with its own sign-in, not a second pointer to the first, so that
            // two undos can be under way for one user at the same time.
            alice2 = std::make_unique<supa::Client>(QUrl(env.value(QStringLiteral("SUPABASE_URL"))),
                                                    env.value(QStringLiteral("SUPABASE_ANON_KEY")), o);
            test::wait(alice2->auth().signInWithPassword(aliceEmail, kPassword));
            // Memberships and permissions are changed by SQL, which needs Bob's user id and not
            // his client.
            bobId = bob->auth().currentUser()->id;
            const OrgRepository orgs(alice.get());
            alpha = test::wait(orgs.createOrganization(QStringLiteral("Alpha"))).value(QStringLiteral("id")).toString();
            beta = test::wait(orgs.createOrganization(QStringLiteral("Beta"))).value(QStringLiteral("id")).toString();
            // Alice belongs to both organizations by creating them; Bob is added here by hand, so
            // this has to come after both ids are known. %3 stands in both rows and is filled with
            // the same user id. Carol gets no row, which is what makes her the outsider.
            sql(QStringLiteral("insert into memberships (organization_id, user_id, role) values ('%1', '%3', 'staff'), "
                               "('%2', '%3', 'staff')")
                    .arg(alpha, beta, bobId));
        });
    }
    // Qt Test calls this before each test function and again before each data row, so a row that
    // takes a right away or empties an item does not affect the next one. The merge with || lets
    // the right side win: Bob gets the defaults with transfer set to true, in both organizations,
    // since the update filters on the user alone.
    void init() {
        // Bob's rights as a test may have left them.
        sql(QStringLiteral("update memberships set permissions = private.default_permissions() || "
                           "'{\"transfer\": true}'::jsonb where user_id = '%1'")
                .arg(bobId));
        // The tag makes the SKUs new for each test, while the names stay fixed because the refusal
        // messages are compared with "Hex Bolt" and "Duct Tape" in them.
        const QString tag = newId().left(8);
        bolt = newItem(alpha, QStringLiteral("Hex Bolt"), QStringLiteral("BOLT-") + tag);
        tape = newItem(alpha, QStringLiteral("Duct Tape"), QStringLiteral("TAPE-") + tag);
        // The tests count from these numbers: 20 bolts and 6 rolls of tape. Each item also starts
        // with one entry in its history, which the history check below includes. Changing either
        // number means reworking the arithmetic in the tests.
        adjust(alice.get(), bolt, 20);
        adjust(alice.get(), tape, 6);
    }

    // Remove 5, undo: the count is back and the history holds both, the undo naming the
    // removal. The same request again answers with the same entry; a new one is refused.
    void undoTakesBackAChangeOnce() {
        const QuantityEvent removal = adjust(bob.get(), bolt, -5);
        QCOMPARE(qty(bolt), 15);
        // Kept in a variable because the same id is sent a second time below. The request id is
        // what tells a repeat of one undo from a second attempt to undo the same change.
        const QString request = newId();
        const QuantityEvent undo = test::wait(stock(bob.get()).revertEvent(removal.id(), request));
        QCOMPARE(qty(bolt), 20);
        QCOMPARE(undo.delta(), 5);
        QCOMPARE(undo.note(), QStringLiteral("undo"));
        QCOMPARE(undo.revertsEventId(), removal.id());
        QCOMPARE(undo.quantityBefore(), 15);
        QCOMPARE(undo.quantityAfter(), 20);

        // The id sent before returns the entry already written, without moving stock again. The
        // new id on the next call is a separate request for a change that is already taken back,
        // so it is refused and the count stays at 20.
        const QuantityEvent again = test::wait(stock(bob.get()).revertEvent(removal.id(), request));
        QCOMPARE(again.id(), undo.id());
        QCOMPARE(outcome(stock(bob.get()).revertEvent(removal.id(), newId())), QStringLiteral("already_undone"));
        QCOMPARE(qty(bolt), 20);

        const QList<QuantityEvent> history = test::wait(stock(alice.get()).listHistory(bolt.id()));
        QCOMPARE(history.size(), 3);  // the opening, the removal, its undo
        // The history comes newest first, so the undo stands before the removal it names.
        QCOMPARE(history[0].id(), undo.id());
        QCOMPARE(history[1].id(), removal.id());
    }

    // The first column picks the setup in refusals() and has to match one of its string
    // comparisons exactly; the second is what outcome() must return. The two aged rows use the
    // same old entry and differ in who asks: the author is refused after a day, the admin is not.
    void refusals_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("code");
        QTest::newRow("undo of an undo") << "undo of undo" << "undo_of_undo";
        QTest::newRow("stock used since") << "used since" << "undo_below_zero";
        QTest::newRow("item deleted") << "deleted" << "item_gone";
        QTest::newRow("item moved to another inventory") << "moved" << "item_gone";
        QTest::newRow("author lost the right") << "lost right" << "forbidden";
        QTest::newRow("author after a day") << "aged" << "undo_expired";
        QTest::newRow("admin after a day") << "aged, admin" << "ok";
        QTest::newRow("staff undoing another's change") << "other's change" << "forbidden";
        QTest::newRow("outsider") << "outsider" << "not_found";
        QTest::newRow("half of a transfer") << "transfer half" << "not_undoable";
        QTest::newRow("request id of another undo") << "reused request" << "duplicate_request";
        QTest::newRow("material line on a closed job") << "closed job" << "undo_job_closed";
        QTest::newRow("no request id") << "no request" << "request_id_required";
    }
    void refusals() {
        QFETCH(QString, situation);
        QFETCH(QString, code);
        // The defaults are Bob undoing his own fresh removal of 4 bolts with a new request id.
        // Each situation below then changes what it needs to: the caller, the target, the request
        // id, or the state around them.
        supa::Client* who = bob.get();
        QuantityEvent target = adjust(bob.get(), bolt, -4);  // 20 -> 16
        QString request = newId();
        if (situation == QLatin1String("undo of undo")) {
            // The undo entry itself becomes the target. The first undo has already put the bolts
            // back to 20, and that count must survive the refusal.
            target = test::wait(stock(bob.get()).revertEvent(target.id(), newId()));
        } else if (situation == QLatin1String("used since")) {
            // The 3 added rolls are among the 9 then taken out, so the tape stands at 0 and taking
            // back the +3 would leave -3.
            target = adjust(bob.get(), tape, 3);  // 6 -> 9
            adjust(bob.get(), tape, -9);
        } else if (situation == QLatin1String("deleted")) {
            test::wait(ItemsRepository(alice.get()).softDeleteItem(bolt.id()));
        } else if (situation == QLatin1String("moved")) {
            // 16 is all that is left after the removal of 4, so the item itself moves to Beta and
            // no copy is made. If the -4 above changes, this number has to follow, or the row
            // would test a partial move instead.
            test::wait(alice->rpc(QStringLiteral("transfer_item_quantity"),
                                  {{"p_item_id", bolt.id()}, {"p_target_org_id", beta}, {"p_quantity", 16}})
                           .execute());
        } else if (situation == QLatin1String("lost right")) {
            // The merge overrides one key and keeps the others, in Alpha's membership alone. The
            // next init() gives the right back.
            sql(QStringLiteral("update memberships set permissions = permissions || '{\"adjust_quantity\": false}' "
                               "where user_id = '%1' and organization_id = '%2'")
                    .arg(bobId, alpha));
        } else if (situation.startsWith(QLatin1String("aged"))) {
            // The entry is moved 25 hours into the past, one hour beyond a full day, so the row
            // does not depend on hitting the limit exactly. Both aged situations share this step,
            // and the one ending in "admin" then switches the caller to Alice.
            sql(QStringLiteral("update quantity_events set created_at = created_at - interval '25 hours' where id = '%1'")
                    .arg(target.id()));
            if (situation.endsWith(QLatin1String("admin")))
                who = alice.get();
        } else if (situation == QLatin1String("other's change")) {
            target = adjust(alice.get(), bolt, -1);
        } else if (situation == QLatin1String("outsider")) {
            who = carol.get();
        } else if (situation == QLatin1String("transfer half")) {
            // The transfer answers with a receipt id and not with its entries, so the entry is
            // read from the table. The newest one for this tape is the transfer's removal of 2,
            // written after the opening +6. It can be undone only together with its other half,
            // through the receipt.
            transfer({{tape, 2}});
            target = QuantityEvent::fromMap(
                test::wait(alice->from(QStringLiteral("quantity_events"))
                               .select()
                               .eq(QStringLiteral("item_id"), tape.id())
                               .order(QStringLiteral("created_at"), supa::Order::Descending)
                               .limit(1)
                               .execute())
                    .toArray()
                    .first()
                    .toObject()
                    .toVariantMap());
        } else if (situation == QLatin1String("reused request")) {
            // The request id is spent on undoing a tape change and then sent for the bolt removal.
            // A repeated id is answered as a replay only for the change it was first used on; for
            // another change it is refused.
            const QuantityEvent other = adjust(bob.get(), tape, -1);
            test::wait(stock(bob.get()).revertEvent(other.id(), request));
        } else if (situation == QLatin1String("closed job")) {
            // The job is closed after the line is on it, so the undo meets a material line that
            // names this removal on a job that no longer takes changes. The quantity of 4 matches
            // the removal it is linked to.
            const QString job = newJob(QStringLiteral("Smith Kitchen"));
            test::wait(JobsRepository(bob.get()).addInventoryMaterial(bolt.id(), bolt.name(), bolt.sku(), job, std::nullopt,
                                                                      alpha, 4, std::nullopt, std::nullopt, target.id()));
            sql(QStringLiteral("update jobs set status = 'closed' where id = '%1'").arg(job));
        } else if (situation == QLatin1String("no request")) {
            // Spaces instead of an empty string: an id that is blank counts as none given.
            request = QStringLiteral("  ");
        }
        // Read after the setup, because several situations change the stock themselves. The
        // refusal must leave these counts alone, not the opening ones.
        const int boltBefore = qty(bolt);
        const int tapeBefore = qty(tape);
        QCOMPARE(outcome(stock(who).revertEvent(target.id(), request)), code);
        if (code != QLatin1String("ok")) {
            QCOMPARE(qty(bolt), boltBefore);
            QCOMPARE(qty(tape), tapeBefore);
            // Counts undos of the target alone. In the reused-request row an undo exists, but it
            // names the tape change, so the count here is still 0.
            QCOMPARE(undoEntriesOf(target.id()), 0);
        } else {
            // Reached by the admin row, where the target is the default removal of 4: the bolts go
            // from 16 back to 20.
            QCOMPARE(qty(bolt), boltBefore + 4);
        }
    }

    // Two windows press Undo at the same moment: with their own request ids one wins and the
    // other is told it is done; with one request id (a retry racing the first) both get the
    // same entry. Either way the stock moves once.
    void twoUndosAtOnce_data() {
        QTest::addColumn<bool>("sameRequest");
        QTest::newRow("two requests") << false;
        QTest::newRow("one request sent twice") << true;
    }
    void twoUndosAtOnce() {
        QFETCH(bool, sameRequest);
        const QuantityEvent removal = adjust(alice.get(), bolt, -7);
        const QString first = newId();
        const QString second = sameRequest ? first : newId();
        // A QCoro task starts running when it is called, so both undos are under way before either
        // is waited for. Waiting for the first before starting the second would turn this into a
        // plain repeat and no longer test the race.
        auto a = stock(alice.get()).revertEvent(removal.id(), first);
        auto b = stock(alice2.get()).revertEvent(removal.id(), second);
        const QString ra = outcome(std::move(a));
        const QString rb = outcome(std::move(b));
        QStringList results{ra, rb};
        // Either request may win, so the answers are sorted before they are compared;
        // "already_undone" sorts before "ok". The count then shows a single return of 7, from 13
        // to 20, where two would give 27.
        results.sort();
        QCOMPARE(results, sameRequest ? (QStringList{"ok", "ok"}) : (QStringList{"already_undone", "ok"}));
        QCOMPARE(undoEntriesOf(removal.id()), 1);
        QCOMPARE(qty(bolt), 20);
    }

    // The job line a removal wrote goes with its undo, in the same step: a removal for a job
    // (one call, as the stock sheet makes it) or a line a client wrote naming its removal.
    void undoTakesBackTheJobLine_data() {
        QTest::addColumn<bool>("oneCall");
        QTest::newRow("removal for a job") << true;
        QTest::newRow("line naming the removal") << false;
    }
    void undoTakesBackTheJobLine() {
        QFETCH(bool, oneCall);
        const QString job = newJob(QStringLiteral("Porch"));
        QuantityEvent removal;
        if (oneCall) {
            // One call both takes the 3 bolts and writes the job line, and answers with the
            // removal's entry. The other branch makes the same state in two calls, where the last
            // argument ties the line to the removal. Without that link the undo would have nothing
            // to find the line by.
            removal = test::wait(stock(bob.get()).removeForJob(3, bolt.id(), job, newId()));
        } else {
            removal = adjust(bob.get(), bolt, -3);
            test::wait(JobsRepository(bob.get()).addInventoryMaterial(bolt.id(), bolt.name(), bolt.sku(), job,
                                                                      std::nullopt, alpha, 3, std::nullopt,
                                                                      std::nullopt, removal.id()));
        }
        // Shows that the line was there, so the 0 after the undo means it was removed and not that
        // it was never written.
        QCOMPARE(test::wait(JobsRepository(alice.get()).listMaterials(job)).size(), 1);
        test::wait(stock(bob.get()).revertEvent(removal.id(), newId()));
        QCOMPARE(test::wait(JobsRepository(alice.get()).listMaterials(job)).size(), 0);
        QCOMPARE(qty(bolt), 20);
    }

    // A client may link a material line only to its own removal of that item.
    void aLineNamesOnlyItsOwnRemoval_data() {
        QTest::addColumn<QString>("link");
        QTest::newRow("another's removal") << "other";
        QTest::newRow("an addition") << "addition";
        QTest::newRow("another item's removal") << "item";
        QTest::newRow("someone's transfer") << "receipt";
    }
    void aLineNamesOnlyItsOwnRemoval() {
        QFETCH(QString, link);
        const QString job = newJob(QStringLiteral("Deck"));
        QString eventId;
        QString receiptId;
        // Each link breaks one condition and keeps to the others: a removal of bolts made by
        // Alice, Bob's own entry but an addition, Bob's own removal but of tape while the line
        // names the bolt, and a transfer that Alice made. All of them must give the same refusal.
        if (link == QLatin1String("other"))
            eventId = adjust(alice.get(), bolt, -1).id();
        else if (link == QLatin1String("addition"))
            eventId = adjust(bob.get(), bolt, 1).id();
        else if (link == QLatin1String("item"))
            eventId = adjust(bob.get(), tape, -1).id();
        else
            receiptId = transfer({{bolt, 1}});
        // A receipt is linked through the transfer call and an event through the inventory call,
        // so the two cases take different routes. Bob sends the line in both.
        if (!receiptId.isEmpty()) {
            TransferMaterial line;
            line.itemId = bolt.id();
            line.itemName = bolt.name();
            line.quantity = 1;
            QCOMPARE(outcome(addTransferMaterials(QStringLiteral("Beta"), job, {line}, alpha, bob.get(), receiptId)),
                     QStringLiteral("invalid_event"));
        } else {
            QCOMPARE(outcome(JobsRepository(bob.get()).addInventoryMaterial(bolt.id(), bolt.name(), bolt.sku(), job,
                                                                            std::nullopt, alpha, 1, std::nullopt,
                                                                            std::nullopt, eventId)),
                     QStringLiteral("invalid_event"));
        }
    }

    // A 20-line transfer goes back whole: every source item regains its units, every
    // destination item gives them up, each entry names the one it takes back, the job lines
    // go, and the receipt says it was undone. A replay answers the same; a second undo is refused.
    void transferGoesBackWhole() {
        QList<QPair<InventoryItem, int>> lines;
        const QString tag = newId().left(6);
        for (int i = 0; i < 20; ++i) {
            const InventoryItem item = newItem(alpha, QStringLiteral("Part %1").arg(i), QStringLiteral("P%1-%2").arg(i).arg(tag));
            // Item i starts with 10 + i units and sends 1 + i % 5 of them, so the amounts run 1 to
            // 5 four times over and no item is emptied. Item 7, for example, starts with 17 and
            // sends 3. The varied numbers would show up a line that was returned to the wrong
            // item.
            adjust(alice.get(), item, 10 + i);
            lines.append({item, 1 + i % 5});
        }
        const QString job = newJob(QStringLiteral("Warehouse"));
        const QString receipt = transfer(lines);
        QList<TransferMaterial> moved;
        for (const auto& [item, n] : lines) {
            TransferMaterial m;
            m.itemId = item.id();
            m.itemName = item.name();
            m.quantity = n;
            moved.append(m);
        }
        // The lines are sent by Alice, who made the transfer, and carry the receipt id. That link
        // lets the undo of the receipt find and remove them.
        test::wait(addTransferMaterials(QStringLiteral("Beta"), job, moved, alpha, alice.get(), receipt));
        // Taken after the transfer and before the undo, since a destination item may hold older
        // stock. The undo must lower each by exactly what its line brought.
        QList<int> there;
        for (const auto& [item, n] : lines)
            there << qtyOf(destinationOf(receipt, item));
        QCOMPARE(test::wait(JobsRepository(alice.get()).listMaterials(job)).size(), 20);

        const QString request = newId();
        // The answer is the number of units brought back, not the number of lines: (1 + 2 + 3 + 4
        // + 5) × 4 = 60.
        QCOMPARE(test::wait(stock(alice.get()).revertTransfer(receipt, request)), 60);
        for (int i = 0; i < 20; ++i) {
            QCOMPARE(qty(lines[i].first), 10 + i);
            QCOMPARE(qtyOf(destinationOf(receipt, lines[i].first)), there[i] - lines[i].second);
        }
        // Each of the 20 lines wrote two entries, one leaving Alpha and one arriving in Beta, and
        // each needs its own undo: 40. The join goes from the undo to the entry it names, and from
        // there to the receipt.
        QCOMPARE(sql(QStringLiteral("select count(*) from quantity_events e join quantity_events o "
                                    "on o.id = e.reverts_event_id where o.transfer_receipt_id = '%1' and e.note = 'undo'")
                         .arg(receipt))
                     .toInt(),
                 40);
        QCOMPARE(test::wait(JobsRepository(alice.get()).listMaterials(job)).size(), 0);
        QCOMPARE(sql(QStringLiteral("select reverted_at is not null from transfer_receipts where id = '%1'").arg(receipt)),
                 QStringLiteral("t"));
        // The replay repeats the first answer of 60, though nothing moves this time. The last
        // check shows it on item 0, which would stand at 11 had its single unit come back twice.
        QCOMPARE(test::wait(stock(alice.get()).revertTransfer(receipt, request)), 60);
        QCOMPARE(outcome(stock(alice.get()).revertTransfer(receipt, newId())), QStringLiteral("already_undone"));
        QCOMPARE(qty(lines[0].first), 10);
    }

    // A commit that records the job's lines itself: they go with the undo too.
    void transferWithItsJobLinesGoesBack() {
        const QString job = newJob(QStringLiteral("Garage"));
        const CartRepository cart(alice.get());
        test::wait(cart.addItem(bolt.id(), alpha, 4));
        // The procedure is called by name so that a job id can be passed along; transfer() above
        // sends none. The commit then writes the material line itself, without a separate call.
        const QJsonObject done = test::wait(alice->rpc(QStringLiteral("commit_transfer_cart"),
                                                       {{"p_org_id", alpha}, {"p_job_name", "Garage"},
                                                        {"p_target_org_id", beta}, {"p_job_id", job}})
                                                .execute())
                                     .toObject();
        QCOMPARE(test::wait(JobsRepository(alice.get()).listMaterials(job)).size(), 1);
        test::wait(stock(alice.get()).revertTransfer(done.value("receipt_id").toString(), newId()));
        QCOMPARE(test::wait(JobsRepository(alice.get()).listMaterials(job)).size(), 0);
        QCOMPARE(qty(bolt), 20);
    }

    // When the destination no longer holds a line, nothing moves back and the refusal names it.
    void transferRefusals_data() {
        // These messages are compared whole, names included, unlike the codes in refusals(). A
        // line counts as gone if its destination holds too little, if its destination item is
        // deleted, or if the item it came from is deleted.
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("message");
        QTest::newRow("destination used part of two lines")
            << "used" << "transfer_lines_gone: Hex Bolt, Duct Tape";
        QTest::newRow("destination item deleted") << "deleted" << "transfer_lines_gone: Hex Bolt";
        QTest::newRow("source item deleted") << "source deleted" << "transfer_lines_gone: Duct Tape";
        QTest::newRow("staff lost the right") << "lost right" << "forbidden";
        QTest::newRow("outsider") << "outsider" << "not_found";
    }
    void transferRefusals() {
        QFETCH(QString, situation);
        QFETCH(QString, message);
        // Bob commits this transfer himself, so he is the one who could undo it, and the row where
        // he loses the right refuses him for that reason alone.
        const CartRepository cart(bob.get());
        test::wait(cart.addItem(bolt.id(), alpha, 5));
        test::wait(cart.addItem(tape.id(), alpha, 2));
        const QString receipt = test::wait(cart.commit(QStringLiteral("Truck"), alpha, beta)).value("receipt_id").toString();
        const QString boltThere = destinationOf(receipt, bolt);
        const QString tapeThere = destinationOf(receipt, tape);
        // Includes the 5 just sent and perhaps older stock, so the steps below work from this
        // number.
        const int boltThereBefore = qtyOf(boltThere);
        supa::Client* who = bob.get();
        if (situation == QLatin1String("used")) {
            // Each destination item (perhaps an older one the lines were combined into) keeps
            // less than its line brought.
            test::wait(stock(alice.get()).adjustQuantity(4 - boltThereBefore, boltThere));
            // The delta is worked out backwards from the count wanted: bolts end at 4 where 5 were
            // sent, tape at 1 where 2 were sent. If 12 bolts lay there, the change is 4 - 12 = -8.
            // Both lines fall one short, so both names have to appear in the message.
            test::wait(stock(alice.get()).adjustQuantity(1 - qtyOf(tapeThere), tapeThere));
        } else if (situation == QLatin1String("deleted")) {
            test::wait(ItemsRepository(alice.get()).softDeleteItem(boltThere));
        } else if (situation == QLatin1String("source deleted")) {
            test::wait(ItemsRepository(alice.get()).softDeleteItem(tape.id()));
        } else if (situation == QLatin1String("lost right")) {
            // The right is lost in Alpha alone and kept in Beta; losing it on one side is enough
            // for the refusal.
            sql(QStringLiteral("update memberships set permissions = permissions || '{\"transfer\": false}' "
                               "where user_id = '%1' and organization_id = '%2'")
                    .arg(bobId, alpha));
        } else {
            who = carol.get();
        }
        const int boltHere = qty(bolt);
        // Caught here and not through outcome(), which would cut off the item names. If nothing is
        // thrown, QFAIL ends the test at once.
        try {
            test::wait(stock(who).revertTransfer(receipt, newId()));
            QFAIL("the undo went through");
        } catch (const supa::BackendError& e) {
            QCOMPARE(e.message(), message);
        }
        QCOMPARE(qty(bolt), boltHere);
        // The deleted destination item is not read back. In the other rows it must hold what the
        // setup left: 4 where it was used, the measured count elsewhere.
        if (situation != QLatin1String("deleted"))
            QCOMPARE(qtyOf(boltThere), situation == QLatin1String("used") ? 4 : boltThereBefore);
        // No entry of the receipt may have been taken back, not even for a line that could have
        // been. With only the bolt's destination deleted, the tape must stay in Beta as well: a
        // transfer goes back whole or not at all.
        QCOMPARE(sql(QStringLiteral("select count(*) from quantity_events e join quantity_events o "
                                    "on o.id = e.reverts_event_id where o.transfer_receipt_id = '%1'")
                         .arg(receipt))
                     .toInt(),
                 0);
        QCOMPARE(sql(QStringLiteral("select reverted_at is null from transfer_receipts where id = '%1'").arg(receipt)),
                 QStringLiteral("t"));
    }

    // Two windows undo the same transfer at once: it moves back once.
    void twoTransferUndosAtOnce() {
        const QString receipt = transfer({{bolt, 5}, {tape, 6}});
        const int boltThere = qtyOf(destinationOf(receipt, bolt));
        auto a = stock(alice.get()).revertTransfer(receipt, newId());
        auto b = stock(alice2.get()).revertTransfer(receipt, newId());
        // Both undos were started above, so these waits only collect the answers, and sorting
        // makes it irrelevant which window won.
        QStringList results{outcome(std::move(a)), outcome(std::move(b))};
        results.sort();
        QCOMPARE(results, (QStringList{"already_undone", "ok"}));
        QCOMPARE(qty(bolt), 20);
        QCOMPARE(qty(tape), 6);
        QCOMPARE(qtyOf(destinationOf(receipt, bolt)), boltThere - 5);
    }

    // One item moved to another inventory from its page: part of its stock (a copy holds it at
    // the destination) or all of it (the item itself moved). Undo brings the units back, the
    // whole item into the folder it left; a destination that no longer holds them refuses.
    void itemTransferGoesBack_data() {
        // The crate holds 20, so moving 8 is a partial move and moving 20 a full one. With a
        // matching item in Beta the 8 are combined into that one. The mode column checks the
        // transfer's own answer, so a row cannot pass by having tested another kind of move.
        QTest::addColumn<int>("moved");
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("code");
        QTest::newRow("part") << 8 << "" << "partial" << "ok";
        QTest::newRow("whole item") << 20 << "" << "full" << "ok";
        QTest::newRow("onto a matching item there") << 8 << "match" << "combined" << "ok";
        QTest::newRow("part, copy used since") << 8 << "use" << "partial" << "transfer_lines_gone";
        QTest::newRow("whole item, stock added since") << 20 << "add" << "full" << "transfer_lines_gone";
        QTest::newRow("part, item deleted here") << 8 << "delete source" << "partial" << "item_gone";
        QTest::newRow("staff lost the right") << 8 << "lost right" << "partial" << "forbidden";
    }
    void itemTransferGoesBack() {
        QFETCH(int, moved);
        QFETCH(QString, meanwhile);
        QFETCH(QString, mode);
        QFETCH(QString, code);
        // A name and SKU of its own keep the crate from matching leftovers in Beta. Only the
        // "match" row, which creates a twin there first, should find something to combine with.
        const QString tag = newId().left(8);
        // The crate is put in a folder so that the check at the end can tell whether it came back
        // to the same place and not merely to the same organization.
        const QString folder = test::wait(ItemsRepository(alice.get()).createFolder(QStringLiteral("Shelf"), alpha)).id();
        const InventoryItem crate = test::wait(ItemsRepository(alice.get()).createItem(
            {.organizationId = alpha, .name = QStringLiteral("Crate ") + tag, .folderId = folder,
             .sku = QStringLiteral("CR-") + tag}));
        adjust(alice.get(), crate, 20);
        if (meanwhile == QLatin1String("match"))
            newItem(beta, QStringLiteral("Crate ") + tag, QStringLiteral("CR-") + tag);
        const QJsonObject answer = test::wait(bob->rpc(QStringLiteral("transfer_item_quantity"),
                                                       {{"p_item_id", crate.id()}, {"p_target_org_id", beta},
                                                        {"p_quantity", moved}})
                                                  .execute())
                                       .toObject();
        QCOMPARE(answer.value("mode").toString(), mode);
        const QString there = answer.value("target_item_id").toString();
        QVERIFY(!there.isEmpty());
        // Taking 1 from the copy leaves 7 where 8 are owed. Adding 1 to the wholly moved item
        // makes it 21, and that is refused as well: the item goes back as a whole only while it
        // still holds what was moved.
        if (meanwhile == QLatin1String("use"))
            test::wait(stock(alice.get()).adjustQuantity(-1, there));
        else if (meanwhile == QLatin1String("add"))
            test::wait(stock(alice.get()).adjustQuantity(1, there));
        else if (meanwhile == QLatin1String("delete source"))
            test::wait(ItemsRepository(alice.get()).softDeleteItem(crate.id()));
        else if (meanwhile == QLatin1String("lost right"))
            sql(QStringLiteral("update memberships set permissions = permissions || '{\"transfer\": false}' "
                               "where user_id = '%1' and organization_id = '%2'")
                    .arg(bobId, alpha));
        // Puts organization and quantity of both items in one string, such as "A:12,B:8", so a
        // single comparison covers place and count. After a full move both ids are the same and
        // the string has one part. The order by id keeps it stable between the two readings.
        const auto where = [&] {
            return sql(QStringLiteral("select string_agg(organization_id || ':' || quantity, ',' order by id) "
                                      "from items where id in ('%1', '%2')")
                           .arg(crate.id(), there));
        };
        const QString before = where();
        const QString request = newId();
        QCOMPARE(outcome(stock(bob.get()).revertItemTransfer(crate.id(), there, request)), code);
        if (code != QLatin1String("ok")) {
            QCOMPARE(where(), before);
            return;
        }
        QCOMPARE(qty(crate), 20);
        // A refused undo has already returned above. Here the crate must be in Alpha and in its
        // old folder again; coalesce turns a missing folder into an empty string, which then
        // differs from the folder expected.
        QCOMPARE(sql(QStringLiteral("select organization_id || '/' || coalesce(folder_id::text, '') from items where id = '%1'")
                         .arg(crate.id())),
                 alpha + QLatin1Char('/') + folder);
        // After a full move the target is the crate itself, whose 20 were checked above. Otherwise
        // the item in Beta held just the 8 sent, since the copy was new and the twin started
        // without stock, so it must be back at 0.
        if (there != crate.id())
            QCOMPARE(qtyOf(there), 0);
        // Both halves are taken back, each by an entry naming it; once.
        QCOMPARE(sql(QStringLiteral("select count(*) from quantity_events where reverts_event_id is not null "
                                    "and item_id in ('%1', '%2')")
                         .arg(crate.id(), there))
                     .toInt(),
                 2);
        // The replay answers with the moved amount again, and a new request id is refused. The
        // last count shows that neither brought the units back twice.
        QCOMPARE(test::wait(stock(bob.get()).revertItemTransfer(crate.id(), there, request)), moved);
        QCOMPARE(outcome(stock(bob.get()).revertItemTransfer(crate.id(), there, newId())), QStringLiteral("already_undone"));
        QCOMPARE(qty(crate), 20);
    }

    // Two windows undo one item's move at once: the units come back once.
    void twoItemTransferUndosAtOnce() {
        const QJsonObject answer = test::wait(alice->rpc(QStringLiteral("transfer_item_quantity"),
                                                         {{"p_item_id", bolt.id()}, {"p_target_org_id", beta},
                                                          {"p_quantity", 6}})
                                                  .execute())
                                       .toObject();
        const QString there = answer.value("target_item_id").toString();
        const int thereAfter = qtyOf(there);  // an older item of the name there may hold more
        auto a = stock(alice.get()).revertItemTransfer(bolt.id(), there, newId());
        auto b = stock(alice2.get()).revertItemTransfer(bolt.id(), there, newId());
        QStringList results{outcome(std::move(a)), outcome(std::move(b))};
        results.sort();
        QCOMPARE(results, (QStringList{"already_undone", "ok"}));
        QCOMPARE(qty(bolt), 20);
        // Six units leave the destination once. Measured against the count taken before the undos,
        // this holds whether or not older stock was there.
        QCOMPARE(qtyOf(there), thereAfter - 6);
    }

    // An import's stock changes go back in one step, up and down; the items it created stay,
    // at zero.
    void importGoesBack() {
        const QString importRequest = newId();
        QJsonArray rows;
        // An imported quantity is the new count, not a change. The bolts go from 20 to 50, the
        // tape from 6 to 2, and the hinge, whose SKU is new, is created with 8. So the run books
        // +30, -4 and +8, and the undo has to work in both directions.
        rows.append(QJsonObject{{"rec", 1}, {"name", "Hex Bolt"}, {"sku", bolt.sku()}, {"quantity", 50}});
        rows.append(QJsonObject{{"rec", 2}, {"name", "Hinge"}, {"sku", "HINGE-" + importRequest.left(6)}, {"quantity", 8}});
        rows.append(QJsonObject{{"rec", 3}, {"name", "Duct Tape"}, {"sku", tape.sku()}, {"quantity", 2}});
        const QJsonArray columns{"name", "sku", "quantity"};
        const auto run = [&](const QString& request) {
            return test::wait(alice->rpc(QStringLiteral("import_inventory_rows"),
                                         {{"p_org_id", alpha}, {"p_rows", rows}, {"p_request_id", request},
                                          {"p_columns", columns}})
                                  .execute());
        };
        run(importRequest);
        QCOMPARE(qty(bolt), 50);
        QCOMPARE(qty(tape), 2);
        const QString hinge = sql(QStringLiteral("select id from items where sku = 'HINGE-%1'").arg(importRequest.left(6)));
        QCOMPARE(qtyOf(hinge), 8);

        // Bob belongs to Alpha and is told he may not undo it. Carol, who does not, gets the same
        // answer as for a run that does not exist. Both are tried before the real undo, while
        // there is still something to take back.
        QCOMPARE(outcome(stock(bob.get()).revertImport(importRequest, newId())), QStringLiteral("forbidden"));
        QCOMPARE(outcome(stock(carol.get()).revertImport(importRequest, newId())), QStringLiteral("not_found"));
        const QString request = newId();
        // The answer is the number of stock changes taken back: bolt, hinge and tape. A replay of
        // the same request answers 0 here, unlike the transfer undos, which repeat their first
        // number.
        QCOMPARE(test::wait(stock(alice.get()).revertImport(importRequest, request)), 3);
        QCOMPARE(qty(bolt), 20);
        QCOMPARE(qty(tape), 6);
        QCOMPARE(qtyOf(hinge), 0);
        QCOMPARE(test::wait(stock(alice.get()).revertImport(importRequest, request)), 0);  // the replay
        QCOMPARE(outcome(stock(alice.get()).revertImport(importRequest, newId())), QStringLiteral("already_undone"));
        QCOMPARE(qty(bolt), 20);
    }

    void importRefusals_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("message");
        QTest::newRow("stock used since") << "used" << "import_lines_gone: Hex Bolt";
        QTest::newRow("no stock booked") << "nothing" << "nothing_to_undo";
        QTest::newRow("every change undone one by one") << "undone" << "nothing_to_undo";
        QTest::newRow("unknown run") << "unknown" << "not_found";
    }
    void importRefusals() {
        QFETCH(QString, situation);
        QFETCH(QString, message);
        const QString importRequest = newId();
        QJsonArray rows;
        // For "nothing" the rows carry the counts the items already have, 20 and 6, so the import
        // books no stock change. Otherwise they set 30 and 9, which books +10 and +3.
        rows.append(QJsonObject{{"rec", 1}, {"name", "Hex Bolt"}, {"sku", bolt.sku()},
                                {"quantity", situation == QLatin1String("nothing") ? 20 : 30}});
        rows.append(QJsonObject{{"rec", 2}, {"name", "Duct Tape"}, {"sku", tape.sku()},
                                {"quantity", situation == QLatin1String("nothing") ? 6 : 9}});
        test::wait(alice->rpc(QStringLiteral("import_inventory_rows"),
                              {{"p_org_id", alpha}, {"p_rows", rows}, {"p_request_id", importRequest},
                               {"p_columns", QJsonArray{"name", "sku", "quantity"}}})
                       .execute());
        if (situation == QLatin1String("used")) {
            adjust(alice.get(), bolt, -25);  // 30 -> 5: taking back +10 would leave -5
        } else if (situation == QLatin1String("undone")) {
            // The import's entries carry request ids that begin with the run's id and a colon,
            // which is how they are found here. Undoing each one singly brings the stock back to
            // 20 and 6 and leaves the import undo with no open change.
            const QString ids = sql(QStringLiteral("select string_agg(id::text, ',') from quantity_events where "
                                                   "client_request_id like '%1:%'")
                                        .arg(importRequest));
            for (const QString& id : ids.split(QLatin1Char(',')))
                test::wait(stock(alice.get()).revertEvent(id, newId()));
        }
        const int boltBefore = qty(bolt);
        const int tapeBefore = qty(tape);
        try {
            // The unknown run is an id that was never imported. The real import has still been
            // made, so the checks below also show that its stock stays put.
            test::wait(stock(alice.get()).revertImport(situation == QLatin1String("unknown") ? newId() : importRequest,
                                                       newId()));
            QFAIL("the undo went through");
        } catch (const supa::BackendError& e) {
            QCOMPARE(e.message(), message);
        }
        // In the "used" row the tape's +3 could have been taken back on its own, but it has to
        // stay at 9: one line that is gone holds back the whole import.
        QCOMPARE(qty(bolt), boltBefore);
        QCOMPARE(qty(tape), tapeBefore);
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The class with Q_OBJECT is
// declared in this .cpp, so its moc output has to be included after it.
QTEST_GUILESS_MAIN(TstUndoLive)
#include "tst_undo_live.moc"
