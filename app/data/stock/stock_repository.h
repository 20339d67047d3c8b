#pragma once
// Stock changes go through one procedure that records a quantity event; history reads back.

#include "core/state/providers.h"
#include "shared/models/quantity_event.h"

#include <supa/client.h>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace corvane {

// What the inventory history is narrowed to; an empty field does not narrow.
struct HistoryFilter {
    QString item;       // found in the item's name or SKU, case-insensitively
    QString userId;     // the person who made the change
    QDateTime from;     // at or after
    QDateTime to;       // before
    QString direction;  // "in", "out" or empty
    QString noteKind;   // "opening", "import", "count", "undo", "transfer", "typed" or empty
    bool isEmpty() const {
        return item.trimmed().isEmpty() && userId.isEmpty() && !from.isValid() && !to.isValid() &&
               direction.isEmpty() && noteKind.isEmpty();
    }
};

struct HistoryPerson {
    QString userId;
    QString displayName;
};

// The entry that took a change back.
struct UndoneBy {
    QDateTime at;
    QString name;
};

struct HistoryPage {
    QList<QuantityEvent> events;
    // Whatever the filter let through: the undo of each change that has one, and the time of
    // the change each undo entry took back, by event id.
    QHash<QString, UndoneBy> undone;
    QHash<QString, QDateTime> revertedAt;
    int total = 0;  // every match, not only this page
    // Everyone in the inventory's history; only with the first page.
    std::optional<QList<HistoryPerson>> people;
};

class StockRepository {
public:
    static constexpr int historyPageSize = 50;
    explicit StockRepository(supa::Client* client = nullptr) : client_(client) {}

    // A call carries `requestId`, or a fresh one when none is given (a repeated call is then a
    // new change). The backend answers a repeat of a request id with the first event, so a
    // caller that retries with its own id never applies a change twice.
    QCoro::Task<QuantityEvent> adjustQuantity(int delta, QString itemId, std::optional<QString> note = std::nullopt,
                                              std::optional<QString> requestId = std::nullopt) const;
    // Removes `quantity` units and records them as a material line of the job, in one call:
    // a closed job ("job_closed: <name>") or one gone ("job_not_found") changes nothing. The
    // request id works as for adjustQuantity. Answers the item's event.
    QCoro::Task<QuantityEvent> removeForJob(int quantity, QString itemId, QString jobId, QString requestId,
                                            std::optional<QString> note = std::nullopt,
                                            std::optional<QString> jobNote = std::nullopt) const;
    QCoro::Task<QList<QuantityEvent>> listHistory(QString itemId) const;
    QCoro::Task<QList<QuantityEvent>> listOrgHistory(int offset, QString organizationId) const;
    // One page of the changes matching `filter`, newest first, with the number of matches.
    // Refused ("forbidden") for staff without "view_history", as listOrgHistory.
    QCoro::Task<HistoryPage> searchOrgHistory(QString organizationId, HistoryFilter filter, int offset,
                                              int limit = historyPageSize) const;

    // Undo writes the opposite change as new events; nothing is deleted. Each call is one
    // request: repeating it with the same id answers with the first result.
    QCoro::Task<QuantityEvent> revertEvent(QString eventId, QString requestId) const;
    // Every line of the receipt goes back in one step, or none does. Answers the units moved back.
    QCoro::Task<int> revertTransfer(QString receiptId, QString requestId) const;
    // The caller's newest move of `itemId` to another inventory, named by the item that received
    // its units (both as the transfer answered).
    QCoro::Task<int> revertItemTransfer(QString itemId, QString targetItemId, QString requestId) const;
    // Every stock change of the import made with `importRequestId`. Answers the changes taken back.
    QCoro::Task<int> revertImport(QString importRequestId, QString requestId) const;

private:
    supa::Client* client_;
};

inline const state::Provider<std::shared_ptr<StockRepository>> stockRepositoryProvider{
    QStringLiteral("stockRepositoryProvider"), [](state::Ref) { return std::make_shared<StockRepository>(); },
    state::Lifetime::KeepAlive};

}  // namespace corvane
