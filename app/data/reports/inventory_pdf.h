#pragma once
// The printed inventory: items grouped by folder with quantities, prices, extended values,
// a subtotal per folder and a grand total.

#include "shared/models/folder.h"
#include "shared/models/item.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace corvane {

namespace pdf {
class PdfDocument;
}

struct InventoryPdfReport {
    QString inventoryName;
    QList<InventoryFolder> folders;
    QList<InventoryItem> items;  // top-level items and variations
    std::optional<QString> folderId;
    std::optional<QString> scopeName;

    // The document as of `now` (the "Generated" line).
    pdf::PdfDocument document(const QDateTime& now) const;
    QByteArray build(const QDateTime& now) const;
};

struct LowStockPdfReport {
    QString inventoryName;
    QList<InventoryItem> items;  // the low items

    pdf::PdfDocument document(const QDateTime& now) const;
    QByteArray build(const QDateTime& now) const;
};

// The items a low-stock report lists: items without variations and variations whose
// quantity is at or below their minimum; a parent with variations is judged by them.
QList<InventoryItem> lowStockItems(const QList<InventoryItem>& items);

}  // namespace corvane
