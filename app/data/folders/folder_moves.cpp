/*
 * Works out where a folder may be moved, asks the user, and words the notice afterwards.
 * askFolderMove gets the rows for the sheet from folderMoveTargets, which rules out the folder's
 * own subtree and measures the remaining places with folderSubtreeHeight. The outcome is a
 * FolderMove that describes the wish only; nothing here changes a folder. The caller performs the
 * move and can then pass the same value to folderMovedNotice.
 */
#include "data/folders/folder_moves.h"

#include "core/services/dialogs.h"
#include "core/services/services.h"
#include "data/folders/folder_tree.h"

#include <QSet>
#include <QVariantMap>

namespace corvane {

namespace {

const QString kMoveSheet = QStringLiteral("features/folders/MoveFolderSheet.qml");

QString quoted(const QString& name) {
    return QStringLiteral("“") + name + QStringLiteral("”");
}

}  // namespace

// Goes down breadth first and counts the rounds: for Tools > Bins > Small, asked about Tools, the
// levels are {Tools}, {Bins}, {Small}, so the height is 3.
int folderSubtreeHeight(const QList<InventoryFolder>& folders, const QString& folderId) {
    // The walk starts from the id itself, so without this test an unknown id would count as one
    // level.
    bool known = false;
    for (const InventoryFolder& f : folders)
        known = known || f.id() == folderId;
    if (!known)
        return 0;
    int height = 0;
    // Stops a cycle: if A and B name each other as parent, starting at A gives the levels {A} and
    // {B}, then A is already seen and the height is 2.
    QSet<QString> seen;
    QList<QString> level{folderId};
    while (!level.isEmpty()) {
        ++height;
        QList<QString> next;
        for (const QString& id : level) {
            seen.insert(id);
            for (const InventoryFolder& f : folders)
                if (f.parentFolderId() == id && !seen.contains(f.id()))
                    next.append(f.id());
        }
        level = next;
    }
    return height;
}

QVariantList folderMoveTargets(const QList<InventoryFolder>& folders, const QString& folderId) {
    const QSet<QString> inside = folderSubtree(folders, folderId);
    // With height 2 and a limit of 5, a target may be at depth 2 at most, as 2 + 1 + 2 = 5. Depth
    // counts from 0 here, whereas folderDepth gives a root 1.
    const int height = folderSubtreeHeight(folders, folderId);
    QString currentParent;
    for (const InventoryFolder& f : folders)
        if (f.id() == folderId)
            currentParent = f.parentFolderId();
    QVariantList targets;
    visitFoldersDepthFirst(folders, [&](const InventoryFolder& f, int depth) {
        // Returning leaves out this folder only; the walk still goes on to its children, which are
        // in the same set and are left out too.
        if (inside.contains(f.id()))
            return;
        // A null and an empty QString compare equal, so the null test keeps a root folder from
        // matching by accident.
        const bool current = !currentParent.isNull() && f.id() == currentParent;
        // Under a folder at depth + 1, the moved tree ends at depth + height.
        const bool fits = depth + 1 + height <= maxFolderDepth;
        QVariantMap target;
        target.insert(QStringLiteral("id"), f.id());
        target.insert(QStringLiteral("name"), f.name());
        target.insert(QStringLiteral("depth"), depth);
        target.insert(QStringLiteral("enabled"), fits && !current);
        target.insert(QStringLiteral("current"), current);
        targets.append(target);
    });
    return targets;
}

QCoro::Task<std::optional<FolderMove>> askFolderMove(QList<InventoryFolder> folders, QString folderId) {
    std::optional<InventoryFolder> folder;
    for (const InventoryFolder& f : folders)
        if (f.id() == folderId)
            folder = f;
    if (!folder)
        co_return std::nullopt;
    const QVariantList targets = folderMoveTargets(folders, folderId);
    bool someTooDeep = false;
    for (const QVariant& t : targets) {
        const QVariantMap m = t.toMap();
        // A disabled row that is not the current parent can only be too deep, so the note appears
        // just when depth ruled something out.
        someTooDeep = someTooDeep || (!m.value(QStringLiteral("enabled")).toBool() && !m.value(QStringLiteral("current")).toBool());
    }
    const bool atTop = folder->parentFolderId().isNull();
    QVariantMap args;
    args.insert(QStringLiteral("title"), QStringLiteral("Move ") + quoted(folder->name()) + QStringLiteral(" to…"));
    args.insert(QStringLiteral("folders"), targets);
    // The top level has no row in targets, so its state travels in two arguments of its own.
    args.insert(QStringLiteral("topLevelEnabled"), !atTop);
    args.insert(QStringLiteral("topLevelCurrent"), atTop);
    if (someTooDeep)
        args.insert(QStringLiteral("note"), QStringLiteral("Greyed folders cannot take it: folders go at most five levels deep."));
    const QVariant answer = co_await uiServices().dialogs->open(kMoveSheet, args);
    // This has to come before toString: an invalid answer means cancelled, while an empty string
    // means the top level, and both would read as empty text.
    if (!answer.isValid() || answer.isNull())
        co_return std::nullopt;
    FolderMove move;
    move.folderId = folderId;
    move.folderName = folder->name();
    const QString chosen = answer.toString();
    if (chosen.isEmpty()) {
        if (atTop)
            co_return std::nullopt;
        // parentId is still unset here, which is how FolderMove expresses the top level.
        co_return move;
    }
    // Where it is already: nothing to do. Any other choice goes to the backend, which has the
    // last word on depth and cycles (the list shown may be older than the tree).
    if (chosen == folder->parentFolderId())
        co_return std::nullopt;
    move.parentId = chosen;
    for (const InventoryFolder& f : folders)
        if (f.id() == chosen)
            move.parentName = f.name();
    co_return move;
}

QString folderMovedNotice(const FolderMove& move) {
    if (!move.parentId)
        return QStringLiteral("Moved ") + quoted(move.folderName) + QStringLiteral(" to the top level");
    return QStringLiteral("Moved ") + quoted(move.folderName) + QStringLiteral(" to ") + quoted(move.parentName);
}

}  // namespace corvane
