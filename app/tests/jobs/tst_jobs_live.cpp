// Jobs on the real server with fake UI services: creating from the list, the page pushed with
// its job and what its closing reloads, closing (notice, page closed, listed under Closed at
// once, the alert sent), reopening, editing, failures shown with the form reopened as typed,
// the exports (paged reads, success only after writing, failures), and the field purchase
// sheet (upload path, a fixed job closed meanwhile, one line per double save, one upload per
// retried insert, no orphan photo), each job's inventory on its card and page, and taking a
// field-purchase line off (asked first; refused on a closed job, to staff without the right,
// for a line from stock).

#include "../sidebar/sidebar_fixture.h"
#include "fake_services.h"
#include "faulty_transport.h"
#include "pdf_text.h"

#include "core/image_processing.h"
#include "core/router/router.h"
#include "core/state/settled.h"
#include "features/jobs/adhoc_material_sheet.h"
#include "features/jobs/job_export.h"
#include "data/jobs/closed_jobs.h"
#include "data/jobs/jobs_provider.h"
#include "data/jobs/jobs_repository.h"
#include "data/members/members_repository.h"
#include "features/jobs/jobs_screen.h"

#include <supa/transport.h>

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;

namespace {

// Saves as the platform's dialog does: the bytes are really written, so a bad path fails.
class WritingFileDialogs : public test::FakeFileDialogs {
public:
    // Notes the suggested name before it looks at savePath, so a cancelled save still leaves its
    // name in `suggested`. A path that cannot be written makes the write fail inside the
    // coroutine, and that failure reaches whoever awaits the save, as the exports test expects for
    // a missing folder.
    QCoro::Task<std::optional<QString>> saveFile(QString, QString suggestedName, QStringList,
                                                 QByteArray bytes) override {
        suggested.append(suggestedName);
        // An unset savePath plays the user dismissing the dialog: no bytes are written and the
        // caller gets no path.
        if (!savePath)
            co_return std::nullopt;
        const QString path = *savePath;  // a copy: g++ 12 moves from a co_returned member
        writeWholeFile(path, bytes);
        co_return path;
    }
    QStringList suggested;
};

// Stands in for a preview that fails. The exports test installs it through useServices to see that
// the overlay and the busy flag are cleared even when printing throws.
class FailingPrinting : public Printing {
public:
    QCoro::Task<std::optional<QString>> preview(PrintableDocument) override {
        throw std::runtime_error("no printer");
        // Not reached, but a co_return is what makes this function a coroutine. With it the
        // exception is kept in the task and rethrown where the task is awaited; without it the
        // throw would leave the call itself.
        co_return std::nullopt;
    }
};

// A picture that really decodes, since attachPhotoBytes processes what it is given and turns down
// bytes that are no image.
QByteArray pngBytes() {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    // The buffer writes straight into `bytes` through this pointer, so `bytes` is declared first
    // and outlives it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Used in two ways: to count inserts in the transport's log and, as failIf, to choose the request
// that fails. Reads of the same table are GETs and do not match.
bool isInsertOfLine(const supa::Request& r) {
    return r.method == "POST" && r.path().endsWith("/rest/v1/job_material_lines");
}
// Matches on a part of the path, not its end, because the object's own path follows the bucket
// name.
bool isUpload(const supa::Request& r) {
    return r.method == "POST" && r.path().contains("/storage/v1/object/item-images/");
}
// Covers an edit as well as a status change: editAndFailures uses it to fail both a save from the
// form and a close.
bool isJobUpdate(const supa::Request& r) { return r.method == "PATCH" && r.path().endsWith("/rest/v1/jobs"); }

}  // namespace

// Each test drives the screens' state objects without any QML. Dialog answers are queued in
// `fakes` beforehand, the run methods are waited for, and the outcome is read from three places:
// the notices, the requests logged by `transport`, and the server itself through a repository.
// init builds a new fixture for each test and cleanup takes it down, so tests share only `env`,
// `files` and `dir`.
class TstJobsLive : public QObject {
    Q_OBJECT
    QHash<QString, QString> env;
    std::unique_ptr<test::SidebarFixture> fx;
    std::unique_ptr<test::FakeUiServices> fakes;
    // Passes requests on to the real server and logs them in `requests`. A failIf predicate is
    // spent by the first request it matches: doubleSaveRetryAndOrphan retries a failed save
    // without clearing it and expects success, and editAndFailures sets it again for its second
    // failure.
    std::shared_ptr<test::FaultyTransport> transport;
    // Lives as long as the class, unlike `fakes`, so init has to clear its path and names or one
    // test's save path would carry over into the next.
    WritingFileDialogs files;
    QTemporaryDir dir;

    state::Container& c() { return fx->c(); }
    Router& router() { return c().notifier(routerProvider); }
    // Counts over the log since it was last cleared. A test that expects an exact number clears
    // `requests` first, or compares with a count taken earlier.
    int count(const std::function<bool(const supa::Request&)>& which) {
        int n = 0;
        for (const supa::Request& r : transport->requests)
            n += which(r) ? 1 : 0;
        return n;
    }
    // Creates the job through the repository, not through a screen, so providers that were already
    // read are not told. Tests that need it in the open jobs invalidate openJobsProvider
    // afterwards.
    Job newJob(const QString& name, const QString& org, std::optional<QString> customer = std::nullopt) {
        return test::wait(JobsRepository().createJob(org, name, customer, std::nullopt, std::nullopt, std::nullopt,
                                                     std::nullopt));
    }
    // Reads from the server, not from the page's provider, so a check on it holds whatever the
    // page currently shows.
    QList<JobMaterialLine> lines(const QString& jobId) { return test::wait(JobsRepository().listMaterials(jobId)); }
    // Builds the page's state by hand, with the job and its id set as properties. The caller owns
    // it. It works on the fixture's container, so it must be gone before cleanup resets the
    // fixture; a local variable is.
    std::unique_ptr<JobDetailScreenState> detail(const Job& job) {
        auto d = std::make_unique<JobDetailScreenState>(&c(), nullptr);
        d->setJobValue(QVariant::fromValue(job));
        d->setJobId(job.id());
        return d;
    }
    // The price is in cents for one piece, so 250 means $2.50, and nullopt records a line without
    // a price. The line goes to the job's own inventory, which need not be the selected one.
    JobMaterialLine fieldLine(const Job& job, const QString& name, int quantity, std::optional<qint64> price) {
        return test::wait(JobsRepository().addAdhocMaterial(std::nullopt, name, std::nullopt, job.id(), std::nullopt,
                                                            job.organizationId(), quantity, price));
    }
    // What the server answers when `remove` fails, or empty when it succeeds.
    static QString refusal(QCoro::Task<void> remove) {
        try {
            test::wait(std::move(remove));
        } catch (...) {
            // std::current_exception gives the exception only while it is being handled, so the
            // sentence has to be made inside the catch block.
            return failureSentence(std::current_exception());
        }
        return {};
    }
    // The services hold bare pointers into `fakes`, so this has to run again whenever `fakes` is
    // rebuilt, as init does. A printing object passed in replaces the fake one and must stay alive
    // for as long as something may print.
    void useServices(Printing* printing = nullptr) {
        UiServices ui{&fakes->notices, &fakes->dialogs, &files, &fakes->printing, &fakes->clipboard, &fakes->progress};
        if (printing)
            ui.printing = printing;
        setUiServices(ui);
    }

private slots:
    // Runs once, before the first test. init later hands the same `env` to every fixture.
    void initTestCase() { CORVANE_REQUIRE_STACK(env); }
    // The order matters: the services point into the new `fakes`, and the fixture is given the
    // transport, so both exist before setUp runs. Selecting Alpha makes it the current inventory,
    // and going to /jobs leaves one page on the stack, which is where the depth checks start from.
    void init() {
        fakes = std::make_unique<test::FakeUiServices>();
        files.savePath.reset();
        files.suggested.clear();
        useServices();
        transport = std::make_shared<test::FaultyTransport>(std::make_shared<supa::HttpTransport>());
        fx = std::make_unique<test::SidebarFixture>();
        fx->setUp(env, transport);
        fx->select(fx->alpha);
        router().go(QStringLiteral("/jobs"));
    }
    // The wait lets work that no test waits for, such as the alert after closing, come to an end
    // while the objects it uses still exist. The fixture goes first because what runs on its
    // container may still reach the fakes and the transport.
    void cleanup() {
        QTest::qWait(300);
        fx.reset();
        fakes.reset();
        transport.reset();
    }

    // "New job" from the list, opened, closed: the notice, the page gone, the job under Closed
    // with its closing time at once, the alert sent without being waited for; reopened.
    void createOpenCloseReopen() {
        JobsScreenState list(&c(), nullptr);
        // An empty list proves nothing while it is still loading, so the check below waits for the
        // load and for the membership.
        QTRY_VERIFY_WITH_TIMEOUT(!list.loading() && list.hasMembership(), 10000);
        QVERIFY(list.empty());
        // The spaces around the name are deliberate: the notice and the stored job must both show
        // it trimmed. Dates travel as yyyy-MM-dd text.
        fakes->dialogs.answers.enqueue(QVariantMap{{"name", " Smith changeout #2 "},
                                                   {"customerName", "Smith, Ann"},
                                                   {"scheduledStart", "2026-03-05"}});
        test::wait(list.runCreateJob());
        QCOMPARE(fakes->notices.texts(),
                 QStringList{"Created \u201CSmith changeout #2\u201D. Select it when removing stock or transferring."});
        QCOMPARE(fakes->dialogs.requests.first().args.value("title").toString(), QStringLiteral("New job"));
        QTRY_COMPARE_WITH_TIMEOUT(list.openRows().size(), 1, 10000);
        const QVariantMap row = list.openRows().first().toMap();
        // Only the start is compared, because the time after "updated" differs from run to run.
        QVERIFY(row.value("subtitle").toString().startsWith("Open \u00B7 Smith, Ann \u00B7 updated "));

        list.openJob(row.value("id").toString());
        // Two pages now: the list and the job's page above it. The location checked below stays
        // /jobs, as the page is pushed without a location of its own.
        QCOMPARE(router().depth(), 2);
        const QVariantMap page = router().pages().last().toMap();
        QCOMPARE(page.value("url").toString(), QStringLiteral("qrc:/Corvane/features/jobs/JobDetailScreen.qml"));
        QCOMPARE(page.value("location").toString(), QStringLiteral("/jobs"));
        const Job job = page.value("properties").toMap().value("job").value<Job>();
        QCOMPARE(job.name(), QStringLiteral("Smith changeout #2"));
        QCOMPARE(dateOnly(job.scheduledStart()), std::optional<QString>("2026-03-05"));

        auto d = detail(job);
        QVERIFY(d->isOpen());
        // Notices and requests are both cleared so that the checks below see only what closing
        // causes.
        fakes->notices.shown.clear();
        transport->requests.clear();
        test::wait(d->runSetStatus(true));
        QCOMPARE(fakes->notices.texts(), QStringList{"Job closed"});
        QCOMPARE(router().depth(), 1);
        // A plain compare, not a QTRY one: the job must have changed lists by the time
        // runSetStatus finishes, and a retry would hide a delay.
        QCOMPARE(list.openRows().size(), 0);
        QCOMPARE(list.closedRows().size(), 1);
        // The closing time is read back from the server, so the subtitle is checked against the
        // stored value and not against a clock in the test.
        const Job closed = test::wait(JobsRepository().listJobsForOrgs({fx->alpha})).first();
        QVERIFY(closed.closedAt().isValid());
        QVERIFY(list.closedRows().first().toMap().value("subtitle").toString().endsWith(
            jobMediumDateTime(closed.closedAt())));
        // runSetStatus does not wait for the alert, so its request may come after the task has
        // finished and has to be polled for.
        QTRY_COMPARE_WITH_TIMEOUT(count([](const supa::Request& r) { return r.path().endsWith("/send-alert"); }), 1,
                                  10000);

        // This state is handed the closed job. That isOpen turns true at the end shows that it
        // follows the change and not just the value it was given.
        auto again = detail(closed);
        QVERIFY(!again->isOpen());
        test::wait(again->runSetStatus(false));
        QCOMPARE(fakes->notices.texts().last(), QStringLiteral("Job reopened"));
        QCOMPARE(list.openRows().size(), 1);
        QVERIFY(again->isOpen());
    }

    // Leaving the page (back, or a navigation that replaces the stack) reloads the lists and
    // the job's materials.
    void leavingThePageReloads() {
        const Job job = newJob(QStringLiteral("Kitchen refit"), fx->alpha);
        JobsScreenState list(&c(), nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(list.openRows().size(), 1, 10000);
        // Both handles are held to the end of the test, so the providers stay in use and a reload
        // shows up as a new request.
        const auto held = state::keep(c(), jobMaterialsProvider(job.id()));
        const auto open = state::keep(c(), openJobsProvider);
        // The first loads must be over before any baseline is taken, or they would be counted as
        // reloads.
        QTRY_VERIFY_WITH_TIMEOUT(!c().read(jobMaterialsProvider(job.id())).isLoading(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!c().read(openJobsProvider).isLoading(), 10000);
        // Looks at the end of the path, so "/jobs" does not match reads of job_material_lines. The
        // log is not cleared in this test; each round compares with its own baseline.
        const auto reads = [this](const char* table) {
            return count([table](const supa::Request& r) {
                return r.method == "GET" && r.path().endsWith(QString::fromLatin1(table));
            });
        };
        // The two ways off the page: popping it, and a go that replaces the whole stack. Both must
        // cause the same reloads.
        for (const bool byBack : {true, false}) {
            list.openJob(job.id());
            QCOMPARE(router().depth(), 2);
            // Baselines are taken with the page already open, so whatever opening it may have read
            // is not mistaken for a reload.
            const int materials = reads("/job_material_lines");
            const int jobs = reads("/jobs");
            if (byBack)
                router().pop();
            else
                router().go(QStringLiteral("/home"));
            QCOMPARE(router().depth(), 1);
            QTRY_COMPARE_WITH_TIMEOUT(reads("/job_material_lines"), materials + 1, 10000);
            QTRY_VERIFY_WITH_TIMEOUT(reads("/jobs") >= jobs + 2, 10000);  // the list and the open jobs
            // Brings the stack back to the list alone, so the next round's openJob gives a depth
            // of 2 again.
            router().go(QStringLiteral("/jobs"));
        }
    }

    // Editing clears what the form left blank; a failed save says why and opens the form
    // again with what was typed; a failed close says why and keeps the page.
    void editAndFailures() {
        // Every text field and the start date are filled, so that a blank in the form can be seen
        // to clear a stored value. The end date is left out, so that setting one can be seen too.
        Job job = test::wait(JobsRepository().createJob(fx->alpha, "Smith", QStringLiteral("Ann"),
                                                        QStringLiteral("12 Oak St"), QStringLiteral("Gate"),
                                                        QDateTime(QDate(2026, 3, 5), QTime(0, 0)), std::nullopt));
        auto d = detail(job);
        // A customer of one space must count as blank just like the empty strings. The start is
        // cleared while an end is given, so an end without a start is accepted.
        fakes->dialogs.answers.enqueue(QVariantMap{{"name", "Smith 2"}, {"customerName", " "}, {"address", ""},
                                                   {"notes", ""}, {"scheduledStart", ""}, {"scheduledEnd", "2026-04-01"}});
        test::wait(d->runMenu(QStringLiteral("edit")));
        QCOMPARE(fakes->notices.texts(), QStringList{"Job updated"});
        QCOMPARE(fakes->dialogs.requests.first().args.value("scheduledStart").toString(), QStringLiteral("2026-03-05"));
        job = test::wait(JobsRepository().listJobsForOrgs({fx->alpha})).first();
        QCOMPARE(job.name(), QStringLiteral("Smith 2"));
        // isNull is stricter than isEmpty: a stored empty string would fail here, so a cleared
        // field must come back as no value at all.
        QVERIFY(job.customerName().isNull() && job.address().isNull() && job.notes().isNull());
        QVERIFY(!job.scheduledStart().isValid());
        QCOMPARE(dateOnly(job.scheduledEnd()), std::optional<QString>("2026-04-01"));

        fakes->notices.shown.clear();
        fakes->dialogs.requests.clear();
        // Fails the PATCH alone; reads still reach the server, which is how the unchanged name can
        // be checked further down.
        transport->failIf = isJobUpdate;
        // One answer for two forms. When the reopened form asks, the queue is empty and the fake
        // answers as if it had been dismissed, which ends the loop of failing and asking again.
        fakes->dialogs.answers.enqueue(QVariantMap{{"name", "Typed name"}, {"notes", "Typed notes"}});
        // The second form (reopened after the failure) is dismissed.
        test::wait(d->runEdit(false));
        QCOMPARE(fakes->notices.texts().size(), 1);
        // Only the beginning is fixed; the reason for the failure follows it.
        QVERIFY2(fakes->notices.texts().first().startsWith("Could not update job: "), qPrintable(fakes->notices.texts().first()));
        QCOMPARE(fakes->dialogs.requests.size(), 2);
        QCOMPARE(fakes->dialogs.requests[1].args.value("name").toString(), QStringLiteral("Typed name"));
        QCOMPARE(fakes->dialogs.requests[1].args.value("notes").toString(), QStringLiteral("Typed notes"));
        QCOMPARE(test::wait(JobsRepository().listJobsForOrgs({fx->alpha})).first().name(), QStringLiteral("Smith 2"));

        JobsScreenState list(&c(), nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(list.openRows().size(), 1, 10000);
        // Puts the job's page on the stack, so that the depth of 2 checked after the failed close
        // shows the page was kept.
        list.openJob(job.id());
        fakes->notices.shown.clear();
        transport->failIf = isJobUpdate;
        test::wait(d->runSetStatus(true));
        QCOMPARE(fakes->notices.texts().size(), 1);
        QVERIFY(fakes->notices.texts().first().startsWith("Could not close job: "));
        QCOMPARE(router().depth(), 2);
        QVERIFY(test::wait(JobsRepository().listJobsForOrgs({fx->alpha})).first().isOpen());
    }

    // An answer whose end comes before its start is not saved: the notice says why and the form
    // opens again with what was typed. The same day for both is fine.
    void endBeforeStartIsRefused_data() {
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("saved");
        // One day before the start of 2026-03-05 that every row types.
        QTest::newRow("new job, end before start") << false << "2026-03-04" << false;
        // The day number 31 is higher than the start's 5, yet the date is earlier, so comparing
        // only the days would let this row through.
        QTest::newRow("edited job, end before start") << true << "2026-01-31" << false;
        // The boundary: equal dates are accepted, so the rule is end before start and not end on
        // or before it.
        QTest::newRow("new job, same day") << false << "2026-03-05" << true;
    }
    // Runs each row through the form for a new job or the one for an existing job; both must keep
    // the same rule and reopen in the same way.
    void endBeforeStartIsRefused() {
        QFETCH(bool, editing);
        QFETCH(QString, end);
        QFETCH(bool, saved);
        // Created before the log is cleared, so its own POST is not among the writes counted
        // below. Only the edited rows use it.
        const Job job = newJob(QStringLiteral("Deck"), fx->alpha);
        transport->requests.clear();
        fakes->dialogs.answers.enqueue(QVariantMap{{"name", "Smith & Sons deck"}, {"notes", "Typed notes"},
                                                   {"scheduledStart", "2026-03-05"}, {"scheduledEnd", end}});
        // The form opened again is dismissed.
        if (editing) {
            auto d = detail(job);
            test::wait(d->runEdit(false));
        } else {
            JobsScreenState list(&c(), nullptr);
            QTRY_VERIFY_WITH_TIMEOUT(!list.loading() && list.hasMembership(), 10000);
            test::wait(list.runCreateJob());
        }
        // Creating is a POST and editing a PATCH, so one count serves both. Zero means the dates
        // were refused before anything was sent.
        const int writes = count([](const supa::Request& r) {
            return (r.method == "POST" || r.method == "PATCH") && r.path().endsWith("/rest/v1/jobs");
        });
        QCOMPARE(writes, saved ? 1 : 0);
        // An accepted answer reopens no form, so the checks below apply only to the refused rows.
        if (saved)
            return;
        QCOMPARE(fakes->notices.texts(), QStringList{"End date cannot be before the start date."});
        // The second request is the reopened form, and its arguments are what the user would see
        // filled in.
        QCOMPARE(fakes->dialogs.requests.size(), 2);
        const QVariantMap again = fakes->dialogs.requests[1].args;
        QCOMPARE(again.value("name").toString(), QStringLiteral("Smith & Sons deck"));
        QCOMPARE(again.value("notes").toString(), QStringLiteral("Typed notes"));
        QCOMPARE(again.value("scheduledStart").toString(), QStringLiteral("2026-03-05"));
        QCOMPARE(again.value("scheduledEnd").toString(), end);
    }

    // 120 lines read 50 at a time; success only once the bytes are on disk; cancel says
    // nothing; an unwritable path and a failed print say why; the overlay always goes.
    void exports() {
        const Job job = newJob(QStringLiteral("Smith changeout #2"), fx->alpha, QStringLiteral("Smith, Ann"));
        // 120 does not divide evenly by the page size of 50, so the reads return 50, 50 and 20
        // lines: three requests, the last one short.
        for (int i = 0; i < 120; ++i)
            test::wait(JobsRepository().addAdhocMaterial(std::nullopt, QStringLiteral("Part %1").arg(i), std::nullopt,
                                                         job.id(), std::nullopt, fx->alpha, 1, 250));
        auto d = detail(job);
        // A small page makes the export read several times without thousands of lines. It also
        // tells the export's reads from the page's own by their limit.
        d->setExportPageSize(50);
        const QString path = dir.filePath("m.csv");
        files.savePath = path;
        transport->requests.clear();
        test::wait(d->runMenu(QStringLiteral("csv")));
        // The page's own list asks for up to 1000; the export for 50 at a time.
        QCOMPARE(count([](const supa::Request& r) {
                     return r.path().endsWith("/job_material_lines") && r.queryValue("limit") == QStringLiteral("50");
                 }),
                 3);
        // The space and the # in "Smith changeout #2" become a single underscore, so the name has
        // no doubled one.
        QCOMPARE(files.suggested, QStringList{"Smith_changeout_2_materials.csv"});
        const QString written = QString::fromUtf8(readWholeFile(path));
        // The leading newline ties the match to the start of a row, so the count is of rows and
        // the header cannot add to it. A line lost or read twice at a page border would change the
        // 120.
        QCOMPARE(written.count(QStringLiteral("\nfield_purchase,")), 120);
        // The customer's name holds a comma, so it must be quoted or it would split into two
        // columns.
        QVERIFY(written.contains("\"Smith, Ann\""));
        QCOMPARE(fakes->notices.texts(), QStringList{"Job materials CSV exported"});
        // The depth goes up when the overlay is shown and down when it is hidden, so 0 means the
        // two were balanced.
        QCOMPARE(fakes->progress.depth, 0);

        fakes->notices.shown.clear();
        test::wait(d->runMenu(QStringLiteral("qb")));
        QCOMPARE(files.suggested.last(), QStringLiteral("Smith_changeout_2_qb_materials.csv"));
        QCOMPARE(fakes->notices.shown.last().durationMs, 5000);
        QCOMPARE(fakes->notices.texts(),
                 QStringList{"QuickBooks-friendly CSV exported. Import or copy into QBO as needed."});

        fakes->notices.shown.clear();
        files.savePath.reset();
        test::wait(d->runMenu(QStringLiteral("csv")));
        QVERIFY(fakes->notices.texts().isEmpty());

        // The folder does not exist, so the dialog returns no path and the write itself fails. The
        // single notice below shows that no success was announced before it.
        files.savePath = dir.filePath("missing-folder/m.csv");
        test::wait(d->runMenu(QStringLiteral("csv")));
        QCOMPARE(fakes->notices.texts().size(), 1);
        QVERIFY(fakes->notices.texts().first().startsWith("CSV export failed: "));
        QCOMPARE(fakes->progress.depth, 0);

        fakes->notices.shown.clear();
        test::wait(d->runMenu(QStringLiteral("pdf")));
        // The PDF goes to the preview and not to the file dialog. The title given to the printer
        // is the plain "Document"; the job's name appears only in the file name.
        QCOMPARE(fakes->printing.jobs.size(), 1);
        QCOMPARE(fakes->printing.jobs.first().title, QStringLiteral("Document"));
        QCOMPARE(fakes->printing.jobs.first().fileName, QStringLiteral("Smith_changeout_2_materials.pdf"));
        QVERIFY(fakes->printing.jobs.first().pdf.startsWith("%PDF"));
        // The preview must have painted as many pages as the PDF holds.
        QCOMPARE(fakes->printing.jobs.first().paintedPages, test::pagesOf(fakes->printing.jobs.first().pdf).size());
        // The overlay is gone before the preview opens, and after it closes the screen is free.
        QVERIFY(!fakes->printing.jobs.first().underProgress);
        QVERIFY(fakes->notices.texts().isEmpty());
        QVERIFY(!d->busy());

        // "Save as PDF…" beside it: the built PDF's bytes on disk, a notice naming the file,
        // nothing when cancelled, the failure notice when the file cannot be written.
        const QString pdfPath = dir.filePath("Smith.pdf");
        // The notice takes only the file's name from this path, so Smith.pdf shows there without
        // its folder.
        files.savePath = pdfPath;
        test::wait(d->runMenu(QStringLiteral("pdf_save")));
        QCOMPARE(files.suggested.last(), QStringLiteral("Smith_changeout_2_materials.pdf"));
        QCOMPARE(fakes->notices.texts(), QStringList{"Saved Smith.pdf"});
        const QStringList saved = test::pagesOf(readWholeFile(pdfPath));
        QCOMPARE(saved.size(), test::pagesOf(fakes->printing.jobs.first().pdf).size());
        // Each of the 120 lines must appear once in the text of all pages joined, so one dropped
        // or repeated at a page break would show.
        QCOMPARE(test::squeezed(saved.join(' ')).count(QStringLiteral("Part ")), 120);
        fakes->notices.shown.clear();
        files.savePath.reset();
        test::wait(d->runMenu(QStringLiteral("pdf_save")));
        QVERIFY(fakes->notices.texts().isEmpty());
        files.savePath = dir.filePath("missing-folder/m.pdf");
        test::wait(d->runMenu(QStringLiteral("pdf_save")));
        QCOMPARE(fakes->notices.texts().size(), 1);
        QVERIFY2(fakes->notices.texts().first().startsWith("PDF export failed: "), qPrintable(fakes->notices.texts().first()));
        QCOMPARE(fakes->progress.depth, 0);
        QVERIFY(!d->busy());

        // Saved from inside the preview: the same file and notice.
        fakes->notices.shown.clear();
        // Set again because the last run left the path in the missing folder.
        files.savePath = pdfPath;
        fakes->printing.saveInPreview = true;
        test::wait(d->runMenu(QStringLiteral("pdf")));
        fakes->printing.saveInPreview = false;
        QCOMPARE(fakes->notices.texts(), QStringList{"Saved Smith.pdf"});
        fakes->notices.shown.clear();

        // The services keep only its address, so it must live until the run below has finished.
        FailingPrinting failing;
        useServices(&failing);
        test::wait(d->runMenu(QStringLiteral("pdf")));
        // The text after the colon is the message thrown by FailingPrinting. The overlay and the
        // busy flag must be cleared on this path too.
        QCOMPARE(fakes->notices.texts(), QStringList{"PDF export failed: no printer"});
        QCOMPARE(fakes->progress.depth, 0);
        QVERIFY(!d->busy());
    }

    // Follows one purchase from the sheet to the server: the photo stored under inventory,
    // job-materials and job, the price rounded to cents, and the notice naming the job.
    void sheetRecordsUnderTheJobsFolder() {
        const Job job = newJob(QStringLiteral("Kitchen refit"), fx->alpha);
        // The sheet finds the job's name among the open jobs. The job was made behind the
        // provider's back, so without this a list read earlier could leave the label without the
        // name.
        c().invalidate(openJobsProvider);
        AdhocMaterialSheetState sheet(&c(), nullptr);
        sheet.setFixedJobId(job.id());
        QTRY_COMPARE_WITH_TIMEOUT(sheet.fixedJobText(), QStringLiteral("Job: Kitchen refit"), 10000);
        sheet.setName(QStringLiteral("3/4\" PVC elbow"));
        sheet.setQty(QStringLiteral("3"));
        // Half a cent, rounded up to 101 cents. A double holds 1.005 as slightly less, so
        // multiplying by 100 and rounding would give 100; the price must be worked out from its
        // decimal digits.
        sheet.setPrice(QStringLiteral("1.005"));
        sheet.attachPhotoBytes(pngBytes());
        QVERIFY(sheet.hasPhoto());
        // A file that is not a picture: the processing error, the earlier photo kept.
        sheet.attachPhotoBytes(QByteArrayLiteral("not a picture"));
        QCOMPARE(sheet.errorText(), QString::fromLatin1(imageMessages::unreadable));
        QVERIFY(sheet.hasPhoto());
        // Attached before the save starts, since a spy sees only signals sent after it was made.
        QSignalSpy saved(&sheet, &AdhocMaterialSheetState::saved);
        QVERIFY(test::wait(sheet.runSave()));
        QCOMPARE(saved.count(), 1);
        QCOMPARE(fakes->notices.texts(), QStringList{"Added \u201C3/4\" PVC elbow\u201D to Kitchen refit"});
        const QList<JobMaterialLine> got = lines(job.id());
        QCOMPARE(got.size(), 1);
        QVERIFY2(got.first().imagePath().startsWith(fx->alpha + "/job-materials/" + job.id() + "/"),
                 qPrintable(got.first().imagePath()));
        QCOMPARE(got.first().unitPriceCents(), std::optional<qint64>(101));
        QCOMPARE(got.first().quantity(), 3);
        QVERIFY(got.first().isAdhoc());
        // Only the first three parts are compared; anything after them in the subtitle is left
        // open.
        QCOMPARE(materialSubtitle(got.first()).section(" \u00B7 ", 0, 2), QStringLiteral("Field purchase \u00B7 Qty 3 \u00B7 Unit $1.01"));
    }

    // Each row has a single wrong input, so its sentence can come only from that check.
    void sheetChecks_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("qty");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("error");
        QTest::newRow("blank name") << "  " << "1" << "" << "Name is required.";
        QTest::newRow("zero") << "Tape" << "0" << "" << "Quantity must be at least 1.";
        QTest::newRow("empty qty") << "Tape" << "" << "" << "Quantity must be at least 1.";
        // More than a signed 64-bit number can hold. It must be refused like a missing quantity
        // and not wrap round to some other number.
        QTest::newRow("20 digits") << "Tape" << "12345678901234567890" << "" << "Quantity must be at least 1.";
        QTest::newRow("price word") << "Tape" << "1" << "abc" << "Enter a valid price (e.g. 12.99).";
        // This limit belongs to the sheet: pageShowsTotals records a price of minus one cent
        // through the repository.
        QTest::newRow("negative price") << "Tape" << "1" << "-5" << "The price cannot be negative.";
    }
    // Beyond the sentence itself, this checks that nothing was sent, that the entries stay, and
    // when the error goes away.
    void sheetChecks() {
        QFETCH(QString, name);
        QFETCH(QString, qty);
        QFETCH(QString, price);
        QFETCH(QString, error);
        const Job job = newJob(QStringLiteral("Checks"), fx->alpha);
        AdhocMaterialSheetState sheet(&c(), nullptr);
        sheet.setFixedJobId(job.id());
        sheet.setName(name);
        sheet.setQty(qty);
        sheet.setPrice(price);
        transport->requests.clear();
        QVERIFY(!test::wait(sheet.runSave()));
        QCOMPARE(sheet.errorText(), error);
        QCOMPARE(count(isInsertOfLine), 0);
        QCOMPARE(sheet.name(), name);  // entries kept
        // The error stays while the inputs do, and goes as soon as one changes.
        sheet.setName(name);
        QCOMPARE(sheet.errorText(), error);
        // Adding a digit changes the text in each row, from "1" to "15" or from nothing to "5".
        // The error goes even where another field was the wrong one, as with the price "abc".
        sheet.setQty(qty + QStringLiteral("5"));
        QCOMPARE(sheet.errorText(), QString());
        // Without a fixed job and none chosen.
        AdhocMaterialSheetState unfixed(&c(), nullptr);
        // The quantity is left as the sheet starts with it, which other tests save without
        // touching, so the missing job is the only thing to refuse.
        unfixed.setName(QStringLiteral("Tape"));
        QVERIFY(!test::wait(unfixed.runSave()));
        QCOMPARE(unfixed.errorText(), QStringLiteral("Select an open job."));
    }

    // A job of another inventory closed meanwhile: "Selected job", and the line goes on the
    // current inventory; the notice ends "to job materials".
    void fixedJobClosedMeanwhile() {
        const Job job = newJob(QStringLiteral("Truck job"), fx->beta);
        // Closed through the repository, as if by someone else, so the app learns of it only once
        // openJobsProvider is invalidated below.
        test::wait(JobsRepository().updateJob(job.id(), JobUpdate{.status = QStringLiteral("closed")}));
        c().invalidate(openJobsProvider);
        AdhocMaterialSheetState sheet(&c(), nullptr);
        sheet.setFixedJobId(job.id());
        // The job is no longer among the open ones, so the sheet has no name to show and falls
        // back to a general label.
        QTRY_COMPARE_WITH_TIMEOUT(sheet.fixedJobText(), QStringLiteral("Selected job"), 10000);
        sheet.setName(QStringLiteral("Tape"));
        // The backend takes no lines on a closed job: the sheet stays open with the refusal
        // and offers to reopen the job (the sheet's own job: no other to pick).
        QVERIFY(!test::wait(sheet.runSave()));
        // The refusal names the job even though the sheet's own label could not.
        QCOMPARE(sheet.errorText(), closedJobSentence(QStringLiteral("Truck job")));
        QVERIFY(sheet.closedJobChoice());
        QVERIFY(!sheet.canPickAnotherJob());
        QVERIFY(fakes->notices.texts().isEmpty());
        QVERIFY(lines(job.id()).isEmpty());
        // Reopened, the line goes on.
        QVERIFY2(test::wait(sheet.reopenFlow()), qPrintable(sheet.errorText()));
        // reopenFlow both reopens the job and records the waiting line; no second runSave is
        // needed.
        QCOMPARE(lines(job.id()).size(), 1);
        QVERIFY(!sheet.closedJobChoice());
    }

    // A sheet gone while its save runs: the save still records the line with its photo and
    // reloads the job's materials; the photo the line refers to stays.
    void sheetGoneMidSave() {
        const Job job = newJob(QStringLiteral("Kitchen refit"), fx->alpha);
        // Keeps the materials in use after the sheet has gone, so that the reload made by its save
        // can be seen here.
        const auto held = state::keep(c(), jobMaterialsProvider(job.id()));
        QTRY_VERIFY_WITH_TIMEOUT(c().read(jobMaterialsProvider(job.id())).hasValue(), 10000);
        auto sheet = std::make_unique<AdhocMaterialSheetState>(&c(), nullptr);
        sheet->setFixedJobId(job.id());
        sheet->setName(QStringLiteral("Elbow"));
        sheet->attachPhotoBytes(pngBytes());
        transport->requests.clear();
        // Starts the save without waiting for it. The busy check confirms that it is under way
        // before the sheet is destroyed.
        sheet->save();
        QVERIFY(sheet->busy());
        sheet.reset();
        // While the provider has no value the expression gives -1, which cannot be mistaken for a
        // number of lines.
        QTRY_COMPARE_WITH_TIMEOUT(c().read(jobMaterialsProvider(job.id())).hasValue() ?
                                      c().read(jobMaterialsProvider(job.id())).value().size() : -1,
                                  1, 10000);
        // Time for a late removal of the photo to be sent; without it the count of zero could be
        // taken too early to mean anything.
        QTest::qWait(300);
        QCOMPARE(count([](const supa::Request& r) { return r.method == "DELETE"; }), 0);
        QVERIFY(!lines(job.id()).first().imagePath().isEmpty());
    }

    // Two presses record one line; an insert that failed is retried with the photo uploaded
    // once; a sheet closed after a failed insert removes its photo.
    void doubleSaveRetryAndOrphan() {
        const Job job = newJob(QStringLiteral("Kitchen refit"), fx->alpha);
        {
            AdhocMaterialSheetState sheet(&c(), nullptr);
            sheet.setFixedJobId(job.id());
            sheet.setName(QStringLiteral("Elbow"));
            QSignalSpy saved(&sheet, &AdhocMaterialSheetState::saved);
            // The second call comes before the event loop has run again, so it meets a save still
            // in progress and must not start another.
            sheet.save();
            sheet.save();
            QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, 10000);
            // A second insert would arrive after the first signal, so the lines are counted only
            // after a pause.
            QTest::qWait(200);
            QCOMPARE(lines(job.id()).size(), 1);
        }
        {
            AdhocMaterialSheetState sheet(&c(), nullptr);
            sheet.setFixedJobId(job.id());
            sheet.setName(QStringLiteral("Receipt item"));
            sheet.setNote(QStringLiteral("Lowe\u2019s"));
            sheet.attachPhotoBytes(pngBytes());
            // Cleared before the first attempt and not between the two, so the upload count covers
            // both.
            transport->requests.clear();
            transport->failIf = isInsertOfLine;
            QVERIFY(!test::wait(sheet.runSave()));
            // The transport fails as a broken connection would. The server's address follows in
            // the sentence, so only its start is compared.
            QVERIFY2(sheet.errorText().startsWith("Cannot reach the server at "), qPrintable(sheet.errorText()));
            QCOMPARE(sheet.name(), QStringLiteral("Receipt item"));
            QVERIFY(!sheet.busy());
            // The same sheet is used again, with its entries and the photo it has already
            // uploaded. failIf was spent on the first attempt, so this insert gets through.
            QVERIFY(test::wait(sheet.runSave()));
            QCOMPARE(count(isUpload), 1);
            // The Elbow from the first block and this item.
            QCOMPARE(lines(job.id()).size(), 2);
        }
        transport->requests.clear();
        {
            AdhocMaterialSheetState sheet(&c(), nullptr);
            sheet.setFixedJobId(job.id());
            sheet.setName(QStringLiteral("Never saved"));
            sheet.attachPhotoBytes(pngBytes());
            transport->failIf = isInsertOfLine;
            QVERIFY(!test::wait(sheet.runSave()));
            QCOMPARE(count(isUpload), 1);
            // Telling the sheet it is closed is what starts the photo's removal. The sheet is
            // destroyed at the end of this block, so the removal has to finish without it.
            sheet.closed();
        }
        QTRY_COMPARE_WITH_TIMEOUT(count([](const supa::Request& r) {
                                      // Matched without a slash after the bucket, unlike isUpload,
                                      // because a removal may name only the bucket in its path.
                                      return r.method == "DELETE" && r.path().contains("/storage/v1/object/item-images");
                                  }),
                                  1, 10000);
        // Still the two earlier lines: the failed insert left nothing behind.
        QCOMPARE(lines(job.id()).size(), 2);
    }

    // Jobs are pooled across inventories: each card and page names the job's own.
    void jobsNameTheirInventory() {
        const Job shop = newJob(QStringLiteral("Shop job"), fx->alpha);
        // Alpha is the selected inventory, so this job in Beta shows that the list reaches beyond
        // the current one.
        const Job truck = newJob(QStringLiteral("Truck job"), fx->beta);
        JobsScreenState list(&c(), nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(list.openRows().size(), 2, 10000);
        // Keyed by the job's id, so the check does not depend on the order of the rows.
        QHash<QString, QString> inventoryOf;
        for (const QVariant& row : list.openRows())
            inventoryOf.insert(row.toMap().value("id").toString(), row.toMap().value("inventoryName").toString());
        QCOMPARE(inventoryOf.value(shop.id()), QStringLiteral("Alpha"));
        QCOMPARE(inventoryOf.value(truck.id()), QStringLiteral("Beta"));
        const auto page = detail(truck);
        const QVariantList details = page->details();
        // last() on an empty list is undefined, so this is checked first. The inventory is
        // expected as the last row.
        QVERIFY(!details.isEmpty());
        QCOMPARE(details.last().toMap().value("label").toString(), QStringLiteral("Inventory"));
        QCOMPARE(details.last().toMap().value("text").toString(), QStringLiteral("Beta"));
    }

    // The page's line totals and job total over priced and unpriced lines, in exact cents.
    void pageShowsTotals() {
        const Job job = newJob(QStringLiteral("Totals"), fx->alpha);
        const JobMaterialLine pipe = fieldLine(job, QStringLiteral("Pipe"), 3, 33'333'333);  // $333,333.33 each
        const JobMaterialLine tape = fieldLine(job, QStringLiteral("Tape"), 7, std::nullopt);
        const JobMaterialLine credit = fieldLine(job, QStringLiteral("Credit"), 1, -1);
        // A line from stock, recorded without a price. It counts as unpriced beside the tape,
        // which makes the two lines named in the total.
        test::wait(JobsRepository().addInventoryMaterial(fx->bolt.id(), QStringLiteral("bolt"), std::nullopt, job.id(),
                                                         std::nullopt, fx->alpha, 2));
        const auto page = detail(job);
        QTRY_COMPARE_WITH_TIMEOUT(page->materials().size(), 4, 10000);
        // 3 times 33,333,333 cents is 99,999,999; the credit of minus one cent leaves 99,999,998,
        // shown as $999,999.98. An amount rounded anywhere on the way would miss the last cent.
        QCOMPARE(page->totalText(),
                 QStringLiteral("Materials total (priced lines): $999,999.98 \u00B7 2 lines without a price"));
        QHash<QString, QString> totalOf;
        for (const QVariant& row : page->materials())
            totalOf.insert(row.toMap().value("id").toString(), row.toMap().value("total").toString());
        QCOMPARE(totalOf.value(pipe.id()), QStringLiteral("$999,999.99"));
        // A line without a price shows no total at all, not $0.00, which would look like a price
        // of nothing.
        QCOMPARE(totalOf.value(tape.id()), QString());
        // The minus sign stands before the dollar sign.
        QCOMPARE(totalOf.value(credit.id()), QStringLiteral("-$0.01"));
    }

    // Asked first: a dismissed question keeps the line, a confirmed one takes it off and the
    // page reloads. Only field purchases offer it; a closed job offers none.
    void fieldPurchaseIsRemoved() {
        const Job job = newJob(QStringLiteral("Fix me"), fx->alpha);
        const JobMaterialLine wrong = fieldLine(job, QStringLiteral("Wrong price"), 2, 99'900);
        fieldLine(job, QStringLiteral("Right price"), 1, 500);
        test::wait(JobsRepository().addInventoryMaterial(fx->bolt.id(), QStringLiteral("bolt"), std::nullopt, job.id(),
                                                         std::nullopt, fx->alpha, 1));
        const auto page = detail(job);
        QTRY_COMPARE_WITH_TIMEOUT(page->materials().size(), 3, 10000);
        // The right to remove may settle later than the lines, so it is waited for separately
        // before the rows are read.
        QTRY_VERIFY_WITH_TIMEOUT(page->canRemoveMaterials(), 10000);
        for (const QVariant& row : page->materials()) {
            const QVariantMap m = row.toMap();
            // Both flags must agree in every row: true for the two purchases and false for the
            // bolt from stock.
            QCOMPARE(m.value("removable").toBool(), m.value("isAdhoc").toBool());
        }

        // No answer is queued, so the fake dialog returns as dismissed. One question must have
        // been asked and nothing removed.
        test::wait(page->runRemoveMaterial(wrong.id()));  // dismissed
        QCOMPARE(fakes->dialogs.requests.size(), 1);
        QCOMPARE(fakes->dialogs.requests.first().kind, QStringLiteral("confirm"));
        QCOMPARE(lines(job.id()).size(), 3);

        // The answer for the next question only; it stands for the user confirming.
        fakes->dialogs.answers.enqueue(true);
        test::wait(page->runRemoveMaterial(wrong.id()));
        QCOMPARE(fakes->notices.texts(), QStringList{"Field purchase removed"});
        QCOMPARE(lines(job.id()).size(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(page->materials().size(), 2, 10000);
        // Only the purchase at 500 cents is left with a price, and the bolt is the one without.
        // With one such line the wording turns to the singular.
        QCOMPARE(page->totalText(), QStringLiteral("Materials total (priced lines): $5.00 \u00B7 1 line without a price"));
        QVERIFY(!page->busy());

        // Closed through the repository, so the page does not know until jobsProvider is
        // invalidated; after that its rows must lose the offer to remove.
        test::wait(JobsRepository().updateJob(job.id(), JobUpdate{.status = QStringLiteral("closed")}));
        c().invalidate(jobsProvider);
        QTRY_VERIFY_WITH_TIMEOUT(!page->canRemoveMaterials(), 10000);
        for (const QVariant& row : page->materials())
            QVERIFY(!row.toMap().value("removable").toBool());
    }

    // What the server refuses, whatever a client sends; the line stays.
    void fieldPurchaseRemovalRefused_data() {
        // `kind` chooses how the test prepares the line or the caller; `sentence` is the full text
        // the refusal must give.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("closed job") << "closed" << "The job Deck is closed; its materials can no longer be changed.";
        QTest::newRow("staff without the right")
            << "staff" << "You do not have permission to change stock quantities in this inventory.";
        QTest::newRow("line from stock") << "stock" << "bolt came from stock; undo its stock change in the history instead.";
        QTest::newRow("already removed") << "gone"
                                         << "That material line is no longer there; someone may have removed it.";
    }
    // Calls the repository directly and not the page, which would not offer the removal on a
    // closed job or for a line from stock, so the refusal comes from the server.
    void fieldPurchaseRemovalRefused() {
        QFETCH(QString, kind);
        QFETCH(QString, sentence);
        const JobsRepository admin;
        const Job job = newJob(QStringLiteral("Deck"), fx->alpha);
        JobMaterialLine line = kind == QLatin1String("stock")
            ? test::wait(admin.addInventoryMaterial(fx->bolt.id(), QStringLiteral("bolt"), std::nullopt, job.id(),
                                                    std::nullopt, fx->alpha, 1))
            : fieldLine(job, QStringLiteral("Tape"), 1, 250);
        // Stays null except in the staff row. A repository given null works as the same user as
        // `admin`, so one call at the end serves all rows.
        std::unique_ptr<supa::Client> staff;
        if (kind == QLatin1String("closed")) {
            // Closed after the line was added, since a closed job takes no new lines.
            test::wait(admin.updateJob(job.id(), JobUpdate{.status = QStringLiteral("closed")}));
        } else if (kind == QLatin1String("staff")) {
            // A staff member of the job's inventory, but without the right to change stock.
            const QString email = test::uniqueEmail(QStringLiteral("jobs-staff"));
            staff = test::signedUpClient(env, email, QStringLiteral("Correct-horse-battery-9!"));
            // The admin creates the invite and the new member accepts it through their own client,
            // which is how the account joins Alpha.
            const QJsonObject invite = test::wait(MembersRepository().createInvite(email, fx->alpha, QStringLiteral("staff")));
            test::wait(MembersRepository(staff.get()).acceptInvite(invite.value(QStringLiteral("token")).toString()));
            for (const Membership& m : test::wait(MembersRepository().listMembers(fx->alpha))) {
                // Takes the right away from the member with the staff role only; withKey changes
                // that one permission and the rest are passed on as they were.
                if (m.role() == QLatin1String("staff"))
                    test::wait(MembersRepository().updateMemberPermissions(
                        m.id(), m.permissions().withKey(PermissionKey::adjustQuantity, false)));
            }
        } else if (kind == QLatin1String("gone")) {
            // Removed once here, so the removal under test is the second one for the same line.
            test::wait(admin.removeAdhocMaterial(line.id()));
        }
        const JobsRepository caller(staff.get());
        QCOMPARE(refusal(caller.removeAdhocMaterial(line.id())), sentence);
        // In the gone row the first removal worked, so no line is left; in the other rows the
        // refused line must still be there.
        QCOMPARE(lines(job.id()).size(), kind == QLatin1String("gone") ? 0 : 1);
    }

    // A closed job's lines stay even for a direct delete, yet an admin can still delete the
    // closed job with its lines.
    void closedJobLinesGoOnlyWithTheJob() {
        const Job job = newJob(QStringLiteral("Archive"), fx->alpha);
        const JobMaterialLine line = fieldLine(job, QStringLiteral("Tape"), 1, 250);
        // The line has to be recorded before the job is closed, because the server refuses it
        // afterwards.
        test::wait(JobsRepository().updateJob(job.id(), JobUpdate{.status = QStringLiteral("closed")}));
        // A coroutine that takes its arguments by reference. The strings passed below are
        // temporaries that live to the end of the full expression, and refusal waits for the task
        // within it. Keeping the task for later would leave it with dangling references.
        const auto deleteWhere = [](const QString& table, const QString& id) -> QCoro::Task<void> {
            co_await backendOr(nullptr).from(table).remove().eq(QStringLiteral("id"), id).execute();
        };
        // Any reason will do here; only the fact that the delete is refused matters.
        QVERIFY(!refusal(deleteWhere(QStringLiteral("job_material_lines"), line.id())).isEmpty());
        QCOMPARE(lines(job.id()).size(), 1);
        // An empty result means the delete went through. The job's line goes with it, although
        // deleting that line by itself was refused.
        QCOMPARE(refusal(deleteWhere(QStringLiteral("jobs"), job.id())), QString());
        QVERIFY(lines(job.id()).isEmpty());
    }
};

QTEST_MAIN(TstJobsLive)
#include "tst_jobs_live.moc"
