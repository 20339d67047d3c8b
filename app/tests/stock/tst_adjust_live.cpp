// The stock sheet's state on the real server: one change per sheet however often it is
// confirmed (also after a failed job line), the job line itself, and the refusals that must
// send nothing.

#include "../sidebar/sidebar_fixture.h"
#include "fake_services.h"
#include "faulty_transport.h"
#include "data/jobs/closed_jobs.h"
#include "data/jobs/jobs_provider.h"
#include "data/jobs/jobs_repository.h"
#include "features/stock/adjust_quantity_sheet.h"
#include "data/stock/stock_repository.h"

#include <supa/transport.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace corvane;

namespace {

// Drives AdjustQuantitySheetState against the server through a transport that records requests and
// can lose an answer. The usual path is to open a sheet on the test item, set its inputs, confirm,
// and then compare the sheet's error text with what the server holds: quantity, history and job
// lines. Request counts show whether a refusal was made before a stock change was sent. Each test
// starts with 500 screws in stock and one job, and the expected numbers follow from that.
QVariantMap itemMap(const InventoryItem& item) {
    return {{"id", item.id()},           {"name", item.name()},
            {"sku", item.sku()},         {"quantity", item.quantity()},
            {"minQuantity", item.minQuantity()}, {"organizationId", item.organizationId()},
            {"priceCents", item.priceCentsValue()}, {"costCents", item.costCentsValue()}};
}

}  // namespace

// The item, the job and the transport are made anew for each test and data row, so quantities and
// request counts do not depend on the order of the tests.
class TstAdjustLive : public QObject {
    Q_OBJECT
    QHash<QString, QString> env;
    std::unique_ptr<test::SidebarFixture> fx;
    std::unique_ptr<test::FakeUiServices> fakes;
    // Shared with the fixture, so the tests can read the recorded requests and set dropIf while
    // the fixture's calls run through it.
    std::shared_ptr<test::FaultyTransport> transport;
    InventoryItem screws;
    QString jobId;

    state::Container& c() { return fx->c(); }
    // Matches part of the path, so the name of a server function or table is enough. It counts
    // from the last time the list was cleared.
    int requestsTo(const QString& fragment) {
        int n = 0;
        for (const supa::Request& r : transport->requests)
            n += r.path().contains(fragment) ? 1 : 0;
        return n;
    }
    QList<QuantityEvent> history() { return test::wait(StockRepository().listHistory(screws.id())); }
    QList<JobMaterialLine> lines() { return test::wait(JobsRepository().listMaterials(jobId)); }
    // Reads the item again instead of using screws, which was returned before the 500 were added
    // and has an outdated quantity. The sheet is thus opened on the stock the server holds now.
    std::unique_ptr<AdjustQuantitySheetState> sheet(AdjustMode mode) {
        auto s = std::make_unique<AdjustQuantitySheetState>(&c(), nullptr);
        s->setItem(itemMap(test::wait(ItemsRepository().getItem(screws.id()))));
        s->setModeValue(int(mode));
        return s;
    }

private slots:
    void initTestCase() { CORVANE_REQUIRE_STACK(env); }
    void init() {
        fakes = std::make_unique<test::FakeUiServices>();
        transport = std::make_shared<test::FaultyTransport>(std::make_shared<supa::HttpTransport>());
        fx = std::make_unique<test::SidebarFixture>();
        fx->setUp(env, transport);
        fx->select(fx->alpha);
        test::guarded([&] {
            screws = test::wait(ItemsRepository().createItem({.organizationId = fx->alpha,
                                                              .name = QStringLiteral("Wood Screw"),
                                                              .sku = QStringLiteral("WS-4"),
                                                              .priceCents = 4,
                                                              .costCents = 2}));
            // Adds 500 to a new item, which leaves exactly one history entry. Later history checks
            // count from that one.
            test::wait(StockRepository().adjustQuantity(500, screws.id()));
            jobId = test::wait(JobsRepository().createJob(fx->alpha, QStringLiteral("Kitchen refit"), std::nullopt,
                                                          std::nullopt, std::nullopt, std::nullopt, std::nullopt))
                        .id();
        });
    }
    void cleanup() {
        // Let requests still on the way (reloads after an edit) finish: the transports they
        // run on go with the fixture.
        QTest::qWait(300);
        // The fixture goes first, while the fakes and the transport it was set up with still
        // exist.
        fx.reset();
        fakes.reset();
        transport.reset();
    }

    void backToBackConfirmsApplyOnce() {
        auto s = sheet(AdjustMode::Add);
        s->setAmountText(QStringLiteral("5"));
        QSignalSpy applied(s.get(), &AdjustQuantitySheetState::applied);
        // Drops the requests of the set-up and of opening the sheet, so the count below covers the
        // two confirms alone.
        transport->requests.clear();
        s->confirm();
        s->confirm();  // the second press while the first runs
        QTRY_COMPARE_WITH_TIMEOUT(applied.count(), 1, 10000);
        // Waits past the first success, so a second request sent late would still be counted. One
        // change gives 500 + 5 = 505; two would give 510.
        QTest::qWait(200);
        QCOMPARE(requestsTo("adjust_item_quantity"), 1);
        QCOMPARE(test::wait(ItemsRepository().getItem(screws.id())).quantity(), 505);
    }

    // The removal and its job line are one call; its answer lost on the way back, confirming
    // again replays the same request: one removal, one line.
    void retryAfterALostAnswerRemovesOnce() {
        auto s = sheet(AdjustMode::Remove);
        s->setAmountText(QStringLiteral("3"));
        s->setNoteText(QStringLiteral("under the sink"));
        s->setAssignToJob(true);
        // The open jobs load in the background, so the test waits for the list before it selects
        // from it.
        QTRY_VERIFY_WITH_TIMEOUT(!s->jobs().isEmpty(), 10000);
        s->setSelectedJobId(jobId);
        transport->requests.clear();
        // Picks out the combined call, so its answer is lost while other requests go through.
        transport->dropIf = [](const supa::Request& r) { return r.path().contains("remove_stock_for_job"); };
        QVERIFY(!test::wait(s->runConfirm()));
        QVERIFY2(s->errorText().startsWith(QStringLiteral("The connection to ")), qPrintable(s->errorText()));
        QVERIFY(test::wait(s->runConfirm()));

        // Collects the request id from the body of each attempt. Two attempts must carry the same
        // id, since that is what lets the server recognise the second as a repeat; a fresh id
        // would risk a second removal.
        QStringList ids;
        for (const supa::Request& r : transport->requests)
            if (r.path().contains("remove_stock_for_job"))
                ids << QJsonDocument::fromJson(r.body).object().value("p_client_request_id").toString();
        QCOMPARE(ids.size(), 2);
        QCOMPARE(ids[0], ids[1]);
        // Neither a separate stock change nor a separate write of the line may appear, or the two
        // could succeed apart from each other.
        QCOMPARE(requestsTo("adjust_item_quantity") + requestsTo("job_material_lines"), 0);
        QCOMPARE(history().size(), 2);  // the initial count and one removal
        // 500 - 3 = 497. A retry counted twice would give 494.
        QCOMPARE(test::wait(ItemsRepository().getItem(screws.id())).quantity(), 497);
        const QList<JobMaterialLine> written = lines();
        QCOMPARE(written.size(), 1);
        QCOMPARE(written[0].quantity(), 3);
        // The line takes over the item's price of 4 and cost of 2 in cents, as set in init.
        QCOMPARE(written[0].unitPriceValue().toLongLong(), 4);
        QCOMPARE(written[0].unitCostValue().toLongLong(), 2);
        QCOMPARE(written[0].note(), QStringLiteral("under the sink"));
    }

    // A job closed elsewhere while the sheet was open (its list not yet reloaded): nothing is
    // removed, the sheet says so and offers the two ways on. Reopening goes ahead with the
    // removal; picking another drops the job.
    void aJobClosedAtConfirmRemovesNothing_data() {
        QTest::addColumn<bool>("reopen");
        QTest::newRow("reopen the job") << true;
        QTest::newRow("pick another job") << false;
    }
    void aJobClosedAtConfirmRemovesNothing() {
        QFETCH(bool, reopen);
        auto s = sheet(AdjustMode::Remove);
        s->setAmountText(QStringLiteral("4"));
        s->setAssignToJob(true);
        QTRY_VERIFY_WITH_TIMEOUT(!s->jobs().isEmpty(), 10000);
        s->setSelectedJobId(jobId);
        // Closes the job directly in the table and does not invalidate the open jobs, so the sheet
        // still offers it and learns of the closing only on confirm.
        test::wait(supabase().from(QStringLiteral("jobs")).update(QJsonObject{{"status", "closed"}})
                       .eq(QStringLiteral("id"), jobId).execute());
        QVERIFY(!test::wait(s->runConfirm()));
        QCOMPARE(s->errorText(), closedJobSentence(QStringLiteral("Kitchen refit")));
        QVERIFY(s->closedJobChoice());
        QCOMPARE(test::wait(ItemsRepository().getItem(screws.id())).quantity(), 500);
        // The one entry is the initial count; a removal would have added a second.
        QCOMPARE(history().size(), 1);
        QVERIFY(lines().isEmpty());

        if (reopen) {
            QSignalSpy applied(s.get(), &AdjustQuantitySheetState::applied);
            // One call reopens the job and carries out the waiting removal with the inputs already
            // entered, so 500 - 4 = 496 and no further confirm is needed.
            QVERIFY2(test::wait(s->reopenFlow()), qPrintable(s->errorText()));
            QCOMPARE(applied.count(), 1);
            QCOMPARE(test::wait(ItemsRepository().getItem(screws.id())).quantity(), 496);
            QCOMPARE(lines().size(), 1);
            QCOMPARE(lines()[0].quantity(), 4);
            const QList<Job> open = test::wait(JobsRepository().listJobsForOrgs({fx->alpha}, true));
            QCOMPARE(open.size(), 1);
            return;
        }
        // Clears the choice, the selected job and the error together, but leaves assigning to a
        // job switched on. That is why the next confirm asks for an open job and does not remove
        // stock without one.
        s->pickAnotherJob();
        QVERIFY(!s->closedJobChoice());
        QCOMPARE(s->selectedJobId(), QString());
        QCOMPARE(s->errorText(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(s->jobs().isEmpty(), 10000);  // the closed job left the list
        QVERIFY(!test::wait(s->runConfirm()));
        QCOMPARE(s->errorText(), QStringLiteral("Select an open job, or uncheck Assign to job."));
        QCOMPARE(test::wait(ItemsRepository().getItem(screws.id())).quantity(), 500);
    }

    void refusalsSendNothing_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("error");
        // Each row breaks one rule and keeps the other inputs valid. Here the note is long enough
        // and only the amount is missing.
        QTest::newRow("empty correction") << int(AdjustMode::Correct) << "" << "recount" << "Enter a quantity.";
        QTest::newRow("short correction note") << int(AdjustMode::Correct) << "480" << "ok"
                                               << "Correction requires a note (at least 3 characters).";
        // One more than the 500 held, the smallest amount that must be refused.
        QTest::newRow("more than held") << int(AdjustMode::Remove) << "501" << "" << "Cannot remove more than 500.";
    }
    void refusalsSendNothing() {
        QFETCH(int, mode);
        QFETCH(QString, amount);
        QFETCH(QString, note);
        QFETCH(QString, error);
        auto s = sheet(AdjustMode(mode));
        s->setAmountText(amount);
        s->setNoteText(note);
        // Setting up the stock and opening the sheet send requests of their own, so the list is
        // emptied just before the confirm.
        transport->requests.clear();
        QVERIFY(!test::wait(s->runConfirm()));
        QCOMPARE(s->errorText(), error);
        QCOMPARE(requestsTo("adjust_item_quantity"), 0);
    }

    // An error is about the inputs it was shown for: it goes as soon as one of them changes,
    // and stays while they do not.
    void aStaleErrorGoesWithItsInput_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("amount") << "amount" << true;
        QTest::newRow("note") << "note" << true;
        QTest::newRow("mode") << "mode" << true;
        QTest::newRow("assign to job") << "assign" << true;
        // Setting an input to the value it already has is not a change, so the message stays.
        QTest::newRow("the same amount again") << "same amount" << false;
        QTest::newRow("the same mode again") << "same mode" << false;
    }
    // Removing 501 of 500 produces the error, then the row touches one input. The amount changes
    // to 50, which would be valid, but a new note clears the message too, although the amount is
    // still too large.
    void aStaleErrorGoesWithItsInput() {
        QFETCH(QString, change);
        QFETCH(bool, cleared);
        auto s = sheet(AdjustMode::Remove);
        s->setAmountText(QStringLiteral("501"));
        QVERIFY(!test::wait(s->runConfirm()));
        QCOMPARE(s->errorText(), QStringLiteral("Cannot remove more than 500."));
        if (change == QLatin1String("amount"))
            s->setAmountText(QStringLiteral("50"));
        else if (change == QLatin1String("note"))
            s->setNoteText(QStringLiteral("for the van"));
        else if (change == QLatin1String("mode"))
            s->setModeValue(int(AdjustMode::Add));
        else if (change == QLatin1String("assign"))
            s->setAssignToJob(true);
        else if (change == QLatin1String("same amount"))
            s->setAmountText(QStringLiteral("501"));
        else
            s->setModeValue(int(AdjustMode::Remove));
        QCOMPARE(s->errorText().isEmpty(), cleared);
    }

    // Someone else changed the stock after the sheet opened: a count is not applied blindly.
    void correctionAfterAChangeMeanwhileAsksAgain() {
        auto s = sheet(AdjustMode::Correct);
        s->setAmountText(QStringLiteral("480"));
        s->setNoteText(QStringLiteral("recount"));
        // The sheet was opened at 500 and the stock is now 490. Correcting to 480 as a difference
        // from the old count would take off 20 and end at 470.
        test::wait(StockRepository().adjustQuantity(-10, screws.id()));
        transport->requests.clear();
        // The first confirm only brings the sheet up to date and names the new quantity. The
        // second is the user's agreement to it and takes off 10, which gives the counted 480.
        QVERIFY(!test::wait(s->runConfirm()));
        QCOMPARE(s->currentQuantity(), 490);
        QVERIFY(s->errorText().contains(QStringLiteral("490")));
        QCOMPARE(requestsTo("adjust_item_quantity"), 0);
        QVERIFY(test::wait(s->runConfirm()));
        QCOMPARE(test::wait(ItemsRepository().getItem(screws.id())).quantity(), 480);
    }

    // Here the list reloads before the confirm, so the sheet drops the selection by itself and the
    // refusal is the one for a missing job, not the closed job choice.
    void aJobClosedMeanwhileIsDropped() {
        auto s = sheet(AdjustMode::Remove);
        s->setAmountText(QStringLiteral("2"));
        s->setAssignToJob(true);
        QTRY_VERIFY_WITH_TIMEOUT(!s->jobs().isEmpty(), 10000);
        s->setSelectedJobId(jobId);
        test::wait(supabase().from(QStringLiteral("jobs")).update(QJsonObject{{"status", "closed"}})
                       .eq(QStringLiteral("id"), jobId).execute());
        // Makes the open jobs load again; the direct table update above does not do that.
        c().invalidate(openJobsProvider);
        QTRY_VERIFY_WITH_TIMEOUT(s->jobs().isEmpty(), 10000);
        QCOMPARE(s->selectedJobId(), QString());
        QVERIFY(!test::wait(s->runConfirm()));
        QCOMPARE(s->errorText(), QStringLiteral("Select an open job, or uncheck Assign to job."));
    }
};

QTEST_MAIN(TstAdjustLive)
#include "tst_adjust_live.moc"
