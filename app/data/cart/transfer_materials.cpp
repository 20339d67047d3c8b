/*
 * Turns the answer of a transfer commit into job material rows and stores them. Parsing
 * (movedLines) and row building (transferMaterialRows) only work on values; addTransferMaterials
 * is the one step that talks to the backend, adding the signed-in user before it sends the rows.
 * Unusable lines drop out at two points: those without an item id while parsing, those without a
 * positive quantity while the rows are built.
 */
#include "data/cart/transfer_materials.h"

#include "data/orgs/org_provider.h"

namespace corvane {

namespace {
// Absent and empty text both become an explicit JSON null, so the key stays in the row and no
// empty string is stored.
QJsonValue textOrNull(const std::optional<QString>& text) {
    if (text && !text->isEmpty())
        return *text;
    return QJsonValue(QJsonValue::Null);
}
}  // namespace

// A missing "lines" key, or one that is not an array, reads as an empty array and gives an empty
// list rather than an error.
QList<TransferMaterial> movedLines(const QJsonObject& commitResult) {
    QList<TransferMaterial> lines;
    for (const QJsonValue& value : commitResult.value(QStringLiteral("lines")).toArray()) {
        const QJsonObject o = value.toObject();
        TransferMaterial line;
        line.itemId = o.value(QStringLiteral("item_id")).toString();
        if (line.itemId.isEmpty())
            continue;
        line.itemName = o.value(QStringLiteral("name")).toString();
        if (line.itemName.isEmpty())
            line.itemName = QStringLiteral("Item");
        // itemSku stays unset when the SKU is missing or empty; textOrNull later writes it as
        // null.
        const QString sku = o.value(QStringLiteral("sku")).toString();
        if (!sku.isEmpty())
            line.itemSku = sku;
        // toInt gives 0 for a missing value, a string or a fraction such as 2.5, and
        // transferMaterialRows then leaves the line out.
        line.quantity = o.value(QStringLiteral("quantity")).toInt();
        lines.append(line);
    }
    return lines;
}

QJsonArray transferMaterialRows(const QString& destinationName, const QString& jobId,
                                const QList<TransferMaterial>& lines, const QString& organizationId,
                                const std::optional<QString>& userId, const QString& receiptId) {
    const QString note = QStringLiteral("Stock transfer \u2192 ") + destinationName;
    QJsonArray rows;
    for (const TransferMaterial& line : lines) {
        if (line.quantity <= 0)
            continue;
        // Every row carries the same keys: a bulk insert takes its columns from them.
        QJsonObject row{{"job_id", jobId},
                        {"organization_id", organizationId},
                        {"item_id", line.itemId},
                        {"item_name", line.itemName},
                        {"item_sku", textOrNull(line.itemSku)},
                        {"quantity", line.quantity},
                        {"unit_price_cents", QJsonValue(QJsonValue::Null)},
                        {"unit_cost_cents", QJsonValue(QJsonValue::Null)},
                        {"source", QStringLiteral("inventory")},
                        {"note", note},
                        {"created_by", textOrNull(userId)}};
        // receiptId is the same for the whole call, so either all rows get this key or none does,
        // and their columns stay equal.
        if (!receiptId.isEmpty())
            row.insert(QStringLiteral("transfer_receipt_id"), receiptId);
        rows.append(row);
    }
    return rows;
}

// The arguments are taken by value so that the coroutine keeps its own copies while the insert is
// awaited. An exception from the insert is not caught here and reaches whoever awaits the task.
QCoro::Task<void> addTransferMaterials(QString destinationName, QString jobId, QList<TransferMaterial> lines,
                                       QString organizationId, supa::Client* client, QString receiptId) {
    const std::optional<QString> userId = signedInUserId(client);
    const QJsonArray rows = transferMaterialRows(destinationName, jobId, lines, organizationId, userId, receiptId);
    if (rows.isEmpty())
        co_return;
    const QJsonValue body(rows);
    co_await backendOr(client).from(QStringLiteral("job_material_lines")).insert(body).execute();
}

}  // namespace corvane
