// Jobs in the real window: the job form's answer creates and edits a job; a job's card and
// page name its inventory, show line and job totals, and take a field purchase off after asking.

#include "app_window.h"
#include "data/jobs/jobs_repository.h"
#include "wait.h"

#include <QTest>

using namespace corvane;
using test::waitEq;
using test::waitTrue;

// Takes jobs through the form, the date picker and the job page, all in one inventory. The
// create-and-edit case uses onlyJob, which demands exactly one job, so it has to stay ahead of the
// cases that add more; Qt Test keeps to declaration order. The other cases find their job by name
// or id instead. Clicks are followed by waits on the page or the stored rows, because the window
// does its work asynchronously.
class TstWindowJobs : public test::WindowSuite {
    Q_OBJECT
    QString shop;

    // The job the first case made.
    QJsonObject onlyJob() {
        // Read afresh on each call, so a wait that polls through this method sees an edit once it
        // is stored.
        const QJsonArray jobs = app->rows(QStringLiteral("jobs"), QStringLiteral("organization_id"), shop);
        // Checked before first(), which needs a non-empty array; a second job is also an error,
        // since the caller could not tell which one it got.
        test::check(jobs.size() == 1, QStringLiteral("%1 jobs instead of one").arg(jobs.size()));
        return jobs.first().toObject();
    }

private slots:
    void initTestCase() {
        CORVANE_REQUIRE_STACK(env);
        test::guarded([&] {
            startWindow(QStringLiteral("window-jobs"), QStringLiteral("Jo Jobs"));
            // The purchase case later expects this name on the job's card and page.
            shop = app->createInventory(QStringLiteral("Window Shop"));
            app->open(shop);
        });
    }

    void createThenEditAJob() {
        test::guarded([&] {
            app->homeMenu(QStringLiteral("jobs"));
            app->waitPage(QStringLiteral("jobsScreen"));
            app->clickOn(QStringLiteral("jobsNewJob"));
            app->typeInto(QStringLiteral("jobFormName"), QStringLiteral("Smith & Sons deck"));
            app->typeInto(QStringLiteral("jobFormCustomer"), QStringLiteral("Smith & Sons"));
            app->clickOn(QStringLiteral("jobFormConfirm"));
            // The row appears some time after the click. Once there is exactly one, onlyJob can be
            // called without failing on an empty list.
            waitTrue([&] { return app->rows(QStringLiteral("jobs"), QStringLiteral("organization_id"), shop).size() == 1; },
                     QStringLiteral("the job stored"));
            QJsonObject job = onlyJob();
            QCOMPARE(job.value(QStringLiteral("name")).toString(), QStringLiteral("Smith & Sons deck"));
            QCOMPARE(job.value(QStringLiteral("customer_name")).toString(), QStringLiteral("Smith & Sons"));
            // The stored id is part of the card's object name, so it has to be read before the
            // card can be found.
            const QString id = job.value(QStringLiteral("id")).toString();
            app->need(QStringLiteral("jobCard_") + id);

            // Edit from the job's page: the form comes back filled, and the change is stored.
            app->clickOn(QStringLiteral("jobCard_") + id);
            app->waitPage(QStringLiteral("jobDetailScreen"));
            app->clickOn(QStringLiteral("jobEdit"));
            // Typing starts only after the form has been filled, so that the filling cannot
            // overwrite what is typed.
            waitEq([&] { return app->textOf(QStringLiteral("jobFormName")); }, QStringLiteral("Smith & Sons deck"),
                   QStringLiteral("the form filled with the job"));
            app->typeInto(QStringLiteral("jobFormAddress"), QStringLiteral("12 Harbour Rd"));
            app->key(Qt::Key_Tab);
            app->clickOn(QStringLiteral("jobFormConfirm"));
            waitEq([&] { return onlyJob().value(QStringLiteral("address")).toString(); }, QStringLiteral("12 Harbour Rd"),
                   QStringLiteral("the edited address stored"));
            // Only the address was edited, so the name must come through the save unchanged.
            QCOMPARE(onlyJob().value(QStringLiteral("name")).toString(), QStringLiteral("Smith & Sons deck"));
            waitTrue([&] { return !test::shown(app->find(QStringLiteral("jobFormDialog"))); }, QStringLiteral("the form closed"));
        });
    }

    // A day click only selects: the picker closes on OK, so nothing lands on the form behind
    // it; an end before the start is refused in the form.
    void datesArePickedAndChecked() {
        test::guarded([&] {
            const QDate today = QDate::currentDate();
            // A day in the current month. The cases use 10, 20 and 25, which exist in every month,
            // so the date is always valid.
            const auto day = [&](int d) { return QDate(today.year(), today.month(), d); };
            // Picks one day for a form field and checks on the way that the picker stays open
            // until OK and that the form is still there afterwards.
            const auto pick = [&](const QString& field, int d) {
                app->clickOn(field);
                app->need(QStringLiteral("datePicker"));
                app->clickOn(QStringLiteral("datePickerDay_") + day(d).toString(Qt::ISODate));
                // Gives a picker that closes on a day click time to do so; without the pause the
                // next check could pass while it was still closing.
                QTest::qWait(300);
                QVERIFY2(test::shown(app->find(QStringLiteral("datePicker"))), "the picker closed on a day click");
                app->clickOn(QStringLiteral("datePickerOk"));
                waitTrue([&] { return !test::shown(app->find(QStringLiteral("datePicker"))); }, QStringLiteral("the picker closed"));
                QVERIFY(test::shown(app->find(QStringLiteral("jobFormDialog"))));
            };
            app->go(QStringLiteral("/jobs"), QStringLiteral("jobsScreen"));
            app->clickOn(QStringLiteral("jobsNewJob"));
            app->typeInto(QStringLiteral("jobFormName"), QStringLiteral("Kitchen refit"));
            pick(QStringLiteral("jobFormStart"), 20);
            // A failed QVERIFY inside pick returns only from that lambda, so the case has to stop
            // itself here.
            if (QTest::currentTestFailed())
                return;
            // The name typed earlier must survive the picker opening and closing over the form.
            QCOMPARE(app->textOf(QStringLiteral("jobFormName")), QStringLiteral("Kitchen refit"));
            // The 10th lies before the chosen start on the 20th, which the form has to refuse.
            pick(QStringLiteral("jobFormEnd"), 10);
            if (QTest::currentTestFailed())
                return;
            app->clickOn(QStringLiteral("jobFormConfirm"));
            waitEq([&] { return app->textOf(QStringLiteral("jobFormError")); },
                   QStringLiteral("End date cannot be before the start date."), QStringLiteral("the form's error"));
            QVERIFY(test::shown(app->find(QStringLiteral("jobFormDialog"))));

            // Only the end date is picked again; the refused form has kept the name and the start,
            // and 20 to 25 is a valid range.
            pick(QStringLiteral("jobFormEnd"), 25);
            if (QTest::currentTestFailed())
                return;
            app->clickOn(QStringLiteral("jobFormConfirm"));
            QJsonObject kitchen;
            waitTrue([&] {
                // The job from the first case is in this inventory too, so the new one is found by
                // name. Its row is kept for the date checks below.
                for (const QJsonValue& j : app->rows(QStringLiteral("jobs"), QStringLiteral("organization_id"), shop)) {
                    if (j.toObject().value(QStringLiteral("name")).toString() == QLatin1String("Kitchen refit"))
                        kitchen = j.toObject();
                }
                return !kitchen.isEmpty();
            }, QStringLiteral("the job stored"));
            const auto dayOf = [&](const char* column) {
                // Converted to local time before the day is taken, because the same moment can
                // fall on another day in UTC. Two hours ahead of UTC, for example, midnight on the
                // 20th is 22:00 on the 19th.
                return QDateTime::fromString(kitchen.value(QLatin1String(column)).toString(), Qt::ISODate).toLocalTime().date();
            };
            QCOMPARE(dayOf("scheduled_start"), day(20));
            QCOMPARE(dayOf("scheduled_end"), day(25));
        });
    }

    // Cancelling the question keeps the line; confirming takes it off, and the total follows.
    void fieldPurchaseIsRemovedAfterAsking() {
        test::guarded([&] {
            const JobsRepository repo;
            const Job job = test::wait(repo.createJob(shop, QStringLiteral("Porch"), std::nullopt, std::nullopt,
                                                      std::nullopt, std::nullopt, std::nullopt));
            // The price is in cents: 3 at 1234 make 3702, shown as $37.02. With the tape's 2 at
            // 150, which is 300, the job comes to 4002, or $40.02.
            const JobMaterialLine pipe = test::wait(repo.addAdhocMaterial(
                std::nullopt, QStringLiteral("Pipe & fittings"), std::nullopt, job.id(), std::nullopt, shop, 3, 1234));
            test::wait(repo.addAdhocMaterial(std::nullopt, QStringLiteral("Tape"), std::nullopt, job.id(), std::nullopt,
                                             shop, 2, 150));
            // Counts the stored lines, not the drawn ones, so it shows whether a removal really
            // reached the data.
            const auto lineCount = [&] {
                return app->rows(QStringLiteral("job_material_lines"), QStringLiteral("job_id"), job.id()).size();
            };
            app->go(QStringLiteral("/jobs"), QStringLiteral("jobsScreen"));
            app->clickOn(QStringLiteral("jobsRefresh"));  // the job was made behind the list's back
            QQuickItem* card = app->need(QStringLiteral("jobCard_") + job.id());
            // Searched for inside this card, because the cards of the other jobs have a child with
            // the same name.
            waitEq([&] { return test::findItem(card, QStringLiteral("jobCardInventory"))->property("text").toString(); },
                   QStringLiteral("Window Shop"), QStringLiteral("the job card's inventory"));
            app->clickOn(card);
            app->waitPage(QStringLiteral("jobDetailScreen"));
            waitEq([&] { return app->textOf(QStringLiteral("jobDetailInventory")); }, QStringLiteral("Window Shop"),
                   QStringLiteral("the page's inventory"));
            waitEq([&] { return app->textOf(QStringLiteral("materialsTotal")); },
                   QStringLiteral("Materials total (priced lines): $40.02"), QStringLiteral("the job total"));
            QQuickItem* line = app->need(QStringLiteral("materialCard_") + pipe.id());
            // The line total is looked up within the pipe's own card and must be quantity times
            // price, without the tape.
            QCOMPARE(test::findItem(line, QStringLiteral("materialTotal"))->property("text").toString(),
                     QStringLiteral("$37.02"));

            app->clickOn(test::findItem(line, QStringLiteral("materialRemove")));
            // The question has to name the purchase and its quantity, so the user can tell which
            // line is about to go.
            waitEq([&] { return app->textOf(QStringLiteral("confirmDialogMessage")); },
                   QStringLiteral("Pipe & fittings (Qty 3) will be taken off this job and its exports."),
                   QStringLiteral("the question"));
            app->shot(QStringLiteral("job-remove-question"));
            app->clickOn(QStringLiteral("dialogCancel"));
            waitTrue([&] { return !test::shown(app->find(QStringLiteral("confirmDialog"))); },
                     QStringLiteral("the question closed"));
            // Checked once the question has closed: both lines are still stored after cancelling.
            QCOMPARE(lineCount(), 2);

            // The card is looked up again and not taken from the earlier pointer, which would no
            // longer be valid if the page had rebuilt its cards.
            app->clickOn(test::findItem(app->need(QStringLiteral("materialCard_") + pipe.id()),
                                        QStringLiteral("materialRemove")));
            waitTrue([&] { return test::shown(app->find(QStringLiteral("confirmDialog"))); }, QStringLiteral("the question"));
            app->clickOn(QStringLiteral("dialogConfirm"));
            app->waitNotice(QStringLiteral("Field purchase removed"));
            // The notice comes first, so the count is read after the removal has been reported.
            QCOMPARE(lineCount(), 1);
            // Taking 3702 from 4002 leaves the tape's 300 cents. The page may catch up a little
            // later than the notice, hence the wait.
            waitEq([&] { return app->textOf(QStringLiteral("materialsTotal")); },
                   QStringLiteral("Materials total (priced lines): $3.00"), QStringLiteral("the total after removing"));
            waitTrue([&] { return !app->find(QStringLiteral("materialCard_") + pipe.id()); },
                     QStringLiteral("the line gone from the page"));
        });
    }
};

QTEST_MAIN(TstWindowJobs)
#include "tst_window_jobs.moc"
