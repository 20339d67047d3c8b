/*
 * Turns what a user types into a stock change and sends it, or queues it on the device when the
 * server cannot be reached. The free functions work out the figures and check the input without
 * touching any state; the sheet's setters store the input and clear an outdated error. runConfirm
 * copies the input, checks it, runs the server step and then acts on the outcome which that step
 * left in local variables. When a closed job refuses the units, closedJobId_ carries it over to
 * reopenFlow, which reopens the job and confirms again, or to pickAnotherJob, which drops it.
 */
#include "features/stock/adjust_quantity_sheet.h"

#include <QRegularExpression>

#include "core/error_text.h"
#include "core/qml_property.h"
#include "core/services/dialogs.h"
#include "core/services/services.h"
#include "data/items/items_repository.h"
#include "data/jobs/closed_jobs.h"
#include "data/jobs/jobs_provider.h"
#include "data/jobs/jobs_repository.h"
#include "data/offline/offline_queue.h"
#include "data/stock/stock_repository.h"

#include <supa/errors.h>

#include <QUuid>

namespace corvane {

namespace {

// A whole number of at most maxAdjustDigits ASCII digits, or none.
std::optional<qint64> parseAmount(const QString& text) {
    // The length is checked before the loop, so the digit limit bounds the value that can build
    // up.
    const QString t = text.trimmed();
    if (t.isEmpty() || t.size() > maxAdjustDigits)
        return std::nullopt;
    qint64 value = 0;
    for (const QChar ch : t) {
        // The explicit range refuses digits of other scripts, which QChar::isDigit would accept.
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return std::nullopt;
        // "120" builds up as 1, 12, 120.
        value = value * 10 + (ch.unicode() - '0');
    }
    return value;
}

}  // namespace

// Leaves delta and resulting unset while the input names no change. With 10 in stock and a minimum
// of 3, removing 8 gives delta -8 and resulting 2, which is low; removing 12 gives -2, which sets
// negative as well. Correct accepts 0 as a real count, while Add and Remove need at least 1.
AdjustFigures adjustFigures(AdjustMode mode, qint64 quantity, qint64 minQuantity, const QString& amountText) {
    AdjustFigures f;
    f.amount = parseAmount(amountText);
    const qint64 amount = f.amount.value_or(0);
    if (mode == AdjustMode::Correct) {
        // An empty field is no count at all (not a count of 0).
        if (!amountText.trimmed().isEmpty() && f.amount) {
            f.delta = amount - quantity;
            f.resulting = amount;
        }
    } else if (amount >= 1) {
        f.delta = mode == AdjustMode::Add ? amount : -amount;
        f.resulting = mode == AdjustMode::Add ? quantity + amount : quantity - amount;
    }
    // Each flag tests the optional before dereferencing it, so without a result all of them stay
    // false.
    f.willBeLow = f.resulting && *f.resulting <= minQuantity;
    f.negative = f.resulting && *f.resulting < 0;
    f.canAssignJob = f.delta && *f.delta < 0;
    return f;
}

// Returns the first problem found, or an empty string when the change may go ahead. The order
// matters: delta is dereferenced only after the check that it is set, and an empty result
// therefore promises runConfirm a delta.
QString adjustConfirmError(const AdjustCheckInput& in) {
    const AdjustFigures f = adjustFigures(in.mode, in.quantity, in.minQuantity, in.amountText);
    // "-2.5" must not quietly become 25: a sign or decimals are refused by name.
    static const QRegularExpression notDigits(QStringLiteral("[^0-9]"));
    if (in.amountText.trimmed().contains(notDigits))
        return QStringLiteral("Enter a whole number of units, without a sign or decimals.");
    // Reached by an empty field, by 0 in Add or Remove, and by more digits than the limit.
    if (!f.delta)
        return QStringLiteral("Enter a quantity.");
    // Removing exactly the whole stock is allowed: with 5 units, 5 passes and 6 is refused.
    if (in.mode == AdjustMode::Remove && f.amount.value_or(0) > in.quantity)
        return QStringLiteral("Cannot remove more than %1.").arg(in.quantity);
    if (in.mode == AdjustMode::Correct && in.note.trimmed().size() < 3)
        return QStringLiteral("Correction requires a note (at least 3 characters).");
    // Only a correction can get here with 0, since the other modes need an amount of at least 1.
    if (*f.delta == 0)
        return QStringLiteral("Quantity is already %1.").arg(f.amount.value_or(0));
    // The sign of delta decides, not the mode, so a correction downwards with the job box ticked
    // needs a job too.
    if (*f.delta < 0 && in.assignToJob && in.jobId.isEmpty())
        return QStringLiteral("Select an open job, or uncheck Assign to job.");
    return {};
}

std::optional<QString> adjustNoteToSend(AdjustMode mode, const QString& note) {
    const QString trimmed = note.trimmed().left(maxAdjustNoteLength);
    if (!trimmed.isEmpty())
        return trimmed;
    if (mode == AdjustMode::Correct)
        return QStringLiteral("correction");
    return std::nullopt;
}

// --- AdjustQuantitySheetState ---

AdjustQuantitySheetState::AdjustQuantitySheetState(QObject* parent) : ScreenState(parent) {
    start();
}

AdjustQuantitySheetState::AdjustQuantitySheetState(state::Container* container, QObject* parent)
    : ScreenState(container, parent) {
    start();
}

void AdjustQuantitySheetState::start() {
    // One id per sheet object, kept across repeated confirms, so a retry is sent as the same
    // request.
    requestId_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Busy and error changes are passed on as changed, so whatever listens to that one signal also
    // follows them.
    connect(this, &ScreenState::busyChanged, this, &AdjustQuantitySheetState::changed);
    connect(this, &ScreenState::errorTextChanged, this, &AdjustQuantitySheetState::changed);
}

// An error is about the inputs it was shown for: once they change it no longer holds.
void AdjustQuantitySheetState::inputChanged() {
    setErrorText(QString());
}

void AdjustQuantitySheetState::setItem(const QVariantMap& item) {
    // The whole map is kept because runConfirm takes the id, name and organization from it. A
    // missing quantity or minimum reads as 0.
    item_ = item;
    quantity_ = item.value(QStringLiteral("quantity")).toInt();
    minQuantity_ = item.value(QStringLiteral("minQuantity")).toInt();
    emit changed();
}

void AdjustQuantitySheetState::setModeValue(int mode) {
    // Clamped before the cast, so 7 becomes 2 and -1 becomes 0.
    const auto next = static_cast<AdjustMode>(qBound(0, mode, 2));
    if (next != mode_)
        inputChanged();
    mode_ = next;
    emit changed();
}

void AdjustQuantitySheetState::setAmountText(const QString& text) {
    if (text == amountText_)
        return;
    amountText_ = text;
    inputChanged();
    emit changed();
}

void AdjustQuantitySheetState::setNoteText(const QString& text) {
    // Cut before the comparison, so typing beyond the limit counts as no change and leaves a shown
    // error in place.
    const QString capped = text.left(maxAdjustNoteLength);
    if (capped == noteText_)
        return;
    noteText_ = capped;
    inputChanged();
    emit changed();
}

void AdjustQuantitySheetState::setAssignToJob(bool on) {
    if (on == assignToJob_)
        return;
    assignToJob_ = on;
    inputChanged();
    if (!on)
        selectedJobId_.clear();
    if (on && !jobsWatched_) {
        // The open jobs load only when the user wants to assign one.
        jobsWatched_ = true;
        watch(openJobsProvider, [this](const auto&) { jobsUpdated(); });
        // Fills the list from the value as it stands now, without waiting for the next change.
        jobsUpdated();
    }
    emit changed();
}

void AdjustQuantitySheetState::setSelectedJobId(const QString& id) {
    if (id == selectedJobId_)
        return;
    selectedJobId_ = id;
    inputChanged();
    emit changed();
}

void AdjustQuantitySheetState::jobsUpdated() {
    const auto& value = container().read(openJobsProvider);
    // Loading and error show only while there is no value, so a reload that still holds the
    // earlier list keeps it on display.
    jobsLoading_ = value.isLoading() && !value.hasValue();
    jobsError_ = !value.hasValue() && value.hasError() ? corvane::failureSentence(value.error()) : QString();
    jobs_.clear();
    // Acted on only once loading has ended, because a list held during a reload may be out of
    // date.
    bool selectedStillOpen = false;
    if (value.hasValue()) {
        for (const Job& job : value.value()) {
            jobs_.append(QVariantMap{{"id", job.id()}, {"name", job.name()}});
            selectedStillOpen = selectedStillOpen || job.id() == selectedJobId_;
        }
        // A job that closed meanwhile must not receive the line: drop the choice.
        if (!selectedStillOpen && !selectedJobId_.isEmpty() && !value.isLoading()) {
            selectedJobId_.clear();
            emit changed();
        }
    }
    emit jobsChanged();
}

// Computed afresh on each call, so the figures cannot drift from the input fields.
AdjustFigures AdjustQuantitySheetState::figures() const {
    return adjustFigures(mode_, quantity_, minQuantity_, amountText_);
}

QString AdjustQuantitySheetState::resultingText() const {
    const AdjustFigures f = figures();
    return f.resulting ? QString::number(*f.resulting) : QStringLiteral("—");
}

bool AdjustQuantitySheetState::warnResult() const {
    const AdjustFigures f = figures();
    return f.negative || f.willBeLow;
}

// Text for the low case alone: with a minimum of 3, a result of 2 gives the sentence, while -2
// gives none although warnResult is true.
QString AdjustQuantitySheetState::lowWarning() const {
    const AdjustFigures f = figures();
    if (!f.willBeLow || f.negative)
        return {};
    return QStringLiteral("Will be low stock (alert ≤ %1)").arg(minQuantity_);
}

// Returns true when the change was applied or queued, false when it was refused, failed or needs
// another look by the user.
QCoro::Task<bool> AdjustQuantitySheetState::runConfirm() {
    if (busy())
        co_return false;
    // Everything the step needs is taken now, so it never reads this object after a wait.
    // Named and filled one by one: g++ 12 destroys braced or conditional temporaries twice in
    // coroutines.
    QString jobId;
    if (assignToJob_)
        jobId = selectedJobId_;
    AdjustCheckInput check;
    check.mode = mode_;
    check.quantity = quantity_;
    check.minQuantity = minQuantity_;
    check.amountText = amountText_;
    check.note = noteText_;
    check.assignToJob = assignToJob_;
    check.jobId = jobId;
    const QString problem = adjustConfirmError(check);
    if (!problem.isEmpty()) {
        setErrorText(problem);
        co_return false;
    }
    state::Container* c = &container();
    const QString itemId = item_.value(QStringLiteral("id")).toString();
    const std::optional<QString> requestId = requestId_;
    const std::optional<QString> note = adjustNoteToSend(mode_, noteText_);
    const bool correcting = mode_ == AdjustMode::Correct;
    const int delta = static_cast<int>(*figures().delta);
    std::optional<QString> jobNote;
    if (!noteText_.trimmed().isEmpty())
        jobNote = noteText_.trimmed().left(maxAdjustNoteLength);
    // Starts as the quantity the sheet shows and is replaced by the server's figure if the two
    // differ.
    int seenQuantity = quantity_;
    bool countMoved = false;
    JobRefusalReason refusal;
    closedJobId_.clear();
    QString eventId;
    // Away from the server: the change waits on this device (units for a job need the server).
    std::exception_ptr unreachable;
    bool countChecked = false;
    const QString name = item_.value(QStringLiteral("name")).toString();
    const QString orgId = item_.value(QStringLiteral("organizationId")).toString();
    const bool forJob = delta < 0 && !jobId.isEmpty();

    // Captures this coroutine's locals by reference; they live in its frame, which is suspended
    // until attempt finishes.
    const auto step = [&]() -> QCoro::Task<> {
        try {
            if (correcting) {
                // A count is absolute: read the stock again, so a change made meanwhile is not
                // silently overwritten.
                auto items = c->read(itemsRepositoryProvider);
                const InventoryItem fresh = co_await items->getItem(itemId);
                // The delta was worked out from the shown quantity. If the sheet shows 10 and the
                // user counts 7, delta is -3; applied to a stock that is now 8, it would leave 5
                // instead of 7.
                if (fresh.quantity() != seenQuantity) {
                    seenQuantity = fresh.quantity();
                    countMoved = true;
                    co_return;
                }
                countChecked = true;
            }
            if (!forJob) {
                auto stock = c->read(stockRepositoryProvider);
                const QuantityEvent event = co_await stock->adjustQuantity(delta, itemId, note, requestId);
                eventId = event.id();  // for the notice's Undo
                co_return;
            }
        } catch (const supa::NetworkError&) {
            // A removal for a job is never queued, so its network error goes on to attempt; other
            // changes keep the error for the queueing below.
            if (forJob)
                throw;
            unreachable = std::current_exception();
            co_return;
        }
        auto stock = c->read(stockRepositoryProvider);
        // The job is checked before any unit moves, and the line is written with the removal.
        std::exception_ptr failure;
        try {
            // The repository takes a positive number of units, so a delta of -4 is passed as 4.
            const QuantityEvent event = co_await stock->removeForJob(-delta, itemId, jobId, *requestId, note, jobNote);
            eventId = event.id();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            refusal = jobRefusalOf(failure);
            // A recognised refusal is kept as an outcome for the code after the step; anything
            // else is thrown on as an ordinary failure.
            if (refusal.kind == JobRefusal::None)
                std::rethrow_exception(failure);
            co_return;
        }
        c->invalidate(jobMaterialsProvider(jobId));
    };
    if (!co_await attempt(step))
        co_return false;
    if (unreachable) {
        // The same request id travels with the queued change: sent again later, the ledger
        // takes it once even when this attempt did reach the server.
        const QString noteText = note.value_or(QString());
        OfflineQueueNotifier& queue = c->notifier(offlineQueueProvider);
        bool kept = false;
        if (correcting) {
            std::optional<int> sentDelta;
            // Set only if the fresh read matched, meaning the adjustment itself was tried and may
            // have arrived. If the read already failed, no delta was sent. Counting 7 against 10
            // queues the count 7, the seen quantity 10, and either -3 or nothing.
            if (countChecked)
                sentDelta = delta;
            kept = queue.enqueueCount(requestId_, orgId, itemId, name, quantity_ + delta, seenQuantity, sentDelta,
                                      noteText);
        } else {
            kept = queue.enqueueAdjust(requestId_, orgId, itemId, name, delta, noteText);
        }
        // When the queue does not take the change, the original network error is shown and the
        // input stays for another try.
        if (!kept) {
            setErrorText(failureSentence(unreachable));
            co_return false;
        }
        emit queued();
        co_return true;
    }
    if (refusal.kind != JobRefusal::None) {
        // Nothing moved. A closed job can be reopened; a job gone leaves only another choice.
        c->invalidate(openJobsProvider);
        if (refusal.kind == JobRefusal::Closed) {
            closedJobId_ = jobId;
            // The refusal's own name is the fallback for a job missing from the loaded list.
            QString jobName = refusal.jobName;
            for (const QVariant& j : std::as_const(jobs_))
                if (j.toMap().value(QStringLiteral("id")).toString() == jobId)
                    jobName = j.toMap().value(QStringLiteral("name")).toString();
            setErrorText(closedJobSentence(jobName));
        } else {
            selectedJobId_.clear();
            setErrorText(QStringLiteral("That job is no longer there; someone may have deleted it. Nothing was "
                                        "changed. Pick another job."));
        }
        emit changed();
        co_return false;
    }
    if (countMoved) {
        // Takes over the new stock as the baseline while the typed count stays. With 7 typed and
        // the stock now 8, the next confirm works with a delta of -1.
        quantity_ = seenQuantity;
        setErrorText(QStringLiteral("The stock changed to %1 meanwhile. Check the new quantity and confirm again.")
                         .arg(seenQuantity));
        emit changed();
        co_return false;
    }
    // Set before the signal, so a directly connected slot already finds the event id.
    appliedEventId_ = eventId;
    emit applied();
    co_return true;
}

// Works only after runConfirm has recorded a closed job. Its result is that of the second confirm,
// so a successful reopening can still end in false.
QCoro::Task<bool> AdjustQuantitySheetState::reopenFlow() {
    if (busy() || closedJobId_.isEmpty())
        co_return false;
    state::Container* c = &container();
    const QString jobId = closedJobId_;
    const auto step = [c, jobId]() -> QCoro::Task<> { co_await reopenJob(c, jobId); };
    const Alive alive(this);
    if (!co_await attempt(step, [](std::exception_ptr e) {
            return QStringLiteral("Could not reopen job: ") + failureSentence(e);
        }))
        co_return false;
    // The job list reloaded meanwhile without the closed job and dropped the choice.
    selectedJobId_ = jobId;
    closedJobId_.clear();
    emit changed();
    // The job was chosen and the removal confirmed: it goes ahead now, under the same id.
    co_return co_await runConfirm();
}

// Keeps the amount, note and ticked job box, so a change that lowers the stock cannot be confirmed
// until another job is chosen or the box is cleared.
void AdjustQuantitySheetState::pickAnotherJob() {
    if (busy())
        return;
    closedJobId_.clear();
    selectedJobId_.clear();
    setErrorText(QString());
    container().invalidate(openJobsProvider);
    emit changed();
}

}  // namespace corvane
