#include "data/folders/folder_statistics.h"

#include <QJsonArray>
#include <QJsonObject>

#include <stdexcept>

namespace corvane {

FolderStatistics FolderStatistics::fromJson(const QJsonValue& value) {
    // Without this check an answer of another shape would pass for an inventory with no folders
    // and zero counts.
    if (!value.isObject() || !value.toObject().value(QStringLiteral("folders")).isArray())
        throw std::runtime_error("folder_statistics did not return folder figures");
    const QJsonObject o = value.toObject();
    FolderStatistics stats;
    for (const QJsonValue& entry : o.value(QStringLiteral("folders")).toArray()) {
        const QJsonObject f = entry.toObject();
        const QString id = f.value(QStringLiteral("id")).toString();
        if (id.isEmpty())
            continue;
        // The values fill FolderStats by position (items, low, subfolders, ownItems), so
        // reordering its fields would silently swap figures. If an id occurs twice, the later
        // counts replace the earlier ones.
        stats.folders.insert(id, {f.value(QStringLiteral("items")).toInt(), f.value(QStringLiteral("low")).toInt(),
                                  f.value(QStringLiteral("subfolders")).toInt(),
                                  f.value(QStringLiteral("own_items")).toInt()});
        const QString image = f.value(QStringLiteral("item_image_path")).toString().trimmed();
        if (!image.isEmpty())
            stats.itemImages.insert(id, image);
    }
    stats.looseItems = o.value(QStringLiteral("loose_items")).toInt();
    stats.looseLow = o.value(QStringLiteral("loose_low")).toInt();
    return stats;
}

QList<InventoryItem> FolderStatistics::pictureItems() const {
    QList<InventoryItem> items;
    items.reserve(itemImages.size());
    for (auto it = itemImages.constBegin(); it != itemImages.constEnd(); ++it) {
        // The prefix gives ids like "picture:f1", one per folder because the hash has one entry
        // per key. No parent item is set, so the picture counts as that of a top-level item.
        items.append(InventoryItem::fromMap({{QStringLiteral("id"), QStringLiteral("picture:") + it.key()},
                                             {QStringLiteral("organization_id"), QStringLiteral("-")},
                                             {QStringLiteral("folder_id"), it.key()},
                                             {QStringLiteral("name"), QStringLiteral("picture")},
                                             {QStringLiteral("image_path"), it.value()}}));
    }
    return items;
}

}  // namespace corvane
