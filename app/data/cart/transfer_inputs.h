#pragma once
// A transfer's inputs as the transfer dialog, the cart and the shop station read and offer
// them: the quantity typed and the destination's folders.

#include "shared/models/folder.h"

#include <QList>
#include <QString>
#include <QVariantList>

namespace corvane {

// The quantity field takes at most this many digits.
inline constexpr int maxTransferDigits = 9;

// The trimmed text as a whole number of ASCII digits; anything else (empty, a sign, more
// than maxTransferDigits digits) reads as 0.
int parseTransferQuantity(const QString& text);

// The destination's folder choices: "Unfiled (no folder)" (id empty) and the tree depth
// first, a folder at depth d prefixed with d times "· ". [{id, label}]
QVariantList transferFolderChoices(const QList<InventoryFolder>& folders);

}  // namespace corvane
