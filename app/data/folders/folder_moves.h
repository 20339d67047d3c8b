#pragma once
// Moving a folder, with everything in it, under another folder or to the top level: where it
// may go and the sheet that asks. Shared by the folders screen and the home screen's folder
// cards; each makes the call itself, so its own busy guard and failure notice apply.

#include "shared/models/folder.h"

#include <QList>
#include <QString>
#include <QVariantList>

#include <QCoro/QCoroTask>

#include <optional>

namespace corvane {

// Levels of the folder's own subtree, the folder included (1 without subfolders); 0 for an
// unknown id. Cycle-safe.
int folderSubtreeHeight(const QList<InventoryFolder>& folders, const QString& folderId);

// The folders the folder may be put under, depth first by name: every folder but itself and
// those inside it, as {id, name, depth (0 for a root), enabled, current}. A folder is not
// enabled when it already holds this one (current) or when the moved tree would go deeper
// than the limit under it.
QVariantList folderMoveTargets(const QList<InventoryFolder>& folders, const QString& folderId);

struct FolderMove {
    QString folderId;
    QString folderName;
    std::optional<QString> parentId;  // none: the top level
    QString parentName;
};

// Opens the move sheet for the folder; none when it was cancelled, the folder is unknown or
// the place chosen is where it is already.
QCoro::Task<std::optional<FolderMove>> askFolderMove(QList<InventoryFolder> folders, QString folderId);

// "Moved “Bins” to “Tools”", or "… to the top level".
QString folderMovedNotice(const FolderMove& move);

}  // namespace corvane
