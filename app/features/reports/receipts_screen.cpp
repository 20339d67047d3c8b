/*
 * Feeds a list of transfer receipts with undo, PDF output and paging, and a dialog that sets which
 * admins may view an organization's receipts. The first page lives in receiptsProvider and further
 * pages in later_; receipts() joins them, and the rows, undo and printing all look receipts up
 * there. The longer actions are coroutines: a flag or id set before the wait blocks a second run,
 * and an Alive guard ends the flow if the screen has gone meanwhile. editViewers() loads the
 * current viewer ids and hands them to the access dialog, whose state keeps the ticks and sends
 * back only those of listed admins.
 */
#include "features/reports/receipts_screen.h"

#include "core/services/dialogs.h"
#include "core/services/notices.h"
#include "core/services/services.h"
#include "core/alive.h"
#include "data/auth/auth_provider.h"
#include "data/members/members_repository.h"
#include "data/stock/undo.h"
#include "data/orgs/org_provider.h"

#include "core/alive.h"

#include <QPointer>
#include <QSet>

namespace corvane {

// Cuts an id to its first eight characters for display: "0123456789" gives "01234567", and shorter
// ids come back whole. The result is not a key to look anything up by.
QString shortId(const QString& id) {
    return id.size() <= 8 ? id : id.left(8);
}

namespace {
void showNotice(const QString& text) {
    if (uiServices().notices)
        uiServices().notices->show(text);
}

// Gives an empty list while the members have no value, so callers can loop without checking; names
// then fall back to short ids.
QList<Membership> membersOf(state::Container& c) {
    const auto& members = c.read(orgMembersProvider);
    if (members.hasValue())
        return members.value();
    return {};
}
}  // namespace

// --- ReceiptsScreenState ---

ReceiptsScreenState::ReceiptsScreenState(QObject* parent) : ScreenState(parent) {
    start();
}

ReceiptsScreenState::ReceiptsScreenState(state::Container* container, QObject* parent)
    : ScreenState(container, parent) {
    start();
}

// Both constructors end here. The membership and member watches matter because names, admin rights
// and undo rights are worked out on each read and not stored, so a change there must make the view
// read again.
void ReceiptsScreenState::start() {
    watch(membershipsProvider, [this](const auto&) { emit changed(); });
    watch(currentMembershipProvider, [this](const auto&) { emit changed(); });
    watch(receiptsProvider, [this](const auto& value) {
        // A fresh first page starts the list again.
        if (!value.isLoading()) {
            // Skipped while loading, so later pages stay listed during a refresh. Once the reload
            // ends, with a value or an error, they go, since their offsets were counted from the
            // previous first page.
            later_.clear();
            lastPageFull_ = false;
        }
        emit changed();
    });
    watch(orgMembersProvider, [this](const auto&) { emit changed(); });
}

// Looks at every usable membership, unlike canEditAccess(), which asks only about the current
// organization.
bool ReceiptsScreenState::adminAnywhere() const {
    for (const Membership& m : usableMemberships(container().read(membershipsProvider))) {
        if (m.isAdmin())
            return true;
    }
    return false;
}

bool ReceiptsScreenState::canEditAccess() const {
    const auto& m = container().read(currentMembershipProvider);
    return m && m->isAdmin();
}

QString ReceiptsScreenState::status() const {
    const auto& r = container().read(receiptsProvider);
    // A reload that still holds earlier receipts counts as "loaded", so the list does not give way
    // to a spinner. An error wins over a kept value, and receipts() is empty in that case too.
    if (r.isLoading() && !r.hasValue())
        return QStringLiteral("loading");
    if (r.hasError())
        return QStringLiteral("error");
    return QStringLiteral("loaded");
}

QString ReceiptsScreenState::loadError() const {
    const std::exception_ptr failure = container().read(receiptsProvider).error();
    if (!failure)
        return {};
    const QString sentence = corvane::failureSentence(failure);
    // The migration hint is added only when the failure points to a missing table or the like;
    // other failures show the plain sentence.
    if (!namesMissingSchema(failure))
        return sentence;
    return sentence + QStringLiteral("\n\nIf tables are missing, run migration 20260731000015_variations_receipts.sql");
}

QList<TransferReceipt> ReceiptsScreenState::receipts() const {
    const auto& r = container().read(receiptsProvider);
    if (!r.hasValue() || r.hasError())
        return {};
    if (later_.isEmpty())
        return r.value();
    // A receipt committed while paging moves the others down a place: none is listed twice.
    QList<TransferReceipt> all = r.value();
    // First-page receipts go in first, so where an id is in both places the first page's copy is
    // kept. With A, B on the first page and B, C in later_, the result is A, B, C.
    QSet<QString> shown;
    for (const TransferReceipt& t : std::as_const(all))
        shown.insert(t.id());
    for (const TransferReceipt& t : later_)
        if (!shown.contains(t.id())) {
            shown.insert(t.id());
            all.append(t);
        }
    return all;
}

bool ReceiptsScreenState::hasMore() const {
    const auto& r = container().read(receiptsProvider);
    if (!r.hasValue() || r.hasError() || r.isLoading())
        return false;
    // A page filled to the limit is the only sign that more may follow. The first page is judged
    // until later pages hold something, then the latest one is.
    return later_.isEmpty() ? r.value().size() >= ReceiptsRepository::listLimit : lastPageFull_;
}

QCoro::Task<> ReceiptsScreenState::loadMoreFlow() {
    if (loadingMore_ || !hasMore())
        co_return;
    const Alive alive(this);
    // Counts the rows as fetched, duplicates included, because the offset is a position in the
    // backend's list. Using the size of receipts() would fall short by each repeated receipt and
    // fetch rows again. hasMore() has already made sure that a value is there to read.
    const int offset = static_cast<int>(container().read(receiptsProvider).value().size() + later_.size());
    auto repo = container().read(receiptsRepositoryProvider);
    loadingMore_ = true;
    emit changed();
    QList<TransferReceipt> page;
    std::exception_ptr failure;
    try {
        page = co_await repo->listViewableReceipts(offset);
    } catch (...) {
        // Keeping the exception lets success and failure share the one alive check below, before
        // any member is touched.
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    loadingMore_ = false;
    if (failure) {
        showNotice(QStringLiteral("Could not load more receipts: ") + state::describeError(failure));
    } else {
        later_ += page;
        lastPageFull_ = page.size() >= ReceiptsRepository::listLimit;
    }
    emit changed();
}

// Falls back in two steps: a membership without a name shows the full id, and an organization the
// user has no usable membership in shows the short id.
QString ReceiptsScreenState::orgName(const QString& organizationId) const {
    for (const Membership& m : usableMemberships(container().read(membershipsProvider))) {
        if (m.organizationId() == organizationId)
            return m.organizationName().isEmpty() ? organizationId : m.organizationName();
    }
    return shortId(organizationId);
}

QString ReceiptsScreenState::nameFor(const QString& userId) const {
    for (const Membership& m : membersOf(container())) {
        if (m.userId() == userId)
            return m.label();
    }
    return shortId(userId);
}

namespace {

// "1 line", "3 lines".
QString countText(qint64 n, const QString& noun) {
    return QString::number(n) + QLatin1Char(' ') + noun + (n == 1 ? QString() : QStringLiteral("s"));
}

}  // namespace

QVariantList ReceiptsScreenState::rows() const {
    QVariantList rows;
    const auto& user = container().read(currentUserProvider);
    const QString me = user ? user->id : QString();
    // Gathered once before the loop, so each receipt needs only a set lookup and not another walk
    // through the memberships.
    QSet<QString> adminOf;
    for (const Membership& m : usableMemberships(container().read(membershipsProvider)))
        if (m.isAdmin())
            adminOf.insert(m.organizationId());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const TransferReceipt& r : receipts()) {
        QVariantMap row;
        row.insert(QStringLiteral("id"), r.id());
        row.insert(QStringLiteral("title"), r.jobName());
        // The six texts go in with a single arg() call, which replaces all places in one pass; an
        // organization or member name containing "%3" is left as it is.
        row.insert(QStringLiteral("subtitle"),
                   QStringLiteral("%1 \u2192 %2\n%3 \u00b7 %4 \u00b7 %5 \u00b7 by %6")
                       .arg(orgName(r.sourceOrgId()), orgName(r.targetOrgId()), receiptDateText(r.createdAt()),
                            countText(r.lineCount(), QStringLiteral("line")),
                            countText(r.totalUnits(), QStringLiteral("unit")), nameFor(r.createdBy())));
        row.insert(QStringLiteral("undone"), r.isReverted());
        QString undone;
        if (r.isReverted())
            undone = QStringLiteral("Undone ") + receiptDateText(r.revertedAt()) + QStringLiteral(" by ")
                     + nameFor(r.revertedBy());
        row.insert(QStringLiteral("undoneText"), undone);
        // The backend asks the same: an admin of the source, or its author within a day.
        const bool mayUndo = adminOf.contains(r.sourceOrgId())
                             || (r.createdBy() == me && r.createdAt().secsTo(now) < undoWindowSecs);
        // An undone receipt can't be undone again, whoever asks. For an author who is not an admin
        // of the source, the offer ends as soon as the age reaches undoWindowSecs.
        row.insert(QStringLiteral("canUndo"), !r.isReverted() && mayUndo);
        rows.append(row);
    }
    return rows;
}

TransferReceiptPdf ReceiptsScreenState::pdfFor(const TransferReceipt& r) const {
    TransferReceiptPdf pdf;
    pdf.jobName = r.jobName();
    pdf.sourceName = orgName(r.sourceOrgId());
    pdf.targetName = orgName(r.targetOrgId());
    pdf.createdAt = r.createdAt();
    pdf.byName = nameFor(r.createdBy());
    pdf.lines = r.lines();
    return pdf;
}

// The id is taken by value because the coroutine runs on after the caller's string may be gone.
// The receipt is copied for the same reason: the list can be reloaded while the question is open.
QCoro::Task<> ReceiptsScreenState::undoTransferFlow(QString receiptId) {
    if (!undoingId_.isEmpty() || receiptId.isEmpty())
        co_return;
    std::optional<TransferReceipt> receipt;
    for (const TransferReceipt& r : receipts())
        if (r.id() == receiptId)
            receipt = r;
    if (!receipt || receipt->isReverted() || asking_)
        co_return;
    // Covers the time the question is open, when undoingId_ is still empty; without it a second
    // click would open another dialog. undoingId_ is set only after a yes, so a declined undo
    // never marks the entry as under way.
    asking_ = true;
    const Alive alive(this);
    ConfirmRequest request;
    request.title = QStringLiteral("Undo transfer?");
    // The two numbers are filled in first, then the three names in one pass, so a "%4" inside a
    // job name is not replaced. The direction is reversed on purpose: units go from the transfer's
    // target back to its source.
    request.message = QStringLiteral("Move the %1 line(s) / %2 unit(s) of \u201c%3\u201d back from %4 to %5? Job "
                                     "materials recorded for this transfer are removed.")
                          .arg(receipt->lineCount())
                          .arg(receipt->totalUnits())
                          .arg(receipt->jobName(), orgName(receipt->targetOrgId()), orgName(receipt->sourceOrgId()));
    request.confirmLabel = QStringLiteral("Undo transfer");
    const bool confirmed = co_await uiServices().dialogs->confirm(request);
    if (!alive)
        co_return;
    asking_ = false;
    if (confirmed) {
        undoingId_ = receiptId;
        emit changed();
        state::Container* c = &container();
        co_await corvane::undoTransfer(c, receiptId, receipt->sourceOrgId(), receipt->targetOrgId());
        if (!alive)
            co_return;
        // Also after a refusal: it may have been undone elsewhere.
        container().invalidate(receiptsProvider);
    }
    undoingId_.clear();
    emit changed();
}

void ReceiptsScreenState::refresh() {
    container().invalidate(receiptsProvider);
    emit changed();
}

// One output at a time, whichever receipt it is for. A notice appears for a saved file or a
// PdfSaveError; an empty result without an error ends quietly.
QCoro::Task<> ReceiptsScreenState::printFlow(QString receiptId, PdfOutput output) {
    if (printing_)
        co_return;
    std::optional<TransferReceipt> receipt;
    for (const TransferReceipt& r : receipts()) {
        if (r.id() == receiptId)
            receipt = r;
    }
    if (!receipt)
        co_return;
    printing_ = true;
    emit printingChanged();
    const Alive alive(this);
    const TransferReceiptPdf pdf = pdfFor(*receipt);
    std::optional<QString> saved;
    QString failure;
    try {
        saved = co_await outputPdf(pdf.printable(), output);
    } catch (const PdfSaveError& e) {
        failure = QStringLiteral("PDF save failed: ") + QString::fromUtf8(e.what());
    } catch (...) {
        // Nothing to tell: the preview simply does not open.
    }
    if (!alive)
        co_return;
    if (saved)
        showNotice(savedPdfNotice(*saved));
    if (!failure.isEmpty())
        showNotice(failure);
    printing_ = false;
    emit printingChanged();
}

QCoro::Task<> ReceiptsScreenState::editViewers() {
    if (editing_)
        co_return;
    // The role is checked again: it may have changed since the button was drawn.
    const std::optional<Membership> membership = container().read(currentMembershipProvider);
    if (!membership || !membership->isAdmin()) {
        showNotice(QStringLiteral("Only admins can change who views receipts."));
        co_return;
    }
    editing_ = true;
    const Alive alive(this);
    // Fixed before the first wait, so the viewers loaded and the dialog opened concern the same
    // organization even if the user switches in between.
    const QString orgId = membership->organizationId();
    state::Container* c = &container();
    QStringList viewers;
    std::exception_ptr failure;
    try {
        auto repo = c->read(receiptsRepositoryProvider);
        viewers = co_await repo->listViewerIds(orgId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (failure) {
        editing_ = false;
        showFailureNotice(QStringLiteral("Could not load receipt access: "), failure);
        co_return;
    }
    QVariantMap args;
    args.insert(QStringLiteral("organizationId"), orgId);
    args.insert(QStringLiteral("viewerIds"), viewers);
    const QString dialog = QString::fromLatin1(receiptAccessDialogName);
    // editing_ stays set until the dialog closes, which keeps a second one from opening. A dialog
    // closed without an answer gives an invalid QVariant, which reads as false, so no notice is
    // shown.
    const QVariant answer = co_await uiServices().dialogs->open(dialog, args);
    if (!alive)
        co_return;
    editing_ = false;
    if (answer.toBool())
        showNotice(QStringLiteral("Receipt access updated"));
}

// --- ReceiptAccessDialogState ---

ReceiptAccessDialogState::ReceiptAccessDialogState(QObject* parent) : ScreenState(parent) {
    start();
}

ReceiptAccessDialogState::ReceiptAccessDialogState(state::Container* container, QObject* parent)
    : ScreenState(container, parent) {
    start();
}

void ReceiptAccessDialogState::start() {
    // Start and end of a save are passed on as changed, so whatever depends on busy() is read
    // again.
    connect(this, &ScreenState::busyChanged, this, &ReceiptAccessDialogState::changed);
    watch(orgMembersProvider, [this](const auto&) { emit changed(); });
}

void ReceiptAccessDialogState::setOrganizationId(const QString& id) {
    if (id == organizationId_)
        return;
    organizationId_ = id;
    emit changed();
}

// Replaces all ticks. Ids that match no listed admin are kept here and left out only by
// idsToSave().
void ReceiptAccessDialogState::setViewerIds(const QStringList& ids) {
    ticked_ = QSet<QString>(ids.begin(), ids.end());
    emit changed();
}

// Lets the view tell an organization without listed admins from members that have not arrived,
// since admins() is empty in both cases.
bool ReceiptAccessDialogState::membersLoaded() const {
    return container().read(orgMembersProvider).hasValue();
}

QVariantList ReceiptAccessDialogState::admins() const {
    QVariantList rows;
    for (const Membership& m : membersOf(container())) {
        if (!m.isAdmin())
            continue;
        QVariantMap row;
        row.insert(QStringLiteral("userId"), m.userId());
        row.insert(QStringLiteral("label"), m.label());
        row.insert(QStringLiteral("email"), m.email());
        row.insert(QStringLiteral("checked"), ticked_.contains(m.userId()));
        rows.append(row);
    }
    return rows;
}

// Walks the members, not the ticks, so the ids come in member order and without repeats. With a, b
// and c ticked and a, c and d as admins, the result is a, c.
QStringList ReceiptAccessDialogState::idsToSave() const {
    // Ticks of people not listed (no longer admins, or gone) are never sent: they would hide
    // the receipts from every admin while nobody could see why.
    QStringList ids;
    for (const Membership& m : membersOf(container())) {
        if (m.isAdmin() && ticked_.contains(m.userId()) && !ids.contains(m.userId()))
            ids.append(m.userId());
    }
    return ids;
}

void ReceiptAccessDialogState::setTicked(const QString& userId, bool ticked) {
    // Ticks are frozen during a save, because the ids being sent were already gathered, and after
    // it, so the dialog can't show a choice that was not stored.
    if (busy() || saved_)
        return;
    if (ticked)
        ticked_.insert(userId);
    else
        ticked_.remove(userId);
    emit changed();
}

QCoro::Task<> ReceiptAccessDialogState::saveTask() {
    co_await saveFlow();
}

QCoro::Task<bool> ReceiptAccessDialogState::saveFlow() {
    if (!saveEnabled())
        co_return false;
    state::Container* c = &container();
    const QString orgId = organizationId_;
    const QStringList ids = idsToSave();
    // The captures are copies, so the request does not read the dialog's members. They live in the
    // lambda object and not in its coroutine, so step has to stay a named local until the wait is
    // over.
    const auto step = [c, orgId, ids]() -> QCoro::Task<> {
        auto repo = c->read(receiptsRepositoryProvider);
        co_await repo->setViewers(orgId, ids);
    };
    if (!co_await attempt(step))
        co_return false;
    // Set before the signals so that their handlers already see the saved state. When attempt()
    // reports false, saved_ stays false and the ticks are kept for another try.
    saved_ = true;
    emit changed();
    emit saved();
    co_return true;
}

}  // namespace corvane
