/*
 * Turns a purchase form into one material line on an open job, uploading an optional photo first.
 * Setters and the barcode scan fill the fields, jobsUpdated follows the open jobs, and runSave
 * checks the input, copies it, then runs upload and insert as one step. The Upload record is
 * shared by the sheet and that step, so either can tell whether an uploaded photo still has to be
 * removed. A job refused as closed leads through reopenFlow back into runSave, or through
 * pickAnotherJob to a new choice.
 */
#include "features/jobs/adhoc_material_sheet.h"

#include "core/image_processing.h"
#include "core/image_source_picker.h"
#include "core/services/dialogs.h"
#include "core/services/notices.h"
#include "core/services/services.h"
#include "data/storage_service.h"
#include "data/items/barcode_scan.h"
#include "data/items/item_image.h"
#include "data/items/product_lookup.h"
#include "data/jobs/closed_jobs.h"
#include "data/jobs/jobs_provider.h"
#include "data/jobs/jobs_repository.h"
#include "data/orgs/org_provider.h"

namespace corvane {

namespace {
// Whole dollars below a trillion: every product with a quantity still fits 128 bits, and
// the column's 64 bits with room.
constexpr int kMaxDollarDigits = 12;
}  // namespace

namespace adhoc {

// Works on digit strings, not floating point, so no binary rounding creeps in. "$1,234.565"
// becomes "1234.565", giving 123400 + 56, plus 1 for the third decimal: 123457. Commas are dropped
// wherever they stand, so "1,2" reads as 12 dollars.
std::optional<qint64> parseMoneyCents(const QString& text) {
    QString t = text.trimmed();
    t.remove(QLatin1Char('$'));
    t.remove(QLatin1Char(','));
    // Removing the "$" can expose a space, as in "$ 5", so the text is trimmed a second time.
    t = t.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    bool negative = false;
    qsizetype i = 0;
    if (t.at(0) == QLatin1Char('-') || t.at(0) == QLatin1Char('+')) {
        negative = t.at(0) == QLatin1Char('-');
        ++i;
    }
    QString whole;
    QString fraction;
    bool point = false;
    // Digits go to the whole part before the point and to the fraction after it. A second point,
    // an inner sign or a digit outside 0 to 9 ends in the last branch and rejects the text.
    for (; i < t.size(); ++i) {
        const QChar ch = t.at(i);
        if (ch == QLatin1Char('.') && !point) {
            point = true;
        } else if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) {
            (point ? fraction : whole) += ch;
        } else {
            return std::nullopt;
        }
    }
    // Rejects a lone "." or "-", while ".5" (50 cents) and "5." (500 cents) pass.
    if (whole.isEmpty() && fraction.isEmpty())
        return std::nullopt;
    // Leading zeros go before the length check, so they do not count as digits of the amount; one
    // is kept so that "000" still reads as 0.
    while (whole.size() > 1 && whole.startsWith(QLatin1Char('0')))
        whole.remove(0, 1);
    if (whole.size() > kMaxDollarDigits)
        return std::nullopt;
    qint64 cents = whole.isEmpty() ? 0 : whole.toLongLong() * 100;
    // Padding guarantees three decimals to index: "5" becomes "500", which is 50 cents and a third
    // decimal of 0.
    const QString padded = (fraction + QStringLiteral("000")).left(3);
    cents += padded.left(2).toLongLong();
    // Half away from zero: the magnitude rounds up from a third decimal of 5.
    if (padded.at(2) >= QLatin1Char('5'))
        cents += 1;
    // Rounding can pass the limit that the digit count let through: 999999999999.995 rounds up to
    // exactly a trillion dollars and is refused.
    if (cents >= qint64(100) * 1'000'000'000'000LL)
        return std::nullopt;
    // The sign is applied after rounding, so "-1.005" gives -101, the mirror of "1.005".
    return negative ? -cents : cents;
}

// toInt accepts a leading sign, so "-2" comes back as -2; callers have to test for values of 0 or
// less, as runSave does.
int parseQuantity(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

}  // namespace adhoc

AdhocMaterialSheetState::AdhocMaterialSheetState(QObject* parent) : ScreenState(parent) { start(); }
AdhocMaterialSheetState::AdhocMaterialSheetState(state::Container* container, QObject* parent)
    : ScreenState(container, parent) {
    start();
}

AdhocMaterialSheetState::~AdhocMaterialSheetState() { dropUpload(); }

// Both constructors end here. Busy and error changes are passed on as changed, and the job list is
// filled at once from the provider's current value.
void AdhocMaterialSheetState::start() {
    connect(this, &ScreenState::busyChanged, this, &AdhocMaterialSheetState::changed);
    connect(this, &ScreenState::errorTextChanged, this, &AdhocMaterialSheetState::changed);
    watch(openJobsProvider, [this](const auto&) { jobsUpdated(); });
    jobsUpdated();
}

// May run twice, from closed() and again from the destructor; clearing the path makes the second
// call find nothing to remove. sheetGone is set even during a save, because the save step reads it
// after a failure to decide whether the photo can still be used.
void AdhocMaterialSheetState::dropUpload() {
    upload_->sheetGone = true;
    // A save on its way decides itself: its line takes the photo, or it removes it.
    if (upload_->saving || upload_->path.isEmpty())
        return;
    const QString path = upload_->path;
    upload_->path.clear();
    spawn(removeImageQuietly(path));
}

void AdhocMaterialSheetState::closed() { dropUpload(); }

// Writing back the value already held returns early, so it neither clears the error on screen nor
// emits changed.
#define SETTER(fn, member)                                                                                            \
    void AdhocMaterialSheetState::fn(const QString& v) {                                                              \
        if (v == member)                                                                                              \
            return;                                                                                                   \
        member = v;                                                                                                   \
        setErrorText(QString()); /* an error is about the inputs as they were */                                      \
        emit changed();                                                                                               \
    }
SETTER(setName, name_)
SETTER(setSku, sku_)
SETTER(setQty, qty_)
SETTER(setPrice, price_)
SETTER(setNote, note_)
SETTER(setSelectedJobId, selectedJobId_)
#undef SETTER

void AdhocMaterialSheetState::setFixedJobId(const QString& id) {
    if (id == fixedJobId_)
        return;
    // A non-empty fixed job also becomes the selected one, since runSave reads only
    // selectedJobId_. Clearing the fixed job leaves the selection as it was.
    fixedJobId_ = id;
    if (!id.isEmpty())
        selectedJobId_ = id;
    // fixedJobFound_ and fixedJobName_ are worked out against fixedJobId_, so the list is gone
    // through again.
    jobsUpdated();
    emit changed();
}

void AdhocMaterialSheetState::jobsUpdated() {
    const auto& value = container().read(openJobsProvider);
    // Loading and error count only while there is no value, so a refresh or a failed reload keeps
    // the earlier jobs on show.
    jobsLoading_ = value.isLoading() && !value.hasValue();
    jobsError_ = !value.hasValue() && value.hasError() ? corvane::failureSentence(value.error()) : QString();
    jobs_.clear();
    fixedJobFound_ = false;
    if (value.hasValue()) {
        for (const Job& job : value.value()) {
            jobs_.append(QVariantMap{{QStringLiteral("id"), job.id()}, {QStringLiteral("name"), job.name()}});
            if (!fixedJobId_.isEmpty() && job.id() == fixedJobId_) {
                fixedJobFound_ = true;
                fixedJobName_ = job.name();
            }
        }
    }
    emit jobsChanged();
}

// While the list is loading or has failed, nothing is known about the job and the text is "Job
// selected". "Selected job" means the list arrived without this id among the open jobs.
QString AdhocMaterialSheetState::fixedJobText() const {
    if (fixedJobId_.isEmpty())
        return {};
    if (jobsLoading_ || !jobsError_.isEmpty())
        return QStringLiteral("Job selected");
    if (!fixedJobFound_)
        return QStringLiteral("Selected job");
    return QStringLiteral("Job: ") + fixedJobName_;
}

QString AdhocMaterialSheetState::photoPreview() const {
    if (photo_.isEmpty())
        return {};
    return QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(photo_.toBase64());
}

// Stores the code before the online lookup, so a failed lookup loses nothing. The sheet can go
// away during either wait, so alive is checked after each one before a member is touched.
QCoro::Task<> AdhocMaterialSheetState::runScan() {
    if (busy())
        co_return;
    const Alive alive(this);
    const std::optional<QString> scanned = co_await scanOrEnterBarcode();
    if (!alive || !scanned || scanned->trimmed().isEmpty())
        co_return;
    const QString code = scanned->trimmed();
    setSku(code);
    // setSku returns early when the same code is scanned again, so an old error is cleared here as
    // well.
    setErrorText(QString());
    std::optional<QString> best;
    try {
        auto service = container().read(productLookupServiceProvider);
        const ProductLookupResult product = co_await service->lookupBarcode(code);
        best = product.bestName();
    } catch (...) {
        // No online name: the code is kept all the same.
    }
    if (!alive)
        co_return;
    Notices* notices = uiServices().notices;
    // The name is read after the lookup, so whatever the user typed in the meantime is kept and
    // only a blank field is filled.
    if (best && name_.trimmed().isEmpty()) {
        setName(*best);
        notices->show(QStringLiteral("Barcode + name: ") + code + QStringLiteral(" \u00B7 ") + *best);
    } else if (best) {
        notices->show(QStringLiteral("Barcode saved: ") + code);
    } else {
        notices->show(QStringLiteral("Barcode saved: ") + code + QStringLiteral(" (no online name \u2014 type description)"));
    }
}

void AdhocMaterialSheetState::attachPhotoBytes(const QByteArray& bytes) {
    try {
        // Processing comes first: if it throws, the earlier photo and its upload are left as they
        // were.
        const QByteArray processed = processImageForUpload(bytes);
        // The photo uploaded for the earlier picture belongs to no line: it goes.
        if (!upload_->saving && !upload_->path.isEmpty()) {
            const QString old = upload_->path;
            upload_->path.clear();
            spawn(removeImageQuietly(old));
        }
        photo_ = processed;
        // runSave compares this number with the one stored beside the uploaded path; a difference
        // makes it upload the new picture rather than reuse the old path.
        ++photoSerial_;
        setErrorText(QString());
        emit changed();
    } catch (...) {
        setErrorText(corvane::failureSentence(std::current_exception()));
    }
}

QCoro::Task<> AdhocMaterialSheetState::runPickPhoto() {
    if (busy())
        co_return;
    const Alive alive(this);
    std::optional<QByteArray> bytes;
    try {
        bytes = co_await pickImageBytes();
    } catch (...) {
        if (alive)
            setErrorText(corvane::failureSentence(std::current_exception()));
        co_return;
    }
    if (!alive || !bytes)
        co_return;
    attachPhotoBytes(*bytes);
}

// Reports the first problem found, or runs upload and insert inside attempt and then sorts out the
// result. It returns true only when the line was recorded; in the other cases the fields and the
// photo stay for another try.
QCoro::Task<bool> AdhocMaterialSheetState::runSave() {
    if (busy())
        co_return false;
    const std::optional<Membership> membership = container().read(currentMembershipProvider);
    const QString name = name_.trimmed();
    const int quantity = adhoc::parseQuantity(qty_);
    const QString priceText = price_.trimmed();
    // None stands for both an empty price and an unreadable one. priceText tells them apart below:
    // empty is allowed and saved without a price, unreadable is refused.
    const std::optional<qint64> cents = adhoc::parseMoneyCents(priceText);
    QString problem;
    if (!membership)
        problem = QStringLiteral("Select an inventory first.");
    else if (name.isEmpty())
        problem = QStringLiteral("Name is required.");
    else if (selectedJobId_.isEmpty())
        problem = QStringLiteral("Select an open job.");
    else if (quantity <= 0)
        problem = QStringLiteral("Quantity must be at least 1.");
    else if (!priceText.isEmpty() && !cents)
        problem = QStringLiteral("Enter a valid price (e.g. 12.99).");
    else if (cents && *cents < 0)
        // A purchase costs something or nothing; a negative price would lower every job total.
        problem = QStringLiteral("The price cannot be negative.");
    if (!problem.isEmpty()) {
        setErrorText(problem);
        co_return false;
    }
    // Everything the step needs, taken now: it finishes even when the sheet is gone.
    state::Container* c = &container();
    const QString jobId = selectedJobId_;
    const QString fallbackOrg = membership->organizationId();
    std::optional<QString> sku;
    if (!sku_.trimmed().isEmpty())
        sku = sku_.trimmed();
    std::optional<QString> note;
    if (!note_.trimmed().isEmpty())
        note = note_.trimmed();
    // The photo and its serial are copied together, so a later picture cannot be mistaken for the
    // one being saved.
    const QByteArray photo = photo_;
    const int serial = photoSerial_;
    // A shared copy keeps the Upload record alive after the sheet is destroyed.
    std::shared_ptr<Upload> upload = upload_;
    QString jobName;
    bool jobFound = false;
    JobRefusalReason refusal;
    // An offer to reopen from an earlier save is withdrawn before the new attempt.
    closedJobId_.clear();
    // Inputs are captured by copy and no member of the sheet is used. The three references point
    // to locals of runSave, which stay alive while it awaits attempt.
    const auto step = [=, &jobName, &jobFound, &refusal]() -> QCoro::Task<> {
        // The line goes to the job's own organization when the job is in the open list; otherwise
        // to the current membership's.
        QString orgId = fallbackOrg;
        const auto& open = c->read(openJobsProvider);
        if (open.hasValue()) {
            for (const Job& job : open.value()) {
                if (job.id() == jobId) {
                    orgId = job.organizationId();
                    jobName = job.name();
                    jobFound = true;
                }
            }
        }
        // Raised before the first wait, so that dropUpload and attachPhotoBytes leave the path
        // alone while the step owns it.
        upload->saving = true;
        std::optional<QString> imagePath;
        // The exception is carried out of the handler, so a failed upload and a failed insert
        // share the handling below.
        std::exception_ptr failure;
        try {
            if (!photo.isEmpty()) {
                // The same photo is uploaded once, however often the insert is retried.
                if (upload->path.isEmpty() || upload->serial != serial) {
                    auto storage = c->read(storageServiceProvider);
                    const QString folder = QStringLiteral("job-materials/") + jobId;
                    const QString path = co_await storage->uploadImage(photo, orgId, folder);
                    // Path and serial are set only after the upload returns. If the insert then
                    // fails, a second save with the same photo skips the upload and reuses this
                    // path.
                    upload->path = path;
                    upload->serial = serial;
                }
                imagePath = upload->path;
            }
            auto repo = c->read(jobsRepositoryProvider);
            co_await repo->addAdhocMaterial(imagePath, name, sku, jobId, note, orgId, quantity, cents);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            upload->saving = false;
            // A job closed meanwhile: the sheet offers a way on, and the photo stays uploaded
            // for the next save.
            refusal = jobRefusalOf(failure);
            // With the sheet still open, a refusal ends the step normally instead of throwing, so
            // it is handled after attempt rather than as a general error.
            if (refusal.kind != JobRefusal::None && !upload->sheetGone)
                co_return;
            // Without a sheet there is no retry to use the photo, so it is removed. With the sheet
            // open, the path stays for the next save.
            if (upload->sheetGone && !upload->path.isEmpty()) {
                const QString orphan = upload->path;
                upload->path.clear();
                spawn(removeImageQuietly(orphan));
            }
            std::rethrow_exception(failure);
        }
        upload->saving = false;
        upload->path.clear();  // the line refers to it now
        c->invalidate(jobMaterialsProvider(jobId));
        c->invalidate(jobsProvider);
    };
    if (!co_await attempt(step))
        co_return false;
    // The step returned normally, which covers both a recorded line and a refusal; refusal.kind
    // separates them.
    if (refusal.kind != JobRefusal::None) {
        // The refusal shows that the open jobs held here are out of date.
        c->invalidate(openJobsProvider);
        if (refusal.kind == JobRefusal::Closed) {
            closedJobId_ = jobId;
            setErrorText(closedJobSentence(jobFound ? jobName : refusal.jobName));
        } else {
            // A job chosen in the sheet is deselected so the user has to pick another; a fixed job
            // stays selected.
            if (fixedJobId_.isEmpty())
                selectedJobId_.clear();
            setErrorText(QStringLiteral("That job is no longer there; someone may have deleted it. Nothing was "
                                        "recorded."));
        }
        emit changed();
        co_return false;
    }
    photo_.clear();
    // The two-argument form of arg fills both markers in one pass, so a material name containing
    // "%2" is shown as typed.
    QString added;
    if (jobFound)
        added = QStringLiteral("Added \u201C%1\u201D to %2").arg(name, jobName);
    else
        added = QStringLiteral("Added \u201C%1\u201D to job materials").arg(name);
    uiServices().notices->show(added);
    emit saved();
    co_return true;
}


// Returns the result of the second save, not of the reopening. If that save fails, the job remains
// open. If the reopening fails, closedJobId_ is kept and the choice is still offered.
QCoro::Task<bool> AdhocMaterialSheetState::reopenFlow() {
    if (busy() || closedJobId_.isEmpty())
        co_return false;
    state::Container* c = &container();
    const QString jobId = closedJobId_;
    const auto step = [c, jobId]() -> QCoro::Task<> { co_await reopenJob(c, jobId); };
    if (!co_await attempt(step, [](std::exception_ptr e) {
            return QStringLiteral("Could not reopen job: ") + failureSentence(e);
        }))
        co_return false;
    // The selection may have changed since the refusal, so it is set back to the reopened job
    // before saving.
    selectedJobId_ = jobId;
    closedJobId_.clear();
    emit changed();
    // Started only after attempt has completed, because runSave returns false while the sheet is
    // busy.
    co_return co_await runSave();
}

// Does nothing when the job was fixed by the caller. The other fields and the photo are kept, so
// only the job has to be chosen again, from a list that is read afresh.
void AdhocMaterialSheetState::pickAnotherJob() {
    if (busy() || !fixedJobId_.isEmpty())
        return;
    closedJobId_.clear();
    selectedJobId_.clear();
    setErrorText(QString());
    container().invalidate(openJobsProvider);
    emit changed();
}

}  // namespace corvane
