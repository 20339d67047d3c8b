/*
 * Builds two PDF reports: stock grouped by folder with subtotals and a grand total, and a flat
 * list of items low on stock. In both, document() lays out header, footer and body from the
 * struct's fields, and build() turns the result into bytes. The stock report parts top-level items
 * from variations, groups and sorts them, then prints group by group while adding up quantity and
 * value. The low-stock report prints the list it holds without checking it again; lowStockItems()
 * makes that selection from a full item list.
 */
#include "data/reports/inventory_pdf.h"

#include "core/pdf/pdf_document.h"
#include "data/reports/report_text.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace corvane {

namespace {

const QString kDash = QStringLiteral("—");

// Ignores case, so "bolt" and "Bolt" count as equal; under stable_sort such items keep the order
// they came in.
bool byLowerName(const InventoryItem& a, const InventoryItem& b) {
    return a.name().toLower() < b.name().toLower();
}

// An unset price gives the dash, while a price of 0 cents gives "$0.00".
QString priceText(const std::optional<qint64>& cents) {
    return cents ? reportMoney(*cents) : kDash;
}

}  // namespace

QByteArray InventoryPdfReport::build(const QDateTime& now) const {
    return document(now).toPdf();
}

pdf::PdfDocument InventoryPdfReport::document(const QDateTime& now) const {
    pdf::PdfDocument::Options options;
    options.margin = 40;
    options.title = inventoryName + QStringLiteral(" inventory");
    pdf::PdfDocument doc(options);
    doc.header().text(inventoryName, {18, true});
    // scopeName only changes this line; the filtering goes by folderId, so a caller must set the
    // two together for the header to match the content.
    doc.header().text(scopeName ? QStringLiteral("Inventory report · Folder: ") + *scopeName
                                : QStringLiteral("Inventory report · All folders"),
                      {12});
    doc.header().text(QStringLiteral("Generated ") + reportMoment(now), {10});
    doc.header().gap(8).rule();
    // A long report is read on paper: every page says where it is.
    doc.setFooter([](int page, int count) { return QStringLiteral("Page %1 of %2").arg(page).arg(count); },
                  {9, false, Qt::AlignRight});

    QHash<QString, InventoryFolder> foldersById;
    for (const InventoryFolder& f : folders)
        foldersById.insert(f.id(), f);
    QList<InventoryItem> top;
    QHash<QString, QList<InventoryItem>> variationsOf;
    // Variations are set aside under their parent's id and printed beneath it, so a variation's
    // own folder plays no part in the grouping.
    for (const InventoryItem& item : items) {
        if (item.parentItemId().isEmpty())
            top.append(item);
        else
            variationsOf[item.parentItemId()].append(item);
    }
    std::stable_sort(top.begin(), top.end(), byLowerName);
    for (auto& list : variationsOf) {
        std::stable_sort(list.begin(), list.end(),
                         [](const InventoryItem& a, const InventoryItem& b) { return a.name() > b.name(); });
    }

    // Groups by folder id ("" for items in no folder), ordered by folder name, unfiled last.
    QList<QString> order;
    // A hash has no order of its own, so `order` records each key once, when its first item turns
    // up. Items join in the order of `top`, which leaves every group sorted by name.
    QHash<QString, QList<InventoryItem>> groups;
    for (const InventoryItem& item : std::as_const(top)) {
        // Compares the item's own folder alone: items in subfolders of folderId are left out. With
        // no folderId everything passes.
        if (folderId && item.folderId() != *folderId)
            continue;
        const QString key = item.folderId().isNull() ? QString() : item.folderId();
        if (!groups.contains(key))
            order.append(key);
        groups[key].append(item);
    }
    // A folder's whole path ("Electrical / Wire / Copper"): nested folders of the same name
    // stay apart, and the groups come in the tree's order. Cycle-safe for damaged data.
    const auto folderPath = [&](const QString& id) {
        QStringList names;
        QSet<QString> seen;
        // Climbs from the folder towards its root, putting each parent's name in front. It stops
        // at a parent id that is not in the map or at a folder already seen: if A and B are each
        // other's parent, A gives "B / A".
        for (auto it = foldersById.constFind(id); it != foldersById.constEnd() && !seen.contains(it->id());
             it = foldersById.constFind(it->parentFolderId())) {
            seen.insert(it->id());
            names.prepend(it->name());
        }
        return names.join(QStringLiteral(" / "));
    };
    QHash<QString, QString> paths;
    for (const QString& key : std::as_const(order))
        paths.insert(key, folderPath(key));
    std::stable_sort(order.begin(), order.end(), [&](const QString& a, const QString& b) {
        // Only the unfiled group has an empty key, and it must lose to every other. Testing the
        // paths instead would not do, as a folder id that is not in the map also has an empty
        // path.
        if (a.isEmpty() != b.isEmpty())
            return b.isEmpty();
        return paths.value(a).toLower() < paths.value(b).toLower();
    });

    const QList<pdf::Column> columns{{QStringLiteral("Item"), 3.2},
                                     {QStringLiteral("SKU"), 1.6},
                                     {QStringLiteral("Qty"), 0.8, Qt::AlignRight},
                                     {QStringLiteral("Purchase"), 1.2, Qt::AlignRight},
                                     {QStringLiteral("Our cost"), 1.2, Qt::AlignRight},
                                     {QStringLiteral("Ext. purchase"), 1.4, Qt::AlignRight}};
    pdf::TableStyle tableStyle;
    tableStyle.header = {9, true};
    tableStyle.body = {10};

    qint64 totalQty = 0;
    __int128 totalValue = 0;
    const auto rowOf = [&](const InventoryItem& item, const QString& label) {
        QString ext = kDash;
        // Widening before multiplying keeps a large quantity times a large price from overflowing
        // 64 bits. 3 at 1250 cents give 3750, printed as "$37.50".
        if (item.priceCents())
            ext = reportMoney(static_cast<__int128>(item.quantity()) * *item.priceCents());
        return QStringList{label, item.sku(), QString::number(item.quantity()), priceText(item.priceCents()),
                           priceText(item.costCents()), ext};
    };
    for (const QString& key : std::as_const(order)) {
        // An id with no entry in foldersById gets the plain heading "Folder". Its path is empty,
        // so such groups sort ahead of the named ones.
        QString heading = QStringLiteral("Unfiled");
        if (!key.isEmpty())
            heading = foldersById.contains(key) ? paths.value(key) : QStringLiteral("Folder");
        // The heading stays with the start of its table, and a table going on to the next page
        // says whose it is there.
        doc.body().text(heading, {14}, 12, 6).keepWithNext(48);
        pdf::TableStyle groupStyle = tableStyle;
        groupStyle.continued = heading + QStringLiteral(" (continued)");
        groupStyle.reserveAfter = 24;
        QList<QStringList> rows;
        qint64 qty = 0;
        __int128 value = 0;
        // An item without a price counts in the quantity but adds nothing to the value.
        const auto add = [&](const InventoryItem& item) {
            qty += item.quantity();
            value += static_cast<__int128>(item.quantity()) * item.priceCents().value_or(0);
        };
        for (const InventoryItem& item : groups.value(key)) {
            QString label = item.name();
            if (item.variationCount() >= 1)
                label += QStringLiteral(" (%1 vars)").arg(item.variationCount());
            rows.append(rowOf(item, label));
            const QList<InventoryItem> variations = variationsOf.value(item.id());
            for (const InventoryItem& v : variations)
                rows.append(rowOf(v, QStringLiteral("  · ") + v.name()));
            // An item with variations holds no stock of its own: its variations count.
            if (item.variationCount() < 1) {
                add(item);
            } else {
                // Each variation is valued at its own price; the parent's price does not enter the
                // total.
                for (const InventoryItem& v : variations)
                    add(v);
            }
        }
        doc.body().table(columns, rows, groupStyle);
        doc.body().text(QStringLiteral("Subtotal · qty ") + QString::number(qty) + QStringLiteral(" · ") +
                            reportMoney(value),
                        {10, false, Qt::AlignRight}, 4, 8);
        totalQty += qty;
        totalValue += value;
    }
    doc.body().rule();
    doc.body().text(QStringLiteral("TOTAL · qty ") + QString::number(totalQty) + QStringLiteral(" · ") +
                        reportMoney(totalValue),
                    {12, false, Qt::AlignRight}, 4, 0);
    if (order.isEmpty())
        doc.body().text(QStringLiteral("No items in this scope."), {10}, 12, 0);
    return doc;
}

QList<InventoryItem> lowStockItems(const QList<InventoryItem>& items) {
    QList<InventoryItem> low;
    QSet<QString> taken;
    for (const InventoryItem& item : items) {
        if (item.parentItemId().isEmpty() && item.variationCount() >= 1)
            continue;
        // Equal counts as low, so quantity 5 with minimum 5 is listed, and so is 0 with minimum 0.
        // The id check keeps an item that occurs twice in the input from being listed twice.
        if (item.quantity() <= item.minQuantity() && !taken.contains(item.id())) {
            taken.insert(item.id());
            low.append(item);
        }
    }
    return low;
}

QByteArray LowStockPdfReport::build(const QDateTime& now) const {
    return document(now).toPdf();
}

pdf::PdfDocument LowStockPdfReport::document(const QDateTime& now) const {
    pdf::PdfDocument::Options options;
    options.margin = 36;
    options.title = inventoryName + QStringLiteral(" low stock");
    pdf::PdfDocument doc(options);
    doc.header().text(inventoryName, {18, true});
    doc.header().text(QStringLiteral("Low stock report"), {13});
    doc.header().text(QStringLiteral("Items at or below their minimum stock alert · Generated ") + reportMoment(now),
                      {10});
    doc.header().gap(8).rule().gap(6);
    doc.setFooter([](int page, int count) { return QStringLiteral("Page %1 of %2").arg(page).arg(count); },
                  {9, false, Qt::AlignRight});

    // Sorts a copy, because this method is const and must leave `items` as it is.
    QList<InventoryItem> sorted = items;
    std::stable_sort(sorted.begin(), sorted.end(), byLowerName);
    // Returns before the table, so that an empty report holds a sentence and not a bare heading
    // row.
    if (sorted.isEmpty()) {
        doc.body().text(QStringLiteral("No items are currently low on stock."), {10}, 24, 0);
        return doc;
    }
    const qsizetype n = sorted.size();
    doc.body().text(QString::number(n) + (n == 1 ? QStringLiteral(" item") : QStringLiteral(" items")) +
                        QStringLiteral(" need attention"),
                    {11, true});
    doc.body().gap(10);
    QList<QStringList> rows;
    rows.reserve(n);
    for (const InventoryItem& item : std::as_const(sorted)) {
        QString label = item.name();
        if (!item.sku().isEmpty())
            label += QStringLiteral("\nSKU: ") + item.sku();
        // Trimmed first so that a source made up only of spaces also shows the dash.
        QString source = item.sourceOfPurchase().trimmed();
        if (source.isEmpty())
            source = kDash;
        rows.append({label, QString::number(item.quantity()), QString::number(item.minQuantity()),
                     priceText(item.priceCents()), source});
    }
    pdf::TableStyle style;
    style.header = {9, true};
    style.body = {9};
    doc.body().table({{QStringLiteral("Item"), 3},
                      {QStringLiteral("Qty"), 1, Qt::AlignRight},
                      {QStringLiteral("Min alert"), 1.1, Qt::AlignRight},
                      {QStringLiteral("Purchase price"), 1.4, Qt::AlignRight},
                      {QStringLiteral("Purchase source"), 2}},
                     rows, style);
    return doc;
}

}  // namespace corvane
