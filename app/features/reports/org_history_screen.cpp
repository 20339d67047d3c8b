#include "features/reports/org_history_screen.h"

#include "core/router/router.h"
#include "data/orgs/org_provider.h"
#include "data/reports/report_text.h"
#include "data/auth/auth_provider.h"
#include "data/stock/stock_repository.h"
#include "data/stock/undo.h"

#include <supa/errors.h>

namespace corvane {

namespace {
bool refusedForRights(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const supa::BackendError& e) {
        return e.message().startsWith(QLatin1String("forbidden"));
    } catch (...) {
    }
    return false;
}
}  // namespace

QVariantMap historyRow(const QuantityEvent& e) {
    QStringList parts;
    parts << (e.userDisplayName().isEmpty() ? QStringLiteral("User") : e.userDisplayName());
    parts << reportMoment(e.createdAt());
    if (!e.itemSku().isEmpty())
        parts << QStringLiteral("SKU ") + e.itemSku();
    if (!e.note().isEmpty())
        parts << e.note();
    QVariantMap row;
    row.insert(QStringLiteral("id"), e.id());
    row.insert(QStringLiteral("itemId"), e.itemId());
    row.insert(QStringLiteral("title"), e.itemName().isEmpty() ? QStringLiteral("Item") : e.itemName());
    row.insert(QStringLiteral("subtitle"), parts.join(QStringLiteral(" · ")));
    row.insert(QStringLiteral("change"),
               e.delta() > 0 ? QStringLiteral("+%1").arg(e.delta()) : QString::number(e.delta()));
    row.insert(QStringLiteral("fromTo"), QStringLiteral("%1 → %2").arg(e.quantityBefore()).arg(e.quantityAfter()));
    row.insert(QStringLiteral("up"), e.delta() > 0);
    return row;
}

OrgHistoryScreenState::OrgHistoryScreenState(QObject* parent) : ScreenState(parent) {
    start();
}

OrgHistoryScreenState::OrgHistoryScreenState(state::Container* container, QObject* parent)
    : ScreenState(container, parent) {
    start();
}

void OrgHistoryScreenState::start() {
    const auto& m = container().read(currentMembershipProvider);
    orgId_ = m ? m->organizationId() : QString();
    // Another inventory chosen while the screen is open: its history, from the start.
    watch(currentMembershipProvider, [this](const std::optional<Membership>& membership) {
        const QString orgId = membership ? membership->organizationId() : QString();
        emit changed();
        if (orgId != orgId_) {
            orgId_ = orgId;
            reload();
        }
    });
}

bool OrgHistoryScreenState::hasMembership() const {
    return container().read(currentMembershipProvider).has_value();
}

QString OrgHistoryScreenState::footerText() const {
    const auto& m = container().read(currentMembershipProvider);
    if (!m)
        return {};
    const QString name = m->organizationName().isEmpty() ? QStringLiteral("this inventory") : m->organizationName();
    return QStringLiteral("All quantity changes in ") + name;
}

void OrgHistoryScreenState::openItem(const QString& itemId) {
    if (!itemId.isEmpty())
        push(Routes::item(itemId));
}

void OrgHistoryScreenState::rebuildRows() {
    const auto& membership = container().read(currentMembershipProvider);
    const auto& user = container().read(currentUserProvider);
    const QString userId = user ? user->id : QString();
    const bool admin = membership && membership->isAdmin();
    const bool mayAdjust = membership && membership->canAdjustQuantity();
    const QHash<QString, UndoMarks> marks = undoMarks(events_);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    rows_.clear();
    for (const QuantityEvent& e : std::as_const(events_)) {
        QVariantMap row = historyRow(e);
        const UndoMarks mark = marks.value(e.id());
        row.insert(QStringLiteral("undone"), mark.undone);
        row.insert(QStringLiteral("undoneText"), mark.undoneText);
        row.insert(QStringLiteral("undoOfText"), mark.undoOfText);
        row.insert(QStringLiteral("canUndo"), offersUndo(e, mark.undone, userId, admin, mayAdjust, now));
        rows_.append(row);
    }
}

QCoro::Task<> OrgHistoryScreenState::undoEntryTask(QString eventId) {
    if (eventId.isEmpty() || !undoingId_.isEmpty() || loading_)
        co_return;
    QString itemId;
    for (const QuantityEvent& e : std::as_const(events_))
        if (e.id() == eventId)
            itemId = e.itemId();
    undoingId_ = eventId;
    emit changed();
    const Alive alive(this);
    co_await undoStockChange(&container(), eventId, itemId, orgId_);
    if (!alive)
        co_return;
    undoingId_.clear();
    // Both entries, as the backend now has them (also after a refusal: it may have been
    // undone elsewhere).
    co_await reloadTask();
}

void OrgHistoryScreenState::stop(const QString& error) {
    loading_ = false;
    loadingMore_ = false;
    setErrorText(error);
    emit changed();
}

QCoro::Task<> OrgHistoryScreenState::reloadTask() {
    ++generation_;  // whatever is still on its way belongs to the old list
    loading_ = true;
    loadingMore_ = false;
    moreAvailable_ = true;
    setErrorText(QString());
    events_.clear();
    known_.clear();
    rows_.clear();
    emit changed();
    co_await fetch(true);
}

QCoro::Task<> OrgHistoryScreenState::loadMoreTask() {
    if (loading_ || loadingMore_ || !moreAvailable_)
        co_return;
    loadingMore_ = true;
    emit changed();
    co_await fetch(false);
}

QCoro::Task<> OrgHistoryScreenState::fetch(bool fromStart) {
    const std::optional<Membership> membership = container().read(currentMembershipProvider);
    if (!membership) {
        stop(QStringLiteral("No inventory selected."));
        co_return;
    }
    if (!membership->isAdmin() && !membership->canViewHistory()) {
        stop(QStringLiteral("You do not have permission to view history."));
        co_return;
    }
    const int generation = generation_;
    int offset = 0;
    if (!fromStart)
        offset = int(events_.size());
    const QString orgId = membership->organizationId();
    const StockRepository repository;
    const Alive alive(this);
    QList<QuantityEvent> page;
    std::exception_ptr failure;
    try {
        page = co_await repository.listOrgHistory(offset, orgId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive || generation != generation_)
        co_return;
    if (failure) {
        // The right taken away while the screen was open: the same text as at the door.
        stop(refusedForRights(failure) ? QStringLiteral("You do not have permission to view history.")
                                       : corvane::failureSentence(failure));
        co_return;
    }
    if (fromStart) {
        events_.clear();
        known_.clear();
        rows_.clear();
    }
    // Events added since the first page shift the offsets: one already shown comes again.
    for (const QuantityEvent& e : std::as_const(page)) {
        if (known_.contains(e.id()))
            continue;
        known_.insert(e.id());
        events_.append(e);
    }
    rebuildRows();
    moreAvailable_ = page.size() >= pageSize;
    stop(QString());
}

}  // namespace corvane
