#pragma once
// Pure helpers that walk the folder tree. Every walk is cycle-safe: folders that name each
// other as parents end the walk instead of looping.

#include "shared/models/folder.h"
#include "shared/models/item.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>

namespace corvane {

// A root folder has depth 1; no folder sits deeper than this.
inline constexpr int maxFolderDepth = 5;

// Root to the folder itself, inclusive; empty when the id is not in the list.
QList<InventoryFolder> folderPath(const QList<InventoryFolder>& folders, const QString& folderId);
// 0 for a null id, else the length of the path (a root folder has depth 1).
int folderDepth(const QList<InventoryFolder>& folders, const QString& folderId);
// Children of parentId (null: none match), by lower-case name ascending.
QList<InventoryFolder> childFolders(const QList<InventoryFolder>& folders, const QString& parentId);
// Folders without a parent, by lower-case name ascending.
QList<InventoryFolder> rootFolders(const QList<InventoryFolder>& folders);
// The folder's id and those of every folder under it; empty for an empty id.
QSet<QString> folderSubtree(const QList<InventoryFolder>& folders, const QString& folderId);
// Every folder once, depth first from the roots, each child after its parent (both by name),
// with its depth (0 for a root). Folders unreachable from a root are not visited.
void visitFoldersDepthFirst(const QList<InventoryFolder>& folders,
                            const std::function<void(const InventoryFolder&, int depth)>& visit);
// The picture shown for a folder: its own, else an item's in it (top-level first), else the
// first found in its subfolders; null when none. `visited` is shared by the recursion.
QString resolveFolderDisplayImagePath(const InventoryFolder& folder, const QList<InventoryFolder>& folders,
                                      const QList<InventoryItem>& items, QSet<QString>& visited);
QString resolveFolderDisplayImagePath(const InventoryFolder& folder, const QList<InventoryFolder>& folders,
                                      const QList<InventoryItem>& items);

}  // namespace corvane
