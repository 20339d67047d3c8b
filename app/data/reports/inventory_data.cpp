/*
 * Loads an organization's items and folders page by page and puts items in the order the rest of
 * the program receives: top-level items first, each with its number of variations, then the
 * variations. loadInventoryItems does this on raw JSON rows as they come from the backend, and
 * withVariationCounts applies the same rules to items already built. The two must be kept in step.
 */
#include "data/reports/inventory_data.h"

#include "core/services/progress.h"
#include "data/items/items_repository.h"
#include "data/orgs/org_provider.h"

#include <QHash>
#include <QJsonArray>
#include <QLocale>
#include <QSet>

#include <supa/query.h>

namespace corvane {

QString groupedCount(qint64 n) {
    // The locale is fixed, so 12345 reads "12,345" whatever the system settings.
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(n);
}

QList<InventoryItem> withVariationCounts(const QList<InventoryItem>& rows) {
    // Needs its own pass, since a variation may come before its parent in the list. Given A, B
    // under A, and C under an unknown id, the result is A with count 1, then B. A variation of a
    // variation is dropped too, because its parent is not top-level.
    QSet<QString> topIds;
    for (const InventoryItem& item : rows) {
        if (item.parentItemId().isEmpty())
            topIds.insert(item.id());
    }
    QHash<QString, int> counts;
    QList<InventoryItem> variations;
    for (const InventoryItem& item : rows) {
        // A variation whose parent is gone from the catalog is not part of it either.
        if (!item.parentItemId().isEmpty() && topIds.contains(item.parentItemId())) {
            ++counts[item.parentItemId()];
            variations.append(item);
        }
    }
    QList<InventoryItem> out;
    out.reserve(rows.size());
    for (const InventoryItem& item : rows) {
        if (item.parentItemId().isEmpty())
            out.append(withVariationCount(item, counts.value(item.id(), 0)));
    }
    out += variations;
    return out;
}

// The id is taken by value so the coroutine owns it across each wait. The progress pointer may be
// null; otherwise it must outlive the task.
QCoro::Task<QList<InventoryItem>> loadInventoryItems(QString organizationId, ProgressScope* progress) {
    QJsonArray rows;
    int offset = 0;
    for (;;) {
        // Ordered by id: a stable order, so pages neither skip nor repeat rows.
        auto builder = backendOr(nullptr)
                           .from(QStringLiteral("items"))
                           .select()
                           .eq(QStringLiteral("organization_id"), organizationId)
                           .isNull(QStringLiteral("deleted_at"))
                           .order(QStringLiteral("id"))
                           .range(offset, offset + inventoryPageSize - 1);
        builder.count(supa::Count::Exact);
        const supa::QueryResult page = co_await builder.executeWithCount();
        const QJsonArray array = page.data.toArray();
        for (const QJsonValue& row : array)
            rows.append(row);
        // Advances by the rows received, not the page size, so a page shorter than requested
        // leaves no gap.
        offset += int(array.size());
        if (progress) {
            QString text = QStringLiteral("Loading items… ");
            text += groupedCount(offset);
            progress->setText(text);
        }
        // Ends the loop even if the reported count is higher than the rows that arrive; otherwise
        // the same offset would be requested forever.
        if (array.isEmpty())
            break;
        // With a count, a full last page needs no extra request. Without one, a short page marks
        // the end.
        if (page.count ? offset >= *page.count : array.size() < inventoryPageSize)
            break;
    }
    // Counts first, so each row is read into a record once.
    QSet<QString> topIds;
    for (const QJsonValue& row : std::as_const(rows)) {
        const QJsonObject o = row.toObject();
        if (o.value(QStringLiteral("parent_item_id")).isNull())
            topIds.insert(o.value(QStringLiteral("id")).toString());
    }
    QHash<QString, int> counts;
    for (const QJsonValue& row : std::as_const(rows)) {
        const QJsonValue parent = row.toObject().value(QStringLiteral("parent_item_id"));
        if (parent.isString() && topIds.contains(parent.toString()))
            ++counts[parent.toString()];
    }
    QList<InventoryItem> top;
    QList<InventoryItem> variations;
    for (const QJsonValue& row : std::as_const(rows)) {
        QVariantMap map = row.toObject().toVariantMap();
        const QVariant parent = map.value(QStringLiteral("parent_item_id"));
        if (parent.isNull() || !parent.isValid()) {
            // The count goes into the map before the record is built from it.
            map.insert(QStringLiteral("variation_count"), counts.value(map.value(QStringLiteral("id")).toString(), 0));
            top.append(InventoryItem::fromMap(map));
        } else if (topIds.contains(parent.toString())) {
            // A variation whose parent is gone from the catalog is not part of it either.
            variations.append(InventoryItem::fromMap(map));
        }
    }
    top += variations;
    co_return top;
}

QCoro::Task<QList<InventoryFolder>> loadInventoryFolders(QString organizationId) {
    QList<InventoryFolder> folders;
    int offset = 0;
    for (;;) {
        auto builder = backendOr(nullptr)
                           .from(QStringLiteral("folders"))
                           .select()
                           .eq(QStringLiteral("organization_id"), organizationId)
                           .order(QStringLiteral("id"))
                           .range(offset, offset + inventoryPageSize - 1);
        const QJsonValue page = co_await builder.execute();
        const QJsonArray array = page.toArray();
        for (const QJsonValue& row : array)
            folders.append(InventoryFolder::fromMap(row.toObject().toVariantMap()));
        offset += int(array.size());
        // No count is requested here, so a total that is an exact multiple of the page size costs
        // one more, empty request.
        if (array.size() < inventoryPageSize)
            break;
    }
    co_return folders;
}

}  // namespace corvane
