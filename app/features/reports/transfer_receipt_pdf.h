#pragma once
// The printable form of one transfer receipt: who moved what where, a table of the lines
// (continuing across pages) and the totals.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <optional>

namespace corvane {

namespace pdf {
class PdfDocument;
}
struct PrintableDocument;

// "Mar 5, 2026 3:07 PM", in local time.
QString receiptDateText(const QDateTime& moment);

struct TransferReceiptPdf {
    QString jobName;
    QString sourceName;
    QString targetName;
    QDateTime createdAt;
    QString byName;
    QList<QVariantMap> lines;  // "name", "sku", "quantity", "price_cents"

    // Sum of the lines' quantities (absent counts 0).
    qint64 totalUnits() const;
    // Sum of quantity × price over the lines that have a price, in cents.
    qint64 totalValueCents() const;
    // The rows of the table: item, SKU, quantity, unit price and extension ("—" without a price).
    QList<QStringList> tableRows() const;

    pdf::PdfDocument document() const;
    QByteArray build() const;
    // As printed and saved: "Document", suggested as "{job name}_receipt.pdf".
    PrintableDocument printable() const;
    // Builds the document and hands it to the print and preview service; the path saved from
    // the preview, or nothing.
    QCoro::Task<std::optional<QString>> preview() const;
};

}  // namespace corvane
