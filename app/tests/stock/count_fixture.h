#pragma once
// A folder of many stocked items for the count suites, made in one import: "Aisle 1" with
// `n` items "Part 001"… (SKU "P-001"…), 10 on hand each at a cost of $1.50. The first one's
// name reads as a spreadsheet formula.

#include "data/items/items_repository.h"
#include "data/reports/inventory_import_export.h"
#include "wait.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>

namespace corvane::test {

inline QString countSku(int i) {
    return QStringLiteral("P-%1").arg(i, 3, 10, QLatin1Char('0'));
}

// The folder's id.
inline QString makeAisle(const QString& orgId, int n) {
    const InventoryFolder aisle = wait(ItemsRepository().createFolder(QStringLiteral("Aisle 1"), orgId));
    QJsonArray rows;
    for (int i = 1; i <= n; ++i) {
        const QString name = i == 1 ? QStringLiteral("=SUM(A1)") : QStringLiteral("Part %1").arg(i, 3, 10, QLatin1Char('0'));
        rows.append(QJsonObject{{"rec", i}, {"name", name}, {"sku", countSku(i)}, {"folder", "Aisle 1"},
                                {"quantity", 10}, {"cost", 150}});
    }
    wait(importInventoryRows(orgId, rows, {"name", "sku", "folder", "quantity", "cost"},
                             QUuid::createUuid().toString(QUuid::WithoutBraces), false));
    return aisle.id();
}

}  // namespace corvane::test
