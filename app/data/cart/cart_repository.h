#pragma once
// The draft transfer cart on the backend. Lines are addressed by inventory and item: the
// backend resolves the caller's draft for that inventory.

#include "core/state/providers.h"
#include "data/cart/cart_models.h"

#include <supa/client.h>

#include <QJsonObject>

#include <QCoro/QCoroTask>

#include <optional>

#include <memory>
#include <utility>

namespace corvane {

class CartRepository {
public:
    explicit CartRepository(supa::Client* client = nullptr) : client_(client) {}

    QCoro::Task<TransferCart> getOrCreateDraft(QString organizationId) const;
    QCoro::Task<QList<TransferCartLine>> listLines(QString cartId) const;
    QCoro::Task<std::pair<TransferCart, QList<TransferCartLine>>> loadDraft(QString organizationId) const;
    QCoro::Task<void> addItem(QString itemId, QString organizationId, int quantity) const;
    QCoro::Task<void> setLineQuantity(QString itemId, QString organizationId, int quantity) const;
    QCoro::Task<void> setLineFolder(QString itemId, QString organizationId, std::optional<QString> folderId) const;
    QCoro::Task<void> removeLine(QString itemId, QString organizationId) const;
    QCoro::Task<void> clear(QString organizationId) const;
    // Destination folders travel per line; the commit's own folder is always null. With a job,
    // the moved lines become its materials in the same transaction ("material_count"), and a
    // job closed meanwhile ("job_closed: <name>") stops the whole commit.
    QCoro::Task<QJsonObject> commit(QString jobName, QString organizationId, QString targetOrganizationId,
                                    std::optional<QString> jobId = std::nullopt) const;

private:
    supa::Client* client_;
};

inline const state::Provider<std::shared_ptr<CartRepository>> cartRepositoryProvider{
    QStringLiteral("cartRepositoryProvider"), [](state::Ref) { return std::make_shared<CartRepository>(); },
    state::Lifetime::KeepAlive};

}  // namespace corvane
