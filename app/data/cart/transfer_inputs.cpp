/*
 * Reads the typed transfer quantity and flattens the folder tree into a list of choices for QML.
 */
#include "data/cart/transfer_inputs.h"

#include "data/folders/folder_tree.h"

#include <QVariantMap>

#include <functional>

namespace corvane {

int parseTransferQuantity(const QString& text) {
    const QString t = text.trimmed();
    // The length limit also prevents overflow: nine digits reach at most 999999999, below the int
    // limit of 2147483647.
    if (t.isEmpty() || t.size() > maxTransferDigits)
        return 0;
    int value = 0;
    for (const QChar ch : t) {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return 0;
        // "42" goes from 0 to 4 to 42.
        value = value * 10 + (ch.unicode() - '0');
    }
    return value;
}

QVariantList transferFolderChoices(const QList<InventoryFolder>& folders) {
    QVariantList choices;
    QVariantMap unfiled;
    unfiled.insert(QStringLiteral("id"), QString());
    unfiled.insert(QStringLiteral("label"), QStringLiteral("Unfiled (no folder)"));
    choices.append(unfiled);
    QStringList names;  // the walk's current branch, for the full path of each choice
    visitFoldersDepthFirst(folders, [&](const InventoryFolder& f, int depth) {
        // Cuts the branch back to the ancestors of this folder: after A / B, a folder C at depth 1
        // leaves only A, and its path becomes "A / C".
        names.resize(depth);
        names << f.name();
        QVariantMap choice;
        choice.insert(QStringLiteral("id"), f.id());
        choice.insert(QStringLiteral("label"), QStringLiteral("· ").repeated(depth) + f.name());
        choice.insert(QStringLiteral("path"), names.join(QStringLiteral(" / ")));
        choices.append(choice);
    });
    return choices;
}

}  // namespace corvane
