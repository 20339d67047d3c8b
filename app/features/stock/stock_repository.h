#pragma once
// Stock changes go through one procedure that records a quantity event; history reads back.

#include "core/state/providers.h"
#include "shared/models/quantity_event.h"

#include <supa/client.h>

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace corvane {

class StockRepository {
public:
    static constexpr int historyPageSize = 50;
    explicit StockRepository(supa::Client* client = nullptr) : client_(client) {}

    // Each call carries a fresh request id, so a repeated call is a new change.
    QCoro::Task<QuantityEvent> adjustQuantity(int delta, QString itemId, std::optional<QString> note = std::nullopt) const;
    QCoro::Task<QList<QuantityEvent>> listHistory(QString itemId) const;
    QCoro::Task<QList<QuantityEvent>> listOrgHistory(int offset, QString organizationId) const;

private:
    supa::Client* client_;
};

inline const state::Provider<std::shared_ptr<StockRepository>> stockRepositoryProvider{
    QStringLiteral("stockRepositoryProvider"), [](state::Ref) { return std::make_shared<StockRepository>(); },
    state::Lifetime::KeepAlive};

}  // namespace corvane
