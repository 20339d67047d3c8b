#pragma once
// Undo of a stock change, a transfer or an import: the backend writes the opposite changes as
// new entries, so the history shows both. The notices of a change offer "Undo" for a short
// while; the histories, a receipt and an import's summary offer it afterwards.

#include "shared/models/quantity_event.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

namespace corvane {

namespace state {
class Container;
}

// How long a change's notice offers "Undo".
inline constexpr int undoNoticeMs = 10000;
// How long the author of a change may take it back; admins may at any time.
inline constexpr qint64 undoWindowSecs = 24 * 60 * 60;

// The notice of a stock change; with the change's event it offers "Undo" for undoNoticeMs.
void showStockChangeNotice(state::Container& container, const QString& text, const QString& eventId,
                           const QString& itemId, const QString& organizationId);
// The notice of a committed cart transfer; with its receipt it offers "Undo".
void showTransferNotice(state::Container& container, const QString& text, const QString& receiptId,
                        const QString& sourceOrgId, const QString& targetOrgId);

// The notice of one item's transfer to another inventory; knowing the item that received the
// units, it offers "Undo".
void showItemTransferNotice(state::Container& container, const QString& text, const QString& itemId,
                            const QString& targetItemId, const QString& sourceOrgId, const QString& targetOrgId);

// Each sends one request and reports the outcome in a notice ("Change undone" or the refusal
// in words); true when the undo was made. The item's values and the catalogs load again.
QCoro::Task<bool> undoStockChange(state::Container* container, QString eventId, QString itemId,
                                  QString organizationId);
QCoro::Task<bool> undoTransfer(state::Container* container, QString receiptId, QString sourceOrgId,
                               QString targetOrgId);
QCoro::Task<bool> undoItemTransfer(state::Container* container, QString itemId, QString targetItemId,
                                   QString sourceOrgId, QString targetOrgId);
QCoro::Task<bool> undoImport(state::Container* container, QString importRequestId, QString organizationId);

// Whether an entry of a history offers "Undo" to this user: a change of its own (not an undo,
// not already undone, not half of a transfer), by the user within undoWindowSecs, or any such
// change for an admin. The backend checks the same again.
bool offersUndo(const QuantityEvent& event, bool undone, const QString& userId, bool isAdmin, bool mayAdjust,
                const QDateTime& now);

// What a history row tells about undo, from the list the row is in: whether its change was
// undone and by which entry ("Undone Jan 5, 2026 3:09 PM by Sam"), and for an undo entry the
// change it took back ("Takes back the change of Jan 5, 2026 3:07 PM", or "Takes back an earlier
// change" when that one is not in the list). An undo is always newer than its change, so a
// newest-first list that holds a change holds its undo too.
struct UndoMarks {
    bool undone = false;
    QString undoneText;
    QString undoOfText;
};
QHash<QString, UndoMarks> undoMarks(const QList<QuantityEvent>& events);

}  // namespace corvane
