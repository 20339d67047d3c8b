/*
 * Backs the job list and the page of a single job: it turns cached provider values into rows and
 * texts for the view and runs the actions that create, edit, close, reopen, export or trim a job.
 * Data comes in through watch callbacks, which read the container again, rebuild the rows and
 * signal a change. Changes go out through the repository, after which the affected providers are
 * invalidated and the new data returns by the same callbacks. The action coroutines start only
 * while the shared busy flag is clear, and Alive guards cover waits during which the screen can be
 * destroyed. The detail page loads no materials until setJobId has been called.
 */
#include "features/jobs/jobs_screen.h"

#include "data/reports/report_text.h"

#include "core/router/router.h"
#include "core/services/dialogs.h"
#include "core/services/notices.h"
#include "core/services/services.h"
#include "core/state/settled.h"
#include "features/jobs/adhoc_material_sheet.h"
#include "features/jobs/job_export.h"
#include "data/jobs/jobs_provider.h"
#include "data/jobs/jobs_repository.h"
#include "data/orgs/org_provider.h"
#include "data/settings/alert_email.h"
#include "shared/models/item.h"

namespace corvane {

namespace {

const QString kDot = QStringLiteral(" \u00B7 ");

// Text of nothing but spaces counts as not given, and so does a missing key, which converts to an
// empty string. " 12 Main St " comes back as "12 Main St".
std::optional<QString> textOrNone(const QVariantMap& map, const char* key) {
    const QString text = map.value(QString::fromLatin1(key)).toString().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// Reads an ISO day such as "2026-03-05" as local midnight, so later conversions to local time keep
// the same day. Empty text, a missing key and an impossible day such as "2026-02-30" all give no
// date.
std::optional<QDateTime> dayOrNone(const QVariantMap& map, const char* key) {
    const QDate day = QDate::fromString(map.value(QString::fromLatin1(key)).toString(), Qt::ISODate);
    if (!day.isValid())
        return std::nullopt;
    return QDateTime(day, QTime(0, 0), Qt::LocalTime);
}

// The way back from dayOrNone: an unset day becomes an empty string, which the parser reads as
// unset again.
QString dayText(const std::optional<QDateTime>& value) {
    return dateOnly(value).value_or(QString());
}

void notice(const QString& text) { uiServices().notices->show(text); }

// The string keys are the contract with whatever displays the rows, and the compiler does not
// check them, so a renamed key has to be changed on both sides.
QVariantMap jobRow(const Job& job, const QString& inventoryName) {
    return {{QStringLiteral("id"), job.id()},
            {QStringLiteral("name"), job.name()},
            {QStringLiteral("subtitle"), jobCardSubtitle(job)},
            {QStringLiteral("inventoryName"), inventoryName},
            {QStringLiteral("isOpen"), job.isOpen()}};
}

// Removing needs both the right to do so and a field purchase; stock lines are not removable here.
// runRemoveMaterial tests both conditions again, so this flag just decides what is offered.
QVariantMap materialRow(const JobMaterialLine& line, bool canRemove) {
    return {{QStringLiteral("id"), line.id()},
            {QStringLiteral("title"), line.itemName()},
            {QStringLiteral("subtitle"), materialSubtitle(line)},
            {QStringLiteral("total"), materialLineTotal(line)},
            {QStringLiteral("imagePath"), line.imagePath()},
            {QStringLiteral("isAdhoc"), line.isAdhoc()},
            {QStringLiteral("hasNote"), !line.note().isEmpty()},
            {QStringLiteral("removable"), canRemove && line.isAdhoc()}};
}

// The line must have a price; callers test for it before calling. Widened before multiplying so
// that large products stay exact: 3 at 1250 cents gives 3750.
__int128 lineCents(const JobMaterialLine& line) {
    return __int128(line.quantity()) * __int128(*line.unitPriceCents());
}

// The form until it is cancelled or `save` succeeds; after a failure the notice shows and
// the form opens again with what was typed.
template <typename Save>
QCoro::Task<bool> formLoop(QString title, QString confirmLabel, JobFormResult values, QString failurePrefix,
                           Alive alive, Save save) {
    // True means that `save` completed. False covers a cancelled form as well as a destroyed
    // screen, so the caller has to test its own Alive guard before touching the object.
    for (;;) {
        const QVariantMap args = jobFormArgs(title, confirmLabel, values);
        const QString dialog = QString::fromLatin1(jobFormDialogName);
        const QVariant answer = co_await uiServices().dialogs->open(dialog, args);
        // The dialog may have stayed open longer than the screen lived; in that case nothing is
        // saved and no notice is shown.
        if (!alive)
            co_return false;
        const std::optional<JobFormResult> result = jobFormResultFrom(answer);
        if (!result)
            co_return false;
        // The form refuses this itself; an answer that still has it is not saved either.
        if (const QString refusal = jobFormRefusal(*result); !refusal.isEmpty()) {
            notice(refusal);
            values = *result;
            continue;
        }
        // The exception is kept instead of being handled in place, so the Alive check comes first
        // for success and failure alike and a destroyed screen raises no notice.
        std::exception_ptr failure;
        try {
            co_await save(*result);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!alive)
            co_return false;
        if (!failure)
            co_return true;
        showFailureNotice(failurePrefix, failure);
        values = *result;
    }
}

}  // namespace

// An empty text means the dates are acceptable. Whole days are compared, so a job may start and
// end on the same day, and a single date passes without a check. A start of Mar 5 with an end of
// Mar 4 is refused.
QString jobFormRefusal(const JobFormResult& result) {
    if (result.scheduledStart && result.scheduledEnd && result.scheduledEnd->date() < result.scheduledStart->date())
        return QStringLiteral("End date cannot be before the start date.");
    return {};
}

// Anything but a map counts as a cancelled form, and so does a map whose name is blank after
// trimming. The remaining fields are optional and become unset when empty.
std::optional<JobFormResult> jobFormResultFrom(const QVariant& answer) {
    if (answer.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = answer.toMap();
    const QString name = map.value(QStringLiteral("name")).toString().trimmed();
    if (name.isEmpty())
        return std::nullopt;
    JobFormResult r;
    r.name = name;
    r.customerName = textOrNone(map, "customerName");
    r.address = textOrNone(map, "address");
    r.notes = textOrNone(map, "notes");
    r.scheduledStart = dayOrNone(map, "scheduledStart");
    r.scheduledEnd = dayOrNone(map, "scheduledEnd");
    return r;
}

// Unset fields go out as empty strings, which jobFormResultFrom turns back into unset ones, so
// values survive the trip through the form when it is opened again.
QVariantMap jobFormArgs(const QString& title, const QString& confirmLabel, const JobFormResult& values) {
    return {{QStringLiteral("title"), title},
            {QStringLiteral("confirmLabel"), confirmLabel},
            {QStringLiteral("name"), values.name},
            {QStringLiteral("customerName"), values.customerName.value_or(QString())},
            {QStringLiteral("address"), values.address.value_or(QString())},
            {QStringLiteral("notes"), values.notes.value_or(QString())},
            {QStringLiteral("scheduledStart"), dayText(values.scheduledStart)},
            {QStringLiteral("scheduledEnd"), dayText(values.scheduledEnd)}};
}

// Dates are copied only when valid, so that a set optional stands for a real date. Texts are
// copied even when empty, since jobFormArgs treats empty and unset alike.
JobFormResult jobFormValues(const Job& job) {
    JobFormResult v;
    v.name = job.name();
    v.customerName = job.customerName();
    v.address = job.address();
    v.notes = job.notes();
    if (job.scheduledStart().isValid())
        v.scheduledStart = job.scheduledStart();
    if (job.scheduledEnd().isValid())
        v.scheduledEnd = job.scheduledEnd();
    return v;
}

// Gives for example "Open · Main Street Diner · updated Mar 5, 2026 3:07 PM"; without a customer
// the middle part and its dot disappear.
QString jobCardSubtitle(const Job& job) {
    QStringList parts;
    parts << (job.status() == QLatin1String("open") ? QStringLiteral("Open") : QStringLiteral("Closed"));
    if (!job.customerName().isEmpty())
        parts << job.customerName();
    // A closed job shows when it was closed, falling back to its last update if no closing time is
    // recorded.
    if (job.isOpen())
        parts << QStringLiteral("updated ") + jobMediumDateTime(job.updatedAt());
    else
        parts << jobMediumDateTime(job.closedAt().isValid() ? job.closedAt() : job.updatedAt());
    return parts.join(kDot);
}

// Gives for example "Inventory · SKU A-10 · Qty 3 · Unit $12.50 · Mar 5, 2026 3:07 PM". An empty
// SKU or note is left out, but the unit part stays even without a price.
QString materialSubtitle(const JobMaterialLine& line) {
    QStringList parts;
    parts << (line.isAdhoc() ? QStringLiteral("Field purchase") : QStringLiteral("Inventory"));
    if (!line.itemSku().isEmpty())
        parts << QStringLiteral("SKU ") + line.itemSku();
    parts << QStringLiteral("Qty %1").arg(line.quantity());
    // Grouped like the exports ("$1,234.57", "-$5.00"), so the card and the PDF agree.
    const std::optional<qint64> unit = line.unitPriceCents();
    // reportMoney takes a plain amount, so a missing price goes to moneyText, which accepts the
    // empty optional.
    parts << QStringLiteral("Unit ") + (unit ? reportMoney(*unit) : moneyText(unit));
    if (!line.note().isEmpty())
        parts << line.note();
    parts << jobMediumDateTime(line.createdAt());
    return parts.join(kDot);
}

// Empty for an unpriced line, so that it is not mistaken for one that costs nothing.
QString materialLineTotal(const JobMaterialLine& line) {
    if (!line.unitPriceCents())
        return {};
    return reportMoney(lineCents(line));
}

// Unpriced lines are counted instead of added, so the reader can tell that the sum is partial.
// Lines of 3 at 1250 cents and 2 at 400 cents with two unpriced ones give "Materials total (priced
// lines): $45.50 · 2 lines without a price".
QString materialsTotalText(const QList<JobMaterialLine>& lines) {
    __int128 priced = 0;
    int unpriced = 0;
    for (const JobMaterialLine& line : lines) {
        if (line.unitPriceCents())
            priced += lineCents(line);
        else
            ++unpriced;
    }
    QString text = QStringLiteral("Materials total (priced lines): ") + reportMoney(priced);
    if (unpriced == 1)
        text += kDot + QStringLiteral("1 line without a price");
    else if (unpriced > 1)
        text += kDot + QStringLiteral("%1 lines without a price").arg(unpriced);
    return text;
}

// Empty both while the memberships are not yet there and when none matches, so callers cannot tell
// the two apart. The rows are rebuilt when the memberships change, which fills the name in later.
QString inventoryNameOf(const state::AsyncValue<QList<Membership>>& memberships, const QString& organizationId) {
    if (!memberships.hasValue())
        return {};
    for (const Membership& m : memberships.value()) {
        if (m.organizationId() == organizationId)
            return m.organizationName();
    }
    return {};
}

// --- JobsScreenState ---

JobsScreenState::JobsScreenState(QObject* parent) : ScreenState(parent) { start(); }
JobsScreenState::JobsScreenState(state::Container* container, QObject* parent) : ScreenState(container, parent) {
    start();
}

// The list depends on three providers, and a change in one of them rebuilds it whole. The direct
// call at the end fills the state at construction without waiting for a change.
void JobsScreenState::start() {
    watch(currentMembershipProvider, [this](const auto&) { update(); });
    watch(jobsProvider, [this](const auto&) { update(); });
    watch(membershipsProvider, [this](const auto&) { update(); });
    update();
}

void JobsScreenState::update() {
    hasMembership_ = container().read(currentMembershipProvider).has_value();
    const auto& value = container().read(jobsProvider);
    // Loading counts only while there is nothing to show, so a reload that still holds the earlier
    // value keeps the rows on screen.
    loading_ = value.isLoading() && !value.hasValue();
    // The same holds for errors: a failed reload replaces the list with a message only if no value
    // is left.
    const bool failed = !value.hasValue() && value.hasError();
    listError_ = failed ? failureSentence(value.error()) : QString();
    listNeedsMigration_ = failed && namesMissingSchema(value.error());
    jobs_ = value.hasValue() ? value.value() : QList<Job>();
    openRows_.clear();
    closedRows_.clear();
    const auto& memberships = container().read(membershipsProvider);
    // Rows are rebuilt from scratch in provider order. A job that is neither open nor closed
    // appears in neither list, though it stays in jobs_.
    for (const Job& job : jobs_) {
        const QString inventory = inventoryNameOf(memberships, job.organizationId());
        if (job.isOpen())
            openRows_.append(jobRow(job, inventory));
        else if (job.isClosed())
            closedRows_.append(jobRow(job, inventory));
    }
    emit changed();
}

// Both providers hold jobs, so they are invalidated together here and after each change to a job;
// dropping just one would leave the other with old data.
void JobsScreenState::refresh() {
    container().invalidate(jobsProvider);
    container().invalidate(openJobsProvider);
}

// Works from the list as last shown, and an id that is not in it is ignored. The page receives the
// job itself besides its id, so it has something to display before its own lookup finds the job.
void JobsScreenState::openJob(const QString& jobId) {
    Job job;
    bool found = false;
    for (const Job& j : jobs_) {
        if (j.id() == jobId) {
            job = j;
            found = true;
        }
    }
    if (!found)
        return;
    state::Container* c = &container();
    // The callback can run after this screen is gone, so it captures a guarded pointer to the
    // container and the id, not `this`.
    QPointer<state::Container> guard(c);
    QVariantMap properties{{QStringLiteral("jobId"), jobId}, {QStringLiteral("job"), QVariant::fromValue(job)}};
    router().pushPage(QString::fromLatin1(jobDetailPage), properties, [guard, jobId] {
        if (!guard)
            return;
        guard->invalidate(jobsProvider);
        guard->invalidate(openJobsProvider);
        guard->invalidate(jobMaterialsProvider(jobId));
    });
}

QCoro::Task<> JobsScreenState::runCreateJob() {
    if (busy())
        co_return;
    const std::optional<Membership> membership = container().read(currentMembershipProvider);
    if (!membership)
        co_return;
    // Copied before the form opens, so the job is created in the inventory that was current when
    // the action started, even if the selection changes while the form is open.
    const QString orgId = membership->organizationId();
    state::Container* c = &container();
    // Set before the form opens and held until the loop ends, so a second press cannot open a
    // second form.
    setBusy(true);
    const Alive alive(this);
    QString createdName;
    // Captures the container and copies, not the screen, because it runs across awaits.
    // createdName is filled by reference; it lives in this coroutine's frame, which waits for
    // formLoop and so outlasts the lambda's use of it.
    const auto save = [c, orgId, &createdName](JobFormResult r) -> QCoro::Task<> {
        auto repo = c->read(jobsRepositoryProvider);
        const Job job = co_await repo->createJob(orgId, r.name, r.customerName, r.address, r.notes,
                                                 r.scheduledStart, r.scheduledEnd);
        // Taken from the job the repository returned, so the notice names what was stored and not
        // what was typed.
        createdName = job.name();
        c->invalidate(jobsProvider);
        c->invalidate(openJobsProvider);
    };
    const JobFormResult blank;
    const QString title = QStringLiteral("New job");
    const QString confirm = QStringLiteral("Create");
    const QString prefix = QStringLiteral("Could not create job: ");
    const bool saved = co_await formLoop(title, confirm, blank, prefix, alive, save);
    if (!alive)
        co_return;
    // Reached after a cancelled form as well as a saved one, so the flag is released either way;
    // the notice below needs a real save.
    setBusy(false);
    if (saved)
        notice(QStringLiteral("Created \u201C%1\u201D. Select it when removing stock or transferring.").arg(createdName));
}

// --- JobDetailScreenState ---

JobDetailScreenState::JobDetailScreenState(QObject* parent) : ScreenState(parent) { start(); }
JobDetailScreenState::JobDetailScreenState(state::Container* container, QObject* parent)
    : ScreenState(container, parent) {
    start();
}

void JobDetailScreenState::start() {
    // Busy changes are passed on as `changed`, so a listener to that signal hears of them too.
    connect(this, &ScreenState::busyChanged, this, &JobDetailScreenState::changed);
    // The job's status and inventory decide whether its field purchases can be taken off.
    watch(jobsProvider, [this](const auto&) {
        emit changed();
        materialsUpdated();
    });
    watch(membershipsProvider, [this](const auto&) {
        emit changed();
        materialsUpdated();
    });
}

// Takes effect once: the first new id starts the watch and later ones are ignored, so the page
// keeps the job it was opened for. The flag has to be set before materialsUpdated, which returns
// at once without it.
void JobDetailScreenState::setJobId(const QString& id) {
    if (id == jobId_ || watching_)
        return;
    jobId_ = id;
    watching_ = true;
    watch(jobMaterialsProvider(jobId_), [this](const auto&) { materialsUpdated(); });
    materialsUpdated();
    emit changed();
}

// Stores the job that shown() falls back on; a value that is not a Job leaves the earlier one in
// place.
void JobDetailScreenState::setJobValue(const QVariant& job) {
    if (!job.canConvert<Job>())
        return;
    passed_ = job.value<Job>();
    emit changed();
    emit materialsChanged();
}

// The cached list wins because it follows edits and status changes. The job passed in covers the
// time before the list has a value, and a job the list does not contain.
Job JobDetailScreenState::shown() const {
    const auto& value = container().read(jobsProvider);
    if (value.hasValue()) {
        for (const Job& job : value.value()) {
            if (job.id() == jobId_)
                return job;
        }
    }
    return passed_;
}

// Label and text pairs in display order. Empty texts are dropped, so a job without dates has no
// Schedule entry; with both it reads "Start Mar 5, 2026 · End Mar 7, 2026".
QVariantList JobDetailScreenState::details() const {
    const Job job = shown();
    QVariantList out;
    const auto add = [&out](const QString& label, const QString& text) {
        if (!text.isEmpty())
            out.append(QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("text"), text}});
    };
    add(QStringLiteral("Customer"), job.customerName());
    add(QStringLiteral("Address"), job.address());
    QStringList schedule;
    if (job.scheduledStart().isValid())
        schedule << QStringLiteral("Start ") + jobMediumDate(job.scheduledStart());
    if (job.scheduledEnd().isValid())
        schedule << QStringLiteral("End ") + jobMediumDate(job.scheduledEnd());
    add(QStringLiteral("Schedule"), schedule.join(kDot));
    add(QStringLiteral("Notes"), job.notes());
    add(QStringLiteral("Inventory"), inventoryNameOf(container().read(membershipsProvider), job.organizationId()));
    return out;
}

QString JobDetailScreenState::statusText() const {
    if (isOpen())
        return QStringLiteral("Open \u2014 record materials when removing stock / transferring, or field purchase.");
    return QStringLiteral("Closed \u2014 materials list is read-only. Export still available.");
}

QString JobDetailScreenState::materialsEmptyText() const {
    if (isOpen())
        return QStringLiteral(
            "No materials yet. Remove stock with this job selected, transfer with a job link, or add a field purchase.");
    return QStringLiteral("No materials recorded.");
}

// The right comes from the membership in the job's own inventory, which need not be the one
// currently selected. Memberships that are not loaded, or that lack this inventory, count as no
// right.
bool JobDetailScreenState::canRemoveMaterials() const {
    const Job job = shown();
    if (!job.isOpen())
        return false;
    const auto& memberships = container().read(membershipsProvider);
    if (!memberships.hasValue())
        return false;
    for (const Membership& m : memberships.value()) {
        if (m.organizationId() == job.organizationId())
            return m.canAdjustQuantity();
    }
    return false;
}

// Rebuilds the rows, the total and the loading and error states together, then signals once.
// Before setJobId there is no provider to read, so it does nothing.
void JobDetailScreenState::materialsUpdated() {
    if (!watching_)
        return;
    const auto& value = container().read(jobMaterialsProvider(jobId_));
    materialsLoading_ = value.isLoading() && !value.hasValue();
    materialsError_ = !value.hasValue() && value.hasError() ? corvane::failureSentence(value.error()) : QString();
    materials_.clear();
    lines_ = value.hasValue() ? value.value() : QList<JobMaterialLine>();
    // Asked once per rebuild, because the answer is the same for all lines of the job.
    const bool canRemove = canRemoveMaterials();
    for (const JobMaterialLine& line : lines_)
        materials_.append(materialRow(line, canRemove));
    // No lines means no total text at all, not a total of zero.
    totalText_ = lines_.isEmpty() ? QString() : materialsTotalText(lines_);
    emit materialsChanged();
}

// Maps menu names to actions, and an unknown name does nothing. The export names are listed here
// because runExport treats whatever it does not recognise as a request for the preview.
QCoro::Task<> JobDetailScreenState::runMenu(QString action) {
    if (action == QLatin1String("edit"))
        co_await runEdit(true);
    else if (action == QLatin1String("csv") || action == QLatin1String("qb") || action == QLatin1String("pdf") ||
             action == QLatin1String("pdf_save"))
        co_await runExport(action);
    else if (action == QLatin1String("close"))
        co_await runSetStatus(true);
    else if (action == QLatin1String("reopen"))
        co_await runSetStatus(false);
}

// Opens the form with the shown values and writes all fields back, changed or not. `withNotice`
// affects just the success message; failures are reported by formLoop in either case.
QCoro::Task<> JobDetailScreenState::runEdit(bool withNotice) {
    if (busy())
        co_return;
    const Job job = shown();
    const QString jobId = job.id();
    state::Container* c = &container();
    setBusy(true);
    const Alive alive(this);
    const auto save = [c, jobId](JobFormResult r) -> QCoro::Task<> {
        JobUpdate update;
        update.name = r.name;
        // A missing text is sent as "", which clears the column.
        update.customerName = r.customerName.value_or(QString());
        update.address = r.address.value_or(QString());
        update.notes = r.notes.value_or(QString());
        update.scheduledStart = r.scheduledStart;
        update.scheduledEnd = r.scheduledEnd;
        // An unset date alone would not say whether to keep or erase the stored one, as
        // runSetStatus sends updates with no dates that are meant to change only the status. The
        // flag makes the erasing explicit.
        update.clearScheduledStart = !r.scheduledStart.has_value();
        update.clearScheduledEnd = !r.scheduledEnd.has_value();
        auto repo = c->read(jobsRepositoryProvider);
        co_await repo->updateJob(jobId, update);
        c->invalidate(jobsProvider);
        c->invalidate(openJobsProvider);
    };
    const JobFormResult values = jobFormValues(job);
    const QString title = QStringLiteral("Edit job");
    const QString confirm = QStringLiteral("Save");
    const QString prefix = QStringLiteral("Could not update job: ");
    const bool saved = co_await formLoop(title, confirm, values, prefix, alive, save);
    if (!alive)
        co_return;
    setBusy(false);
    if (saved && withNotice)
        notice(QStringLiteral("Job updated"));
}

QCoro::Task<> JobDetailScreenState::runSetStatus(bool close) {
    if (busy())
        co_return;
    const Job job = shown();  // as shown before closing: what the e-mail names
    const QString jobId = job.id();
    state::Container* c = &container();
    JobUpdate update;
    if (close)
        update.status = QStringLiteral("closed");
    else
        update.status = QStringLiteral("open");
    // Runs inside attempt, which turns an exception into a false result and an error text. It
    // captures copies and the container, so it does not depend on the screen while waiting.
    const auto step = [c, jobId, update]() -> QCoro::Task<> {
        auto repo = c->read(jobsRepositoryProvider);
        co_await repo->updateJob(jobId, update);
        c->invalidate(jobsProvider);
        c->invalidate(openJobsProvider);
        // The list under this page shows the new status as soon as the page closes.
        try {
            // The status is already saved at this point. An exception leaving here would make
            // attempt report a change that worked as failed, so a reload error is swallowed.
            co_await state::settled(*c, jobsProvider);
        } catch (...) {
            // The list shows its own failure.
        }
    };
    const Alive alive(this);
    if (!co_await attempt(step)) {
        // The guard is tested first because errorText() reads the object, which may be gone after
        // the wait.
        if (alive && !errorText().isEmpty()) {
            QString prefix;
            if (close)
                prefix = QStringLiteral("Could not close job: ");
            else
                prefix = QStringLiteral("Could not reopen job: ");
            notice(prefix + errorText());
        }
        co_return;
    }
    if (close) {
        const AlertEmail mail = jobClosedAlertEmail(job.name(), job.customerName(), job.address());
        const QString kind = QStringLiteral("job_closed");
        const QString orgId = job.organizationId();
        // Started without being awaited, so the notice and the return to the list do not wait for
        // the mail. Reopening sends none.
        spawn(sendOptionalAlertEmail(kind, mail.html, orgId, mail.subject));
        notice(QStringLiteral("Job closed"));
        back();
    } else {
        notice(QStringLiteral("Job reopened"));
    }
}

// Needs an open job. The id and the container are copied first, and the code after the sheet uses
// only those copies, not the screen. The materials are reloaded only if something was saved.
QCoro::Task<> JobDetailScreenState::runFieldPurchase() {
    if (busy() || !isOpen())
        co_return;
    const QString jobId = jobId_;
    state::Container* c = &container();
    const std::optional<QString> fixed = jobId;
    const std::optional<QString> none;
    const bool saved = co_await showAdhocMaterialSheet(fixed, none, none);
    if (saved)
        c->invalidate(jobMaterialsProvider(jobId));
}

QCoro::Task<> JobDetailScreenState::runExport(QString kind) {
    if (busy())
        co_return;
    setBusy(true);
    const Alive alive(this);
    // The context holds the screen weakly: if the page is closed during the export, the work can
    // go on but its notices stop.
    JobExportContext context;
    context.screen = this;
    context.container = &container();
    context.pageSize = exportPageSize_;
    const Job job = shown();
    if (kind == QLatin1String("csv"))
        co_await exportJobMaterialsCsv(context, job);
    else if (kind == QLatin1String("qb"))
        co_await exportJobMaterialsQuickBooksCsv(context, job);
    else if (kind == QLatin1String("pdf_save"))
        co_await saveJobMaterialsPdf(context, job);
    else
        co_await exportJobMaterialsPdf(context, job);
    // The exports deal with their own failures, so this point is reached after a failed or
    // cancelled export too, and the page does not stay busy.
    if (alive)
        setBusy(false);
}

QCoro::Task<> JobDetailScreenState::runRemoveMaterial(QString lineId) {
    // The right is checked again at the moment of the press, since the job may have been closed
    // after the row was drawn.
    if (busy() || !canRemoveMaterials())
        co_return;
    std::optional<JobMaterialLine> found;
    for (const JobMaterialLine& line : lines_) {
        if (line.id() == lineId)
            found = line;
    }
    // A line that has left the list since the press, or one taken from stock, ends the action
    // without a question.
    if (!found || !found->isAdhoc())
        co_return;
    const JobMaterialLine line = *found;
    // Busy from the question on: a second press cannot ask twice or send twice.
    setBusy(true);
    const Alive alive(this);
    ConfirmRequest request;
    request.title = QStringLiteral("Remove field purchase?");
    request.message = QStringLiteral("%1 (Qty %2) will be taken off this job and its exports.")
                          .arg(line.itemName())
                          .arg(line.quantity());
    request.confirmLabel = QStringLiteral("Remove");
    request.destructive = true;
    const bool confirmed = co_await uiServices().dialogs->confirm(request);
    if (!alive)
        co_return;
    // Cleared on both answers. attempt is entered with the flag clear, just as in runSetStatus.
    setBusy(false);
    if (!confirmed)
        co_return;
    state::Container* c = &container();
    const QString jobId = jobId_;
    // Works on copies of the ids, so a reload that replaces lines_ during the request does not
    // affect it.
    const auto step = [c, jobId, lineId]() -> QCoro::Task<> {
        auto repo = c->read(jobsRepositoryProvider);
        co_await repo->removeAdhocMaterial(lineId);
    };
    const bool removed = co_await attempt(step);
    if (!alive)
        co_return;
    // Reloaded either way: a refusal often means the job or the line changed meanwhile.
    c->invalidate(jobMaterialsProvider(jobId));
    if (!removed) {
        if (!errorText().isEmpty())
            notice(QStringLiteral("Could not remove line: ") + errorText());
        co_return;
    }
    notice(QStringLiteral("Field purchase removed"));
}

}  // namespace corvane
