/*
 * Offers "Undo" on the notice of a stock change or transfer, carries the undo out, and works out
 * what history rows show about it. A notice keeps a callback with the ids; pressing it spawns the
 * matching coroutine, which sends one request through StockRepository and then either shows the
 * failure or invalidates the affected data and confirms. undoImport works the same way but is not
 * tied to a notice here. offersUndo and undoMarks send nothing and judge by the events they are
 * given.
 */
#include "data/stock/undo.h"

#include "core/error_text.h"
#include "core/services/notices.h"
#include "core/services/services.h"
#include "core/spawn.h"
#include "core/state/container.h"
#include "data/items/home_catalog.h"
#include "data/reports/report_text.h"
#include "data/sidebar/sidebar_providers.h"
#include "data/stock/stock_repository.h"

#include <QPointer>
#include <QUuid>

namespace corvane {

namespace {

QString newRequestId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Without a notice service both the text and the undo are dropped. The callback runs after this
// function has returned, so it must not hold references to the caller's locals.
void showUndoable(const QString& text, std::function<void()> undo) {
    Notices* notices = uiServices().notices;
    if (!notices)
        return;
    Notice notice;
    notice.text = text;
    notice.actionLabel = QStringLiteral("Undo");
    notice.onAction = std::move(undo);
    notice.durationMs = undoNoticeMs;
    notice.expires = true;
    notices->show(notice);
}

void tell(const QString& text) {
    if (Notices* notices = uiServices().notices)
        notices->show(text);
}

}  // namespace

void showStockChangeNotice(state::Container& container, const QString& text, const QString& eventId,
                           const QString& itemId, const QString& organizationId) {
    if (eventId.isEmpty()) {
        tell(text);
        return;
    }
    // Just the container's address is kept, so the container must outlive the notice; the strings
    // are copied into the callback.
    state::Container* c = &container;
    showUndoable(text, [c, eventId, itemId, organizationId]() {
        // The values are passed as arguments, not captured: a coroutine copies its parameters into
        // its own frame, while captures would stay in this temporary lambda and be gone when the
        // coroutine resumes.
        spawn([](state::Container* c, QString e, QString i, QString o) -> QCoro::Task<> {
            co_await undoStockChange(c, e, i, o);
        }(c, eventId, itemId, organizationId));
    });
}

void showTransferNotice(state::Container& container, const QString& text, const QString& receiptId,
                        const QString& sourceOrgId, const QString& targetOrgId) {
    if (receiptId.isEmpty()) {
        tell(text);
        return;
    }
    state::Container* c = &container;
    showUndoable(text, [c, receiptId, sourceOrgId, targetOrgId]() {
        spawn([](state::Container* c, QString r, QString s, QString t) -> QCoro::Task<> {
            co_await undoTransfer(c, r, s, t);
        }(c, receiptId, sourceOrgId, targetOrgId));
    });
}

void showItemTransferNotice(state::Container& container, const QString& text, const QString& itemId,
                            const QString& targetItemId, const QString& sourceOrgId, const QString& targetOrgId) {
    // The two ids together name the move to take back, so with either one missing no undo can be
    // offered.
    if (itemId.isEmpty() || targetItemId.isEmpty()) {
        tell(text);
        return;
    }
    state::Container* c = &container;
    showUndoable(text, [c, itemId, targetItemId, sourceOrgId, targetOrgId]() {
        spawn([](state::Container* c, QString i, QString t, QString s, QString d) -> QCoro::Task<> {
            co_await undoItemTransfer(c, i, t, s, d);
        }(c, itemId, targetItemId, sourceOrgId, targetOrgId));
    });
}

QCoro::Task<bool> undoItemTransfer(state::Container* container, QString itemId, QString targetItemId,
                                   QString sourceOrgId, QString targetOrgId) {
    // One id per run: starting the undo again sends a new id, which the backend does not see as a
    // repeat of this request.
    const QString request = newRequestId();
    try {
        co_await StockRepository().revertItemTransfer(itemId, targetItemId, request);
    } catch (...) {
        showFailureNotice(QStringLiteral("Could not undo the transfer: "), std::current_exception());
        co_return false;
    }
    // Without a container the undo is still sent and reported; the refresh alone is left out.
    if (container) {
        container->invalidate(itemProvider(itemId));
        container->invalidate(itemHistoryProvider(itemId));
        // The units go from the target back to the source, so the catalogs of both inventories are
        // out of date.
        invalidateCatalog(*container, sourceOrgId);
        invalidateCatalog(*container, targetOrgId);
    }
    tell(QStringLiteral("Transfer undone"));
    co_return true;
}

QCoro::Task<bool> undoStockChange(state::Container* container, QString eventId, QString itemId,
                                  QString organizationId) {
    const QString request = newRequestId();
    try {
        co_await StockRepository().revertEvent(eventId, request);
    } catch (...) {
        showFailureNotice(QStringLiteral("Could not undo: "), std::current_exception());
        co_return false;
    }
    if (container) {
        if (!itemId.isEmpty()) {
            container->invalidate(itemProvider(itemId));
            container->invalidate(itemHistoryProvider(itemId));
        }
        invalidateCatalog(*container, organizationId);
    }
    tell(QStringLiteral("Change undone"));
    co_return true;
}

QCoro::Task<bool> undoTransfer(state::Container* container, QString receiptId, QString sourceOrgId,
                               QString targetOrgId) {
    const QString request = newRequestId();
    try {
        co_await StockRepository().revertTransfer(receiptId, request);
    } catch (...) {
        showFailureNotice(QStringLiteral("Could not undo the transfer: "), std::current_exception());
        co_return false;
    }
    // No item ids are known here, just the receipt, so the refresh covers the two catalogs and no
    // single item.
    if (container) {
        invalidateCatalog(*container, sourceOrgId);
        invalidateCatalog(*container, targetOrgId);
    }
    tell(QStringLiteral("Transfer undone"));
    co_return true;
}

QCoro::Task<bool> undoImport(state::Container* container, QString importRequestId, QString organizationId) {
    const QString request = newRequestId();
    int count = 0;
    try {
        count = co_await StockRepository().revertImport(importRequestId, request);
    } catch (...) {
        showFailureNotice(QStringLiteral("Could not undo the import: "), std::current_exception());
        co_return false;
    }
    if (container)
        invalidateCatalog(*container, organizationId);
    tell(QStringLiteral("Import undone: %1 stock change(s) taken back").arg(count));
    co_return true;
}

bool offersUndo(const QuantityEvent& event, bool undone, const QString& userId, bool isAdmin, bool mayAdjust,
                const QDateTime& now) {
    // Tested before the admin rule, so these entries are closed to admins too. That includes an
    // entry without a client request id.
    if (undone || event.isUndo() || event.clientRequestId().isEmpty() || !event.transferReceiptId().isEmpty())
        return false;
    if (isAdmin)
        return true;
    // The limit itself is outside the window: 86399 seconds after the change still qualifies,
    // 86400 does not. The empty check keeps an unknown user from matching an event that has no
    // user.
    return mayAdjust && !userId.isEmpty() && event.userId() == userId
           && event.createdAt().secsTo(now) < undoWindowSecs;
}

QHash<QString, UndoMarks> undoMarks(const QList<QuantityEvent>& events) {
    QHash<QString, const QuantityEvent*> byId;
    // The pointers refer to elements of the caller's list, which stays unchanged while this
    // function runs.
    for (const QuantityEvent& e : events)
        byId.insert(e.id(), &e);
    QHash<QString, UndoMarks> marks;
    for (const QuantityEvent& e : events) {
        if (!e.isUndo())
            continue;
        // One undo entry marks two rows: the change it names and, further down, itself. Finish
        // with this reference before marks[e.id()] is used, because that may insert and make the
        // hash move its values.
        UndoMarks& original = marks[e.revertsEventId()];
        original.undone = true;
        original.undoneText = QStringLiteral("Undone ") + mediumDateTime(e.createdAt());
        if (!e.userDisplayName().isEmpty())
            original.undoneText += QStringLiteral(" by ") + e.userDisplayName();
        if (const QuantityEvent* taken = byId.value(e.revertsEventId()))
            marks[e.id()].undoOfText = QStringLiteral("Takes back the change of ") + mediumDateTime(taken->createdAt());
        else
            marks[e.id()].undoOfText = QStringLiteral("Takes back an earlier change");
    }
    return marks;
}

}  // namespace corvane
