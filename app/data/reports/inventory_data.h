#pragma once
// Reads a whole inventory for the files and reports: every page of its live items, however
// large the inventory (no cap on top-level items, and a hosted project's row limit per read
// only makes more pages).

#include "shared/models/folder.h"
#include "shared/models/item.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

namespace corvane {

class ProgressScope;

// Rows asked for per read. A hosted project answers at most 1 000 rows by default whatever
// is asked, so the reads also ask for the total and go on until they have it.
inline constexpr int inventoryPageSize = 5000;

// Live top-level items (variation counts filled in) followed by the live variations of
// those items. `progress`, when given, shows "Loading items… n" as pages arrive.
QCoro::Task<QList<InventoryItem>> loadInventoryItems(QString organizationId, ProgressScope* progress);
QCoro::Task<QList<InventoryFolder>> loadInventoryFolders(QString organizationId);

// The top-level items, then the variations, with counts from the variations given.
QList<InventoryItem> withVariationCounts(const QList<InventoryItem>& rows);

// "3,000".
QString groupedCount(qint64 n);

}  // namespace corvane
