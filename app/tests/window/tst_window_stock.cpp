// The stock sheet in the real window: a job closed elsewhere while the sheet is open removes
// nothing; the sheet says so in plain words and offers to reopen the job or pick another.

#include "app_window.h"
#include "core/router/router.h"
#include "data/items/items_repository.h"
#include "data/jobs/closed_jobs.h"
#include "data/jobs/jobs_repository.h"
#include "data/stock/stock_repository.h"
#include "wait.h"

#include <QTest>

using namespace corvane;
using test::waitEq;
using test::waitTrue;

// Runs the remove sheet of an item page against a job whose status changes behind it, and checks
// both the sheet and the stored rows. The setup leaves one shop and one item with 20 units, which
// both tests share. Each test creates its own open job, lets the common helper bring the sheet to
// its refusal, then takes one of the two ways out. Qt Test runs the slots in the order they are
// declared, so the second test finds the count the first one left.
class TstWindowStock : public test::WindowSuite {
    Q_OBJECT
    QString shop;
    InventoryItem tape;

    // Reads the stored count through the app's rows rather than the page's label. An item without
    // a row gives -1, which can't be mistaken for an empty stock of 0.
    int stockOf(const QString& itemId) {
        const QJsonArray rows = app->rows(QStringLiteral("items"), QStringLiteral("id"), itemId);
        return rows.isEmpty() ? -1 : rows.first().toObject().value(QStringLiteral("quantity")).toInt();
    }
    // Counts the material lines stored for the job; 0 means no removal has been booked on it.
    int linesOf(const QString& jobId) {
        return int(app->rows(QStringLiteral("job_material_lines"), QStringLiteral("job_id"), jobId).size());
    }
    QString jobStatus(const QString& jobId) {
        const QJsonArray rows = app->rows(QStringLiteral("jobs"), QStringLiteral("id"), jobId);
        return rows.isEmpty() ? QString() : rows.first().toObject().value(QStringLiteral("status")).toString();
    }
    // Opens the remove sheet on the tape, 3 units for `job`, and closes the job behind it.
    void removeForAJobClosedMeanwhile(const Job& job) {
        app->go(Routes::item(tape.id()), QStringLiteral("itemDetailScreen"));
        app->clickOn(QStringLiteral("itemRemove"));
        app->need(QStringLiteral("adjustAmount"));
        app->typeInto(QStringLiteral("adjustAmount"), QStringLiteral("3"));
        app->clickOn(QStringLiteral("adjustAssignJob"));
        // The job has to be chosen while it is still open, since the sheet offers open jobs.
        // Closing it before this step would leave nothing to pick.
        app->choose(QStringLiteral("adjustJob"), job.name());
        // Only the status is set in the update. The wait makes sure the job is closed before the
        // confirm button is pressed; otherwise the removal could go through first.
        test::wait(JobsRepository(&app->db()).updateJob(job.id(), JobUpdate{.status = QStringLiteral("closed")}));
        app->clickOn(QStringLiteral("adjustConfirm"));
        waitEq([&] { return app->textOf(QStringLiteral("adjustError")); }, closedJobSentence(job.name()),
               QStringLiteral("the sheet's sentence about the closed job"));
        app->need(QStringLiteral("adjustReopenJob"));
        app->need(QStringLiteral("adjustPickAnotherJob"));
        app->shot(QStringLiteral("stock-sheet-closed-job"));
    }

private slots:
    void initTestCase() {
        CORVANE_REQUIRE_STACK(env);
        test::guarded([&] {
            startWindow(QStringLiteral("window-stock"), QStringLiteral("Sid Stock"));
            shop = app->createInventory(QStringLiteral("Stock Shop"));
            tape = test::wait(ItemsRepository(&app->db())
                                  .createItem({.organizationId = shop, .name = QStringLiteral("Duct tape & roll")}));
            test::wait(StockRepository(&app->db()).adjustQuantity(20, tape.id()));
            app->open(shop);
        });
    }

    void aClosedJobCanBeReopened() {
        test::guarded([&] {
            const Job job = test::wait(JobsRepository(&app->db())
                                           .createJob(shop, QStringLiteral("Roof & gutters"), std::nullopt, std::nullopt,
                                                      std::nullopt, std::nullopt, std::nullopt));
            removeForAJobClosedMeanwhile(job);
            QCOMPARE(stockOf(tape.id()), 20);  // nothing removed yet
            QCOMPARE(linesOf(job.id()), 0);
            app->clickOn(QStringLiteral("adjustReopenJob"));
            // One press both reopens the job and carries out the pending removal, with no second
            // confirm: 20 - 3 = 17.
            waitEq([&] { return stockOf(tape.id()); }, 17, QStringLiteral("the units removed after reopening"));
            QCOMPARE(linesOf(job.id()), 1);
            QCOMPARE(jobStatus(job.id()), QStringLiteral("open"));
            waitTrue([&] { return !test::shown(app->find(QStringLiteral("adjustConfirm"))); },
                     QStringLiteral("the sheet closed"));
        });
    }

    void anotherJobCanBePicked() {
        test::guarded([&] {
            const Job job = test::wait(JobsRepository(&app->db())
                                           .createJob(shop, QStringLiteral("Porch"), std::nullopt, std::nullopt,
                                                      std::nullopt, std::nullopt, std::nullopt));
            // Read rather than written as a number: it is 17 after the reopening test, but 20 when
            // this test runs alone.
            const int before = stockOf(tape.id());
            removeForAJobClosedMeanwhile(job);
            app->clickOn(QStringLiteral("adjustPickAnotherJob"));
            waitTrue([&] { return !test::shown(app->find(QStringLiteral("adjustReopenJob"))); },
                     QStringLiteral("the choice gone"));
            QCOMPARE(app->textOf(QStringLiteral("adjustError")), QString());
            // The closed job must not stay chosen, so the box is back at its prompt.
            QCOMPARE(app->find(QStringLiteral("adjustJob"))->property("displayText").toString(),
                     QStringLiteral("Select open job"));
            QCOMPARE(stockOf(tape.id()), before);
            QCOMPARE(linesOf(job.id()), 0);
            // Picking another job must leave the first one closed; only the reopen button may
            // change its status.
            QCOMPARE(jobStatus(job.id()), QStringLiteral("closed"));
            app->clickOn(QStringLiteral("adjustCancel"));
        });
    }
};

QTEST_MAIN(TstWindowStock)
#include "tst_window_stock.moc"
