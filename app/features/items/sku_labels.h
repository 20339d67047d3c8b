#pragma once

// SKU labels (a sheet of eight, each with a QR code of the SKU, the SKU and the item name) and
// SKUs generated for items that have no manufacturer code.

#include "core/services/printing.h"
#include "shared/models/item.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <stdexcept>

class QPagedPaintDevice;
class QPainter;

namespace corvane {

inline constexpr int skuLabelCount = 8;

// A QR code as modules (true = dark), square, no quiet zone.
struct QrModules {
    int width = 0;
    std::vector<bool> dark;
    bool at(int x, int y) const { return dark[size_t(y) * size_t(width) + size_t(x)]; }
};
// Level L over the UTF-8 bytes; throws std::runtime_error when the text does not fit a QR code.
QrModules encodeQr(const QString& text);

// Draws the sheet onto `device`, laid out from its page rectangle in points, flowing onto more
// pages when the page is small. `sku` is trimmed and not empty.
void renderSkuLabels(QPagedPaintDevice& device, const QString& sku, const QString& itemName);

// The labels as printed and saved: the sheet painted onto the device, the PDF painted onto a
// Letter PDF writer, suggested as "{SKU}_labels.pdf".
PrintableDocument skuLabelsDocument(const QString& sku, const QString& itemName);

// Shows the print preview of the item's labels (or, Save, saves their PDF); notices for a
// missing SKU, a saved file and failures.
QCoro::Task<> printItemSkuLabels(InventoryItem item, PdfOutput output = PdfOutput::Preview);

// "CV-" + yyMMdd + "-" + 1000..9999, not used by a top-level item of the inventory; after 12
// taken candidates "CV-" + the time in milliseconds in base 36.
QCoro::Task<QString> generateOrgSku(QString organizationId);
// A candidate of the generator for `date` and `number` (0..8999), and its fallback form.
QString skuCandidate(const QDate& date, int number);
QString fallbackSku(qint64 msecsSinceEpoch);

}  // namespace corvane
