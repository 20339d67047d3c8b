#include "data/cart/transfer_inputs.h"

#include "data/folders/folder_tree.h"

#include <QSet>
#include <QVariantMap>

#include <functional>

namespace corvane {

int parseTransferQuantity(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty() || t.size() > maxTransferDigits)
        return 0;
    int value = 0;
    for (const QChar ch : t) {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return 0;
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
    // Folders naming each other as parents would otherwise be listed forever.
    QSet<QString> seen;
    std::function<void(const QList<InventoryFolder>&, int)> add = [&](const QList<InventoryFolder>& level, int depth) {
        for (const InventoryFolder& f : level) {
            if (seen.contains(f.id()))
                continue;
            seen.insert(f.id());
            QVariantMap choice;
            choice.insert(QStringLiteral("id"), f.id());
            choice.insert(QStringLiteral("label"), QStringLiteral("· ").repeated(depth) + f.name());
            choices.append(choice);
            add(childFolders(folders, f.id()), depth + 1);
        }
    };
    add(rootFolders(folders), 0);
    return choices;
}

}  // namespace corvane
