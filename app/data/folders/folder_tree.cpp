/*
 * Answers questions about a folder tree that is held as a flat list, where a folder knows only its
 * parent's id. Upward walks follow those ids through a hash, while downward walks scan the list
 * again for the children of a folder, so their cost grows with the square of the list. Nothing is
 * cached between calls. The walks that could meet a cycle remember the ids they have passed.
 */
#include "data/folders/folder_tree.h"

#include <QHash>

#include <algorithm>

namespace corvane {

namespace {
// Works on its own copy, so the caller's list keeps its order. The stable sort leaves names that
// differ only in case, such as "bins" and "Bins", in their list order.
QList<InventoryFolder> sortedByName(QList<InventoryFolder> list) {
    std::stable_sort(list.begin(), list.end(), [](const InventoryFolder& a, const InventoryFolder& b) {
        return a.name().toLower() < b.name().toLower();
    });
    return list;
}
}  // namespace

QList<InventoryFolder> folderPath(const QList<InventoryFolder>& folders, const QString& folderId) {
    // The pointers refer into the caller's list, which must not change while they are in use; it
    // is const here and the hash ends with the call.
    QHash<QString, const InventoryFolder*> byId;
    for (const InventoryFolder& f : folders)
        byId.insert(f.id(), &f);
    QList<InventoryFolder> path;
    if (folderId.isNull())
        return path;
    QSet<QString> visited;
    const InventoryFolder* current = byId.value(folderId);
    // Ends at a root, at a parent id that is not in the list (value gives a null pointer), or at a
    // folder already passed. If A and B name each other as parent, the path for A is B, A.
    while (current && !visited.contains(current->id())) {
        visited.insert(current->id());
        path.prepend(*current);
        if (current->parentFolderId().isNull())
            break;
        current = byId.value(current->parentFolderId());
    }
    return path;
}

// An unknown id also gives 0, because its path is empty.
int folderDepth(const QList<InventoryFolder>& folders, const QString& folderId) {
    if (folderId.isNull())
        return 0;
    return static_cast<int>(folderPath(folders, folderId).size());
}

QList<InventoryFolder> childFolders(const QList<InventoryFolder>& folders, const QString& parentId) {
    QList<InventoryFolder> out;
    // Without this guard a null parentId would equal the null parent of the root folders and
    // return them as children.
    if (parentId.isNull())
        return out;
    for (const InventoryFolder& f : folders) {
        if (f.parentFolderId() == parentId)
            out.append(f);
    }
    return sortedByName(out);
}

QList<InventoryFolder> rootFolders(const QList<InventoryFolder>& folders) {
    QList<InventoryFolder> out;
    for (const InventoryFolder& f : folders) {
        if (f.parentFolderId().isNull())
            out.append(f);
    }
    return sortedByName(out);
}

void visitFoldersDepthFirst(const QList<InventoryFolder>& folders,
                            const std::function<void(const InventoryFolder&, int depth)>& visit) {
    // Folders naming each other as parents would otherwise be visited forever.
    QSet<QString> seen;
    // A std::function held by name, because the lambda has to call itself. With Bins inside Tools,
    // visit gets Tools with depth 0 and then Bins with depth 1, before the next root.
    std::function<void(const QList<InventoryFolder>&, int)> walk = [&](const QList<InventoryFolder>& level, int depth) {
        for (const InventoryFolder& f : level) {
            if (seen.contains(f.id()))
                continue;
            seen.insert(f.id());
            visit(f, depth);
            walk(childFolders(folders, f.id()), depth + 1);
        }
    };
    walk(rootFolders(folders), 0);
}

// The id itself need not be in the list: an unknown one returns a set holding just that id,
// whereas folderSubtreeHeight gives 0 for it.
QSet<QString> folderSubtree(const QList<InventoryFolder>& folders, const QString& folderId) {
    QSet<QString> ids;
    if (folderId.isEmpty())
        return ids;
    QList<QString> pending{folderId};
    while (!pending.isEmpty()) {
        const QString id = pending.takeLast();
        if (ids.contains(id))
            continue;
        ids.insert(id);
        for (const InventoryFolder& f : folders)
            if (f.parentFolderId() == id && !ids.contains(f.id()))
                pending.append(f.id());
    }
    return ids;
}

QString resolveFolderDisplayImagePath(const InventoryFolder& folder, const QList<InventoryFolder>& folders,
                                      const QList<InventoryItem>& items, QSet<QString>& visited) {
    // The null string means "nothing found", so the calling level goes on to its next child.
    if (visited.contains(folder.id()))
        return {};
    visited.insert(folder.id());
    // A path of blanks counts as no picture. The folder's own path is returned trimmed, an item's
    // path as it is stored.
    const QString own = folder.imagePath().trimmed();
    if (!own.isEmpty())
        return own;
    const InventoryItem* firstCandidate = nullptr;
    // The first pictured item without a parent item wins at once. One that has a parent is only
    // remembered, and used if the loop finds no better one.
    for (const InventoryItem& item : items) {
        if (item.folderId() != folder.id() || item.imagePath().trimmed().isEmpty())
            continue;
        if (item.parentItemId().isNull())
            return item.imagePath();
        if (!firstCandidate)
            firstCandidate = &item;
    }
    if (firstCandidate)
        return firstCandidate->imagePath();
    for (const InventoryFolder& child : childFolders(folders, folder.id())) {
        const QString found = resolveFolderDisplayImagePath(child, folders, items, visited);
        if (!found.isNull())
            return found;
    }
    return {};
}

// Starts with an empty visited set, so folders passed while resolving one picture do not block the
// next call.
QString resolveFolderDisplayImagePath(const InventoryFolder& folder, const QList<InventoryFolder>& folders,
                                      const QList<InventoryItem>& items) {
    QSet<QString> visited;
    return resolveFolderDisplayImagePath(folder, folders, items, visited);
}

}  // namespace corvane
