/*
 * Translates cart operations into backend calls: one table query for the lines, and remote
 * functions for everything else. Mutations name the inventory and the item rather than a cart id;
 * only listLines() needs the id, which loadDraft() takes from getOrCreateDraft(). Arguments are
 * taken by value because these are coroutines, and a reference could dangle while one is
 * suspended. The repository itself must also outlive a running call, since loadDraft() uses it
 * again after its first await.
 */
#include "data/cart/cart_repository.h"

#include "data/orgs/org_provider.h"

#include <QJsonArray>

namespace corvane {

QCoro::Task<TransferCart> CartRepository::getOrCreateDraft(QString organizationId) const {
    const QJsonObject args1{{"p_org_id", organizationId}};
    const QJsonValue result = co_await backendOr(client_)
                                  .rpc(QStringLiteral("get_or_create_transfer_cart"), args1)
                                  .execute();
    // A result that is not an object turns into an empty map here, so fromMap() then finds none of
    // its required fields.
    co_return TransferCart::fromMap(result.toObject().toVariantMap());
}

QCoro::Task<QList<TransferCartLine>> CartRepository::listLines(QString cartId) const {
    const QJsonValue rows =
        co_await backendOr(client_)
            .from(QStringLiteral("transfer_cart_lines"))
            .select(QStringLiteral("id, cart_id, item_id, quantity, target_folder_id, items(name, sku, quantity)"))
            .eq(QStringLiteral("cart_id"), cartId)
            .order(QStringLiteral("created_at"), supa::Order::Descending, supa::Nulls::Last)
            .execute();
    QList<TransferCartLine> lines;
    // toArray() gives an empty array for any other kind of value, which reads as a cart without
    // lines.
    for (const QJsonValue& row : rows.toArray())
        lines.append(TransferCartLine::fromMap(row.toObject().toVariantMap()));
    co_return lines;
}

QCoro::Task<std::pair<TransferCart, QList<TransferCartLine>>> CartRepository::loadDraft(QString organizationId) const {
    // The two calls cannot run side by side: the second needs the id from the first.
    TransferCart cart = co_await getOrCreateDraft(organizationId);
    QList<TransferCartLine> lines = co_await listLines(cart.id());
    co_return std::make_pair(std::move(cart), std::move(lines));
}

QCoro::Task<void> CartRepository::addItem(QString itemId, QString organizationId, int quantity) const {
    // Adding and setting a quantity send the same three arguments and differ only in the function
    // called, so the two names must not be swapped.
    const QJsonObject args2{{"p_org_id", organizationId}, {"p_item_id", itemId}, {"p_quantity", quantity}};
    co_await backendOr(client_)
        .rpc(QStringLiteral("transfer_cart_add_line"),
             args2)
        .execute();
}

QCoro::Task<void> CartRepository::setLineQuantity(QString itemId, QString organizationId, int quantity) const {
    const QJsonObject args3{{"p_org_id", organizationId}, {"p_item_id", itemId}, {"p_quantity", quantity}};
    co_await backendOr(client_)
        .rpc(QStringLiteral("transfer_cart_upsert_line"),
             args3)
        .execute();
}

QCoro::Task<void> CartRepository::setLineFolder(QString itemId, QString organizationId,
                                                std::optional<QString> folderId) const {
    // Filled one by one: g++ 12 destroys a conditional's temporary twice inside a coroutine.
    QJsonObject args4{{"p_org_id", organizationId}, {"p_item_id", itemId}};
    // The key is always sent: null stands for no folder, and a given folder replaces it below.
    args4.insert(QStringLiteral("p_target_folder_id"), QJsonValue(QJsonValue::Null));
    if (folderId)
        args4.insert(QStringLiteral("p_target_folder_id"), *folderId);
    co_await backendOr(client_)
        .rpc(QStringLiteral("transfer_cart_set_line_folder"),
             args4)
        .execute();
}

QCoro::Task<void> CartRepository::removeLine(QString itemId, QString organizationId) const {
    const QJsonObject args5{{"p_org_id", organizationId}, {"p_item_id", itemId}};
    co_await backendOr(client_)
        .rpc(QStringLiteral("transfer_cart_remove_line"), args5)
        .execute();
}

QCoro::Task<void> CartRepository::clear(QString organizationId) const {
    const QJsonObject args6{{"p_org_id", organizationId}};
    co_await backendOr(client_).rpc(QStringLiteral("transfer_cart_clear"), args6).execute();
}

QCoro::Task<QJsonObject> CartRepository::commit(QString jobName, QString organizationId,
                                                QString targetOrganizationId, std::optional<QString> jobId) const {
    // p_org_id is the inventory the cart belongs to, p_target_org_id the one that receives the
    // items.
    QJsonObject args7{{"p_org_id", organizationId},
                      {"p_job_name", jobName},
                      {"p_target_org_id", targetOrganizationId},
                      {"p_target_folder_id", QJsonValue(QJsonValue::Null)}};
    // Unlike the folder, a missing job is left out of the arguments instead of being sent as null.
    if (jobId)
        args7.insert(QStringLiteral("p_job_id"), *jobId);
    const QJsonValue result = co_await backendOr(client_)
                                  .rpc(QStringLiteral("commit_transfer_cart"),
                                       args7)
                                  .execute();
    co_return result.toObject();
}

}  // namespace corvane
