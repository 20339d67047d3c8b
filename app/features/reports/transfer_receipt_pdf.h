#pragma once
// The printable form of one transfer receipt: who moved what where, a table of the lines
// (continuing across pages) and the totals.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <QCoro/QCoroTask>

namespace corvane {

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

    QByteArray build() const;
    // Builds the document and hands it to the print and preview service as "Document".
    QCoro::Task<> preview() const;
};

}  // namespace corvane
