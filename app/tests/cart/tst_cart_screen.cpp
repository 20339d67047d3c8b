// The transfer cart screen's state on the real server: the commit with and without a job, its
// checks, a cancel and a refusal as one table; a job closed meanwhile; the remembered
// destination; the inventory changing under the page; folder loads that end late and lines
// whose folder belongs to another destination; quantity
// input; saves awaited before the commit; and a dropped answer to a commit that went through.

#include "cart_fixture.h"
#include "core/preferences.h"
#include "data/cart/cart_repository.h"
#include "data/jobs/closed_jobs.h"
#include "features/cart/cart_screen.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace corvane;

namespace {

QStringList labels(const QVariantList& choices) {
    QStringList out;
    for (const QVariant& c : choices)
        out << c.toMap().value(QStringLiteral("label")).toString();
    return out;
}

}  // namespace

class TstCartScreen : public QObject {
    Q_OBJECT
    QHash<QString, QString> env;
    test::CartFixture f;

    state::Container& c() { return f.c(); }
    std::unique_ptr<CartScreenState> screen() {
        auto s = std::make_unique<CartScreenState>(&c(), nullptr);
        QTest::qWait(0);  // the restore runs after the first turn of the event loop
        // The screen reads the draft again when it opens.
        QTest::qWaitFor([this] { return !c().read(cartProvider).loading; }, 10000);
        return s;
    }
    void choose(CartScreenState& s, const QString& orgId) {
        test::wait(s.loadFolders(orgId, true));
    }
    void add(const QString& itemId, int quantity) { test::wait(f.cart().addItem(itemId, quantity)); }
    QVariantMap lineOf(CartScreenState& s, const QString& itemId) {
        for (const QVariant& l : s.lines()) {
            if (l.toMap().value("itemId").toString() == itemId)
                return l.toMap();
        }
        return {};
    }

private slots:
    void initTestCase() { CORVANE_REQUIRE_STACK(env); }
    void init() { f.setUp(env); }
    void cleanup() { f.tearDown(); }

    // The message from a refused commit goes as soon as the cart or its choices change, and
    // stays while nothing does.
    void aStaleMessageGoesWithItsInput_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("a line's quantity") << "quantity" << true;
        QTest::newRow("a line removed") << "remove" << true;
        QTest::newRow("the reference") << "reference" << true;
        QTest::newRow("the job") << "job" << true;
        QTest::newRow("the same quantity again") << "same quantity" << false;
    }
    void aStaleMessageGoesWithItsInput() {
        QFETCH(QString, change);
        QFETCH(bool, cleared);
        add(f.bolt.id(), 5);
        auto s = screen();
        choose(*s, f.fx->beta);
        test::wait(s->commitFlow());
        QCOMPARE(s->message(), QStringLiteral("Enter a reference name, or link an open job."));
        if (change == QLatin1String("quantity"))
            test::wait(s->flushQuantity(f.bolt.id(), QStringLiteral("4")));
        else if (change == QLatin1String("remove"))
            test::wait(s->removeFlow(f.bolt.id()));
        else if (change == QLatin1String("reference"))
            s->setReferenceText(QStringLiteral("Van"));
        else if (change == QLatin1String("job"))
            s->chooseJob(f.job.id());
        else
            test::wait(s->flushQuantity(f.bolt.id(), QStringLiteral("5")));
        QCOMPARE(s->message().isEmpty(), cleared);
    }

    void commit_data() {
        QTest::addColumn<bool>("withJob");
        QTest::addColumn<QString>("reference");
        QTest::addColumn<bool>("destination");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<int>("quantity");
        QTest::addColumn<QString>("message");  // a prefix the screen message contains
        QTest::addColumn<QString>("notice");   // the start of the notice shown
        QTest::addColumn<bool>("moved");
        QTest::newRow("reference") << false << " Restock van " << true << true << 5 << ""
                                   << "\u201cRestock van\u201d: transferred 1 line(s). Destination remembered on this device."
                                   << true;
        QTest::newRow("job") << true << "" << true << true << 5 << ""
                             << "Job \u201cJob A\u201d: transferred 1 line(s); materials updated." << true;
        QTest::newRow("blank reference") << false << "   " << true << true << 5
                                         << "Enter a reference name, or link an open job." << "" << false;
        QTest::newRow("no destination") << false << "Ref" << false << true << 5
                                        << "Choose a destination inventory." << "" << false;
        QTest::newRow("cancelled") << false << "Ref" << true << false << 5 << "" << "" << false;
        QTest::newRow("refused") << false << "Ref" << true << true << 25
                                 << "Not enough stock of Hex Bolt M6 x 30: 20 on hand, 25 requested." << "" << false;
    }
    void commit() {
        QFETCH(bool, withJob);
        QFETCH(QString, reference);
        QFETCH(bool, destination);
        QFETCH(bool, confirm);
        QFETCH(int, quantity);
        QFETCH(QString, message);
        QFETCH(QString, notice);
        QFETCH(bool, moved);
        add(f.bolt.id(), quantity);
        auto s = screen();
        if (destination)
            choose(*s, f.fx->beta);
        if (withJob)
            s->chooseJob(f.job.id());
        s->setReferenceText(reference);
        f.fakes->dialogs.answers.enqueue(confirm);
        f.transport->requests.clear();
        s->commit();
        s->commit();  // a second press while the first runs
        test::wait(s->commitFlow());
        QTRY_VERIFY_WITH_TIMEOUT(!s->committing() && !s->busy(), 10000);
        QCOMPARE(f.transport->count("job_material_lines"), 0);  // the commit writes them itself

        QVERIFY2(message.isEmpty() ? s->message().isEmpty() : s->message().contains(message),
                 qPrintable(s->message()));
        QCOMPARE(f.transport->count("commit_transfer_cart"), moved || message.startsWith("Not enough stock") ? 1 : 0);
        if (notice.isEmpty())
            QVERIFY(f.fakes->notices.texts().isEmpty());
        else
            QVERIFY2(f.fakes->notices.texts().last().startsWith(notice), qPrintable(f.fakes->notices.texts().join("|")));
        QCOMPARE(f.quantityOf(f.bolt.id()), moved ? 20 - quantity : 20);
        const QList<JobMaterialLine> materials = test::wait(JobsRepository().listMaterials(f.job.id()));
        if (moved) {
            QCOMPARE(f.location(), QStringLiteral("/home"));
            QCOMPARE(c().read(cartProvider).lineCount(), 0);
            QCOMPARE(s->referenceText(), QString());
            QCOMPARE(s->selectedJobId(), QString::fromLatin1(noJobId));
            bool there = false;
            for (const InventoryItem& i : f.itemsIn(f.fx->beta))
                there = there || (i.sku() == "FAS-M6-30" && i.quantity() == quantity);
            QVERIFY(there);
            const auto receipts = test::wait(ReceiptsRepository().listAllViewableReceipts());
            QVERIFY(!receipts.isEmpty());
            QCOMPARE(receipts.first().jobName(), withJob ? QStringLiteral("Job A") : reference.trimmed());
        } else {
            QCOMPARE(c().read(cartProvider).lineCount(), 1);
            QCOMPARE(c().read(cartProvider).lines.first().quantity(), quantity);
        }
        // Materials only with a job, written by the commit itself.
        QCOMPARE(materials.size(), withJob && moved ? 1 : 0);
        if (!materials.isEmpty()) {
            QCOMPARE(materials.first().quantity(), quantity);
            QCOMPARE(materials.first().note(), QStringLiteral("Stock transfer \u2192 Beta"));
        }
        if (confirm && !message.startsWith("Enter") && !message.startsWith("Choose")) {
            QCOMPARE(f.fakes->dialogs.requests.size(), 1);  // asked once despite two presses
            const QString asked = f.fakes->dialogs.requests.first().args.value("message").toString();
            QVERIFY2(asked.startsWith(QStringLiteral("Transfer 1 line(s) / %1 unit(s)\n").arg(quantity)), qPrintable(asked));
            QVERIFY(asked.contains("\nTo: Beta\n"));
        }
    }

    // A commit short on several lines is refused once, naming every short line; the cart
    // marks those lines (and only those) until the quantity of one changes.
    void shortLinesAreNamedAndMarkedTogether_data() {
        QTest::addColumn<int>("bolts");    // 20 on hand
        QTest::addColumn<int>("hammers");  // 4 on hand
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("boltMarked");
        QTest::addColumn<bool>("hammerMarked");
        QTest::newRow("both short")
            << 25 << 6
            << "Not enough stock of Hex Bolt M6 x 30: 20 on hand, 25 requested; Claw Hammer: 4 on hand, 6 requested."
            << true << true;
        QTest::newRow("one of two short") << 5 << 9 << "Not enough stock of Claw Hammer: 4 on hand, 9 requested."
                                          << false << true;
    }
    void shortLinesAreNamedAndMarkedTogether() {
        QFETCH(int, bolts);
        QFETCH(int, hammers);
        QFETCH(QString, message);
        QFETCH(bool, boltMarked);
        QFETCH(bool, hammerMarked);
        add(f.bolt.id(), bolts);
        add(f.hammer.id(), hammers);
        auto s = screen();
        choose(*s, f.fx->beta);
        s->setReferenceText(QStringLiteral("Ref"));
        f.fakes->dialogs.answers.enqueue(true);
        f.transport->requests.clear();
        test::wait(s->commitFlow());
        QCOMPARE(s->message(), message);
        QCOMPARE(f.transport->count("commit_transfer_cart"), 1);
        const QString boltShort = lineOf(*s, f.bolt.id()).value("shortText").toString();
        const QString hammerShort = lineOf(*s, f.hammer.id()).value("shortText").toString();
        QCOMPARE(!boltShort.isEmpty(), boltMarked);
        QCOMPARE(hammerShort, QStringLiteral("Not enough stock: 4 on hand, %1 requested").arg(hammers));
        QCOMPARE(!hammerShort.isEmpty(), hammerMarked);
        QCOMPARE(f.quantityOf(f.bolt.id()), 20);  // nothing moved
        QCOMPARE(f.quantityOf(f.hammer.id()), 4);

        test::wait(s->flushQuantity(f.hammer.id(), QStringLiteral("4")));
        QCOMPARE(s->message(), QString());
        QVERIFY(lineOf(*s, f.bolt.id()).value("shortText").toString().isEmpty());
        QVERIFY(lineOf(*s, f.hammer.id()).value("shortText").toString().isEmpty());
    }

    // Picking stores the destination before its folders load; the next visit preselects it
    // without storing again; a stored inventory that is no choice preselects nothing.
    void remembersTheDestination() {
        add(f.bolt.id(), 1);
        const QString key = lastDestinationKey(f.fx->alpha);
        preferences().remove(key);
        {
            auto s = screen();
            QCOMPARE(s->destinationId(), QString());
            f.transport->holdIf = [](const supa::Request& r) { return test::pathHas(r, "folders"); };
            s->chooseDestination(f.gamma);
            QTRY_VERIFY_WITH_TIMEOUT(f.transport->gate, 5000);
            QCOMPARE(preferences().getString(key), f.gamma);
            QVERIFY(s->loadingFolders());
            f.transport->release();
            QTRY_VERIFY_WITH_TIMEOUT(!s->loadingFolders(), 5000);
        }
        auto again = screen();
        QTRY_COMPARE_WITH_TIMEOUT(again->destinationId(), f.gamma, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!again->loadingFolders(), 5000);
        preferences().setString(key, QStringLiteral("not-an-inventory"));
        auto stale = screen();
        QTest::qWait(300);
        QCOMPARE(stale->destinationId(), QString());
    }

    // The sidebar switches the source while the page is open: the pick goes, the new
    // inventory's remembered pick comes, and the source itself is never a destination.
    void inventorySwitchResetsTheDestination() {
        preferences().setString(lastDestinationKey(f.fx->beta), f.gamma);
        auto s = screen();
        choose(*s, f.fx->beta);
        QCOMPARE(s->destinationId(), f.fx->beta);
        f.fx->select(f.fx->beta);
        QTRY_COMPARE_WITH_TIMEOUT(s->destinationId(), f.gamma, 5000);
        QStringList ids;
        for (const QVariant& d : s->destinations())
            ids << d.toMap().value("id").toString();
        QVERIFY(!ids.contains(f.fx->beta));
        QVERIFY(ids.contains(f.fx->alpha));
        test::wait(s->loadFolders(f.fx->beta, true));  // the source itself: refused
        QCOMPARE(s->destinationId(), f.gamma);
    }

    // Beta's folders arrive after Gamma was picked: not shown as Gamma's. A line aimed at
    // Beta's Crates goes back to Unfiled once Gamma's folders are in (on the backend too, and
    // the user is told), so the commit never meets a folder of another inventory.
    void lateFoldersAreDroppedAndForeignFoldersReset() {
        add(f.bolt.id(), 1);
        test::wait(f.cart().setLineFolder(f.bolt.id(), f.fx->crates.id()));
        auto s = screen();
        choose(*s, f.fx->beta);
        QCOMPARE(labels(s->folderChoices()), (QStringList{"Unfiled (no folder)", "Crates"}));
        QCOMPARE(lineOf(*s, f.bolt.id()).value("folderIndex").toInt(), 1);  // its own destination: kept
        QVERIFY(f.fakes->notices.texts().isEmpty());

        const QString beta = f.fx->beta;
        f.transport->holdIf = [beta](const supa::Request& r) {
            return test::pathHas(r, "folders") && r.url.toString().contains(beta);
        };
        s->chooseDestination(f.fx->beta);
        QTRY_VERIFY_WITH_TIMEOUT(f.transport->gate, 5000);
        choose(*s, f.gamma);
        f.transport->release();
        QTest::qWait(800);
        QCOMPARE(s->destinationId(), f.gamma);
        QCOMPARE(labels(s->folderChoices()), QStringList{"Unfiled (no folder)"});
        QTRY_COMPARE_WITH_TIMEOUT(c().read(cartProvider).lines.first().targetFolderId(), QString(), 5000);
        QCOMPARE(lineOf(*s, f.bolt.id()).value("folderIndex").toInt(), 0);
        QCOMPARE(f.fakes->notices.texts(),
                 QStringList{"1 line(s) had a folder of another inventory and now go to Unfiled (no folder)."});

        s->setReferenceText("Van");
        f.fakes->dialogs.answers.enqueue(true);
        test::wait(s->commitFlow());
        QCOMPARE(s->message(), QString());
        QCOMPARE(f.location(), QStringLiteral("/home"));
    }

    // The chosen job was closed elsewhere while the page was open: nothing moves, and the user
    // is asked to reopen it (the commit then goes ahead, materials and all) or to pick another.
    void aJobClosedMeanwhileMovesNothing_data() {
        QTest::addColumn<bool>("reopen");
        QTest::newRow("reopen the job") << true;
        QTest::newRow("pick another job") << false;
    }
    void aJobClosedMeanwhileMovesNothing() {
        QFETCH(bool, reopen);
        add(f.bolt.id(), 3);
        auto s = screen();
        choose(*s, f.fx->beta);
        QTRY_VERIFY_WITH_TIMEOUT(s->jobsStatus() == QStringLiteral("loaded"), 5000);
        s->chooseJob(f.job.id());
        test::wait(JobsRepository().updateJob(f.job.id(), JobUpdate{.status = QStringLiteral("closed")}));
        f.fakes->dialogs.answers.enqueue(true);    // "Transfer all"
        f.fakes->dialogs.answers.enqueue(reopen);  // "Reopen job" or "Pick another job"
        test::wait(s->commitFlow());
        QCOMPARE(f.fakes->dialogs.requests.size(), 2);
        const auto& asked = f.fakes->dialogs.requests.last().args;
        QCOMPARE(asked.value("title").toString(), QStringLiteral("Job closed"));
        QCOMPARE(asked.value("message").toString(), closedJobSentence(QStringLiteral("Job A")));
        QCOMPARE(asked.value("confirmLabel").toString(), QStringLiteral("Reopen job"));
        QCOMPARE(asked.value("cancelLabel").toString(), QStringLiteral("Pick another job"));
        const QList<JobMaterialLine> materials = test::wait(JobsRepository().listMaterials(f.job.id()));
        if (reopen) {
            QCOMPARE(f.location(), QStringLiteral("/home"));
            QCOMPARE(f.quantityOf(f.bolt.id()), 17);
            QCOMPARE(materials.size(), 1);
            QCOMPARE(f.transport->count("commit_transfer_cart"), 2);
            return;
        }
        QCOMPARE(s->message(), QStringLiteral("Nothing was transferred. Pick another job or enter a reference."));
        QCOMPARE(s->shownJobId(), QString::fromLatin1(noJobId));
        QCOMPARE(f.quantityOf(f.bolt.id()), 20);
        QCOMPARE(c().read(cartProvider).lineCount(), 1);
        QVERIFY(materials.isEmpty());
        QCOMPARE(f.transport->count("commit_transfer_cart"), 1);
    }

    // A line added from another window or device is on the screen when it opens.
    void opensWithTheBackendsDraft() {
        add(f.bolt.id(), 2);
        test::wait(CartRepository().addItem(f.hammer.id(), f.fx->alpha, 1));  // not through this client's cart
        QCOMPARE(c().read(cartProvider).lines.size(), 1);
        auto s = screen();
        QCOMPARE(c().read(cartProvider).lines.size(), 2);
    }

    // A line holding more than is on hand says so on its card before any commit.
    void moreThanOnHandIsFlagged() {
        add(f.bolt.id(), 25);  // 20 on hand
        auto s = screen();
        QCOMPARE(lineOf(*s, f.bolt.id()).value("overStockText").toString(),
                 QStringLiteral("More than the 20 in stock: the transfer will be refused unless stock arrives first."));
        test::wait(f.cart().setQuantity(f.bolt.id(), 20));
        QTRY_COMPARE(lineOf(*s, f.bolt.id()).value("overStockText").toString(), QString());
    }

    void quantityInput_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");  // 0: the line is gone; -1: nothing sent, line kept
        QTest::newRow("digits") << "7" << 7;
        QTest::newRow("spaces") << " 3 " << 3;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("ten digits: refused, line kept") << "1234567890" << -1;
        QTest::newRow("sign") << "-2" << 0;
    }
    void quantityInput() {
        QFETCH(QString, text);
        QFETCH(int, expected);
        add(f.bolt.id(), 2);
        auto s = screen();
        f.transport->requests.clear();
        s->saveQuantity(f.bolt.id(), text);
        s->saveQuantity(f.bolt.id(), text);  // Enter and editing-finished together: one save
        QTRY_VERIFY_WITH_TIMEOUT(!s->isSaving(f.bolt.id()) && !c().read(cartProvider).loading, 10000);
        if (expected < 0) {
            QCOMPARE(f.transport->requests.size(), 0);
            QCOMPARE(c().read(cartProvider).lines.first().quantity(), 2);
            QCOMPARE(f.fakes->notices.texts().last(), QStringLiteral("Enter a quantity of at most 9 digits."));
            return;
        }
        QCOMPARE(f.transport->count("transfer_cart_upsert_line") + f.transport->count("transfer_cart_remove_line"), 1);
        if (expected == 0)
            QCOMPARE(c().read(cartProvider).lineCount(), 0);
        else
            QCOMPARE(c().read(cartProvider).lines.first().quantity(), expected);
        // The same value again sends nothing.
        f.transport->requests.clear();
        if (expected > 0) {
            test::wait(s->flushQuantity(f.bolt.id(), QString::number(expected)));
            QCOMPARE(f.transport->requests.size(), 0);
        }
    }

    // A quantity still being saved when "Transfer now" is pressed: the commit waits for it,
    // and what is confirmed, moved and recorded is the saved quantity.
    void commitAwaitsPendingSaves() {
        add(f.bolt.id(), 2);
        auto s = screen();
        choose(*s, f.fx->beta);
        s->chooseJob(f.job.id());
        f.transport->holdIf = [](const supa::Request& r) { return test::pathHas(r, "transfer_cart_upsert_line"); };
        s->saveQuantity(f.bolt.id(), "6");
        QTRY_VERIFY_WITH_TIMEOUT(f.transport->gate, 5000);
        f.fakes->dialogs.answers.enqueue(true);
        s->commit();
        QTest::qWait(200);
        QCOMPARE(f.fakes->dialogs.requests.size(), 0);
        f.transport->release();
        QTRY_COMPARE_WITH_TIMEOUT(f.location(), QStringLiteral("/home"), 10000);
        QCOMPARE(f.fakes->dialogs.requests.size(), 1);
        QVERIFY(f.fakes->dialogs.requests.first().args.value("message").toString().startsWith("Transfer 1 line(s) / 6 unit(s)"));
        QCOMPARE(f.quantityOf(f.bolt.id()), 14);
        const QList<JobMaterialLine> materials = test::wait(JobsRepository().listMaterials(f.job.id()));
        QCOMPARE(materials.size(), 1);
        QCOMPARE(materials.first().quantity(), 6);
    }

    // The success notice offers "Undo" for ten seconds: pressed, every line moves back and the
    // job's materials for it go, in one step.
    void theSuccessNoticeUndoesTheTransfer() {
        add(f.bolt.id(), 6);
        add(f.hammer.id(), 4);
        auto s = screen();
        choose(*s, f.fx->beta);
        s->chooseJob(f.job.id());
        f.fakes->dialogs.answers.enqueue(true);
        test::wait(s->commitFlow());
        QCOMPARE(f.quantityOf(f.bolt.id()), 14);
        QCOMPARE(test::wait(JobsRepository().listMaterials(f.job.id())).size(), 2);
        const Notice done = f.fakes->notices.shown.last();
        QCOMPARE(done.text, QStringLiteral("Job \u201cJob A\u201d: transferred 2 line(s); materials updated."));
        QCOMPARE(done.actionLabel, QStringLiteral("Undo"));
        QVERIFY(done.expires);
        QCOMPARE(done.durationMs, 10000);
        done.onAction();
        QTRY_COMPARE_WITH_TIMEOUT(f.fakes->notices.shown.last().text, QStringLiteral("Transfer undone"), 10000);
        QCOMPARE(f.quantityOf(f.bolt.id()), 20);
        QCOMPARE(f.quantityOf(f.hammer.id()), 4);
        QCOMPARE(test::wait(JobsRepository().listMaterials(f.job.id())).size(), 0);
    }

    // The draft changed behind the screen's back (the same account elsewhere): the job's
    // materials and the receipt e-mail, as sent, list what the backend moved, escaped.
    void recordsWhatMovedNotTheScreensCopy() {
        const InventoryItem hook = test::wait(ItemsRepository().createItem(
            {.organizationId = f.fx->alpha, .name = QStringLiteral("Hook <b>&\""), .sku = QStringLiteral("H&1")}));
        test::wait(StockRepository().adjustQuantity(3, hook.id()));
        add(f.bolt.id(), 2);
        add(hook.id(), 1);
        auto s = screen();
        choose(*s, f.fx->beta);
        s->chooseJob(f.job.id());
        test::wait(CartRepository().setLineQuantity(f.bolt.id(), f.fx->alpha, 7));  // not through the notifier
        QCOMPARE(c().read(cartProvider).itemCount(), 3);
        f.fakes->dialogs.answers.enqueue(true);
        test::wait(s->commitFlow());
        QCOMPARE(f.location(), QStringLiteral("/home"));
        QCOMPARE(f.quantityOf(f.bolt.id()), 13);
        int boltUnits = 0;
        for (const JobMaterialLine& m : test::wait(JobsRepository().listMaterials(f.job.id())))
            boltUnits += m.itemId() == f.bolt.id() ? m.quantity() : 0;
        QCOMPARE(boltUnits, 7);

        QTRY_COMPARE_WITH_TIMEOUT(f.transport->count("send-alert"), 1, 5000);
        QJsonObject sent;
        for (const supa::Request& r : f.transport->requests) {
            if (r.path().contains("send-alert"))
                sent = QJsonDocument::fromJson(r.body).object();
        }
        QCOMPARE(sent.value("alert").toString(), QStringLiteral("transfer_receipt"));
        QCOMPARE(sent.value("org_id").toString(), f.fx->alpha);
        QCOMPARE(sent.value("subject").toString(), QStringLiteral("Transfer receipt: Alpha \u2192 Beta"));
        const QString html = sent.value("html").toString();
        QVERIFY2(html.contains("<strong>Reference:</strong> Job A<br/><strong>Lines:</strong> 2</p>"), qPrintable(html));
        QVERIFY2(html.contains("\u2022 Hex Bolt M6 x 30 (FAS-M6-30) \u00d7 7"), qPrintable(html));
        QVERIFY2(html.contains("\u2022 Hook &lt;b&gt;&amp;&quot; (H&amp;1) \u00d7 1"), qPrintable(html));
        QVERIFY(!html.contains("<b>"));
    }

    // The commit went through but its answer was lost: the screen says so and shows the cart
    // as the backend has it (empty); another press gets cart_empty, never a second move.
    void lostAnswerNeverMovesTwice() {
        add(f.bolt.id(), 5);
        auto s = screen();
        choose(*s, f.fx->beta);
        s->setReferenceText("Van");
        f.fakes->dialogs.answers.enqueue(true);
        f.transport->dropIf = [](const supa::Request& r) { return test::pathHas(r, "commit_transfer_cart"); };
        test::wait(s->commitFlow());
        // The answer was lost after the commit ran: the message may not promise nothing changed.
        QVERIFY2(s->message().contains("may or may not have been made"), qPrintable(s->message()));
        QVERIFY(!s->committing());
        QCOMPARE(c().read(cartProvider).lineCount(), 0);
        QCOMPARE(f.quantityOf(f.bolt.id()), 15);
        // The cart state reloaded empty: the retry stops before any call.
        f.fakes->dialogs.answers.enqueue(true);
        test::wait(s->commitFlow());
        QCOMPARE(s->message(), QStringLiteral("No items to transfer yet."));
        const QJsonObject direct = [&] {
            try {
                return test::wait(CartRepository().commit("Van", f.fx->alpha, f.fx->beta));
            } catch (const supa::BackendError& e) {
                return QJsonObject{{"error", e.message()}};
            }
        }();
        QCOMPARE(direct.value("error").toString(), QStringLiteral("cart_empty"));
        QCOMPARE(f.quantityOf(f.bolt.id()), 15);
    }
};

QTEST_MAIN(TstCartScreen)
#include "tst_cart_screen.moc"
