#pragma once
// The inventory's files and printouts, started from the home screen's menu: CSV import
// (checked first, then applied in one backend call or not at all), CSV export and template,
// and the inventory and low-stock PDFs. Each action catches its own failures and shows them
// as notices; the progress overlay is up from the start of the work to its end, whatever
// the outcome.

#include "core/services/printing.h"
#include "data/reports/inventory_csv.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace corvane {

namespace state {
class Container;
}

// Files above either limit are refused before they are read or parsed.
inline constexpr qint64 maxImportBytes = 20 * 1024 * 1024;
inline constexpr int maxImportRows = 50000;

// What one import did (or, for a preview, would do).
struct ImportSummary {
    int created = 0;
    int updated = 0;    // matched rows that change a field or the stock
    int unchanged = 0;  // matched rows that change nothing
    int adjusted = 0;   // quantity changes booked, openings included
    int openings = 0;
    int foldersCreated = 0;
    int skipped = 0;
    QStringList issues;
    QVariantList refused;   // {record, name, reason}
    QVariantList restocks;  // {record, name, before, after}
    QStringList newFolders;
    QStringList notes;
    QVariantList changes;  // {record, name, fields: [{field, before, after}]}
    QVariantList creates;  // {record, name, sku, folder, parent}
    bool replayed = false;
    static ImportSummary fromJson(const QJsonObject& json);
    // Anything would be written.
    bool writesAnything() const;
};

// The bytes as text; malformed UTF-8 is refused (a Windows-1252 file would otherwise import
// with replacement characters in its names).
QString decodeCsvBytes(const QByteArray& bytes);

// The reason a row is refused before it is sent (a quantity that is no whole number, an
// amount without a value), or empty.
QString importRefusal(const InventoryCsvRow& row, const QStringList& columns);
// The rows as the import procedure takes them.
QJsonArray importRowsJson(const ParsedInventoryCsv& parsed);

QString importConfirmText(int rowCount, const QString& inventoryName);
// One line per matched item that changes ("Record 3 · Plug: name “Plug” → “Wall plug”;
// price $1.00 → $1.20") and per item to be created.
QStringList importChangeLines(const QVariantList& changes);
QStringList importCreateLines(const QVariantList& creates);
QString importSummaryText(const ImportSummary& summary);
// "Main_Workshop_export.csv"; "inventory_export.csv" without a name.
QString exportFileName(const QString& inventoryName);

// The import procedure: a dry run writes nothing; a real run with a request id seen before
// returns that run's summary.
QCoro::Task<ImportSummary> importInventoryRows(QString organizationId, QJsonArray rows, QStringList columns,
                                               QString requestId, bool dryRun);

using Clock = std::function<QDateTime()>;

QCoro::Task<> importInventoryCsv(state::Container* container);
QCoro::Task<> exportInventoryCsv(state::Container* container, bool templateOnly);
// The PDFs open in the print preview, or (Save) go straight to a file.
// folderId/folderName as the home screen's scope gives them.
QCoro::Task<> exportInventoryPdf(state::Container* container, std::optional<QString> folderId,
                                 std::optional<QString> folderName, Clock clock,
                                 PdfOutput output = PdfOutput::Preview);
QCoro::Task<> exportLowStockPdf(state::Container* container, Clock clock, PdfOutput output = PdfOutput::Preview);
// "Main_Workshop_inventory.pdf", "Main_Workshop_Bins_inventory.pdf" for a folder's report,
// "Main_Workshop_low_stock.pdf".
QString inventoryPdfName(const QString& inventoryName, const std::optional<QString>& scopeName);
QString lowStockPdfName(const QString& inventoryName);

}  // namespace corvane
