#pragma once
// Job materials for the lines a transfer moved, written in one insert: a failure leaves none
// of them, never the first few.

#include "data/jobs/jobs_repository.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

namespace corvane {

// The lines a commit answered ("lines": item_id, name, sku, quantity), in order. Lines without
// an item id are skipped; an unknown name reads "Item".
QList<TransferMaterial> movedLines(const QJsonObject& commitResult);

// One inventory material row per line with a positive quantity, noted "Stock transfer → {destination}".
// With a receipt id the rows name the transfer, so undoing it takes them back too.
QJsonArray transferMaterialRows(const QString& destinationName, const QString& jobId,
                                const QList<TransferMaterial>& lines, const QString& organizationId,
                                const std::optional<QString>& userId, const QString& receiptId = {});

// Inserts every row at once; nothing when no line has a positive quantity.
QCoro::Task<void> addTransferMaterials(QString destinationName, QString jobId, QList<TransferMaterial> lines,
                                       QString organizationId, supa::Client* client = nullptr,
                                       QString receiptId = {});

}  // namespace corvane
