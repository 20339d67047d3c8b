#pragma once
// An inventory's folder figures as the backend counts them over every item: per folder, over
// its whole subtree, the top-level items, the low ones and the subfolders; its own items; and
// the loose items. One low rule: an item with variations is low when any variation is,
// otherwise by its own quantity against its minimum.

#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QMetaType>
#include <QString>

#include "shared/models/item.h"

namespace corvane {

struct FolderStats {
    int items = 0;       // the whole subtree
    int low = 0;         // the whole subtree
    int subfolders = 0;  // at any depth
    int ownItems = 0;    // directly in the folder
    friend bool operator==(const FolderStats&, const FolderStats&) = default;
};

struct FolderStatistics {
    QHash<QString, FolderStats> folders;
    // A picture of an item directly in the folder (a top-level item's first), by folder id.
    QHash<QString, QString> itemImages;
    int looseItems = 0;
    int looseLow = 0;
    friend bool operator==(const FolderStatistics&, const FolderStatistics&) = default;

    // From the answer of `folder_statistics`; throws on another shape.
    static FolderStatistics fromJson(const QJsonValue& value);
    // One pictured top-level item per folder with an item picture, for the folder picture
    // rule (`resolveFolderDisplayImagePath`).
    QList<InventoryItem> pictureItems() const;
};

}  // namespace corvane

Q_DECLARE_METATYPE(corvane::FolderStatistics)
