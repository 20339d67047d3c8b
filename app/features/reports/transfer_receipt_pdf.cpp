/*
 * Turns one transfer receipt into a printable PDF. Lines arrive as loosely typed maps, and the
 * table and both totals read them through the same two helpers, so they agree on what counts as a
 * price or a quantity. document() lays out the page, build() gives its bytes, and printable() adds
 * the file name that preview() passes on. Nothing is cached: a new call lays the receipt out again
 * from its fields.
 */
#include "features/reports/transfer_receipt_pdf.h"

#include "core/file_names.h"
#include "core/pdf/pdf_document.h"
#include "core/services/printing.h"
#include "core/services/services.h"
#include "data/reports/report_text.h"

#include <QLocale>

namespace corvane {

namespace {

// An absent, null or non-numeric price gives no value rather than 0, because 0 is a real price and
// prints as money, not as a dash.
std::optional<qint64> priceOf(const QVariantMap& line) {
    const QVariant v = line.value(QStringLiteral("price_cents"));
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    bool ok = false;
    const qint64 cents = v.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return cents;
}

qint64 quantityOf(const QVariantMap& line) {
    return line.value(QStringLiteral("quantity")).toLongLong();
}

}  // namespace

QString receiptDateText(const QDateTime& moment) {
    return mediumDateTime(moment);
}

qint64 TransferReceiptPdf::totalUnits() const {
    qint64 total = 0;
    for (const QVariantMap& line : lines)
        total += quantityOf(line);
    return total;
}

// Unpriced lines still count in totalUnits(), so the two totals can cover different lines: 3 units
// at 250 cents plus 2 unpriced units give 5 units and 750 cents.
qint64 TransferReceiptPdf::totalValueCents() const {
    qint64 total = 0;
    for (const QVariantMap& line : lines) {
        if (const auto price = priceOf(line))
            total += quantityOf(line) * *price;
    }
    return total;
}

QList<QStringList> TransferReceiptPdf::tableRows() const {
    QList<QStringList> rows;
    for (const QVariantMap& line : lines) {
        const auto price = priceOf(line);
        const qint64 quantity = quantityOf(line);
        // The extension is multiplied in 128 bits, so no pair of 64-bit values can overflow it.
        rows.append({line.value(QStringLiteral("name")).toString(), line.value(QStringLiteral("sku")).toString(),
                     QString::number(quantity), price ? reportMoney(*price) : QStringLiteral("\u2014"),
                     price ? reportMoney(static_cast<__int128>(quantity) * *price) : QStringLiteral("\u2014")});
    }
    return rows;
}

QByteArray TransferReceiptPdf::build() const {
    return document().toPdf();
}

pdf::PdfDocument TransferReceiptPdf::document() const {
    pdf::PdfDocument::Options options;
    options.title = QStringLiteral("Transfer receipt");
    pdf::PdfDocument doc(options);
    pdf::Flow& body = doc.body();
    body.text(QStringLiteral("Transfer receipt"), {.size = 18, .bold = true});
    body.gap(8);
    body.text(QStringLiteral("Job: ") + jobName);
    body.text(QStringLiteral("From: ") + sourceName);
    body.text(QStringLiteral("To: ") + targetName);
    body.text(QStringLiteral("Date: ") + receiptDateText(createdAt));
    body.text(QStringLiteral("By: ") + byName);
    body.gap(16);
    pdf::TableStyle style;
    style.header = {.size = 10, .bold = true};
    style.body = {.size = 9};
    // The five columns must stay in the order in which tableRows() fills its cells.
    body.table({{QStringLiteral("Item"), 3},
                {QStringLiteral("SKU"), 2},
                {QStringLiteral("Qty"), 1, Qt::AlignRight},
                {QStringLiteral("Unit"), 1.4, Qt::AlignRight},
                {QStringLiteral("Ext."), 1.6, Qt::AlignRight}},
               tableRows(), style);
    body.gap(12);
    body.text(QStringLiteral("Total units: %1 \u00b7 %2").arg(totalUnits()).arg(reportMoney(totalValueCents())),
              {.size = 10, .bold = true, .align = Qt::AlignRight});
    return doc;
}

PrintableDocument TransferReceiptPdf::printable() const {
    const QString fileName = fileStem(jobName, QStringLiteral("transfer")) + QStringLiteral("_receipt.pdf");
    return printableDocument(document(), QStringLiteral("Document"), fileName);
}

QCoro::Task<std::optional<QString>> TransferReceiptPdf::preview() const {
    // The document is built before the first suspension, so the open preview does not depend on
    // later changes to the fields.
    co_return co_await uiServices().printing->preview(printable());
}

}  // namespace corvane
