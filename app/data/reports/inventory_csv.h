#pragma once
// The inventory CSV: the tokenizer, the header rules and aliases, one row's record, and the
// file as written (export and template). Pure: no backend, no files.

#include "shared/models/folder.h"
#include "shared/models/item.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace corvane {

// A file the import cannot read at all; the text is what the user is told.
class CsvFormatError : public std::runtime_error {
public:
    explicit CsvFormatError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    QString message() const { return message_; }

private:
    QString message_;
};

// The columns in file order (also the header of every file written).
const QStringList& inventoryCsvColumns();

// Records of fields. CR LF and lone CR end lines like LF (also inside quotes).
QList<QStringList> parseCsv(const QString& text, QChar delimiter = QLatin1Char(','));
// The cell separator of a file: a comma, unless its header line has none and has semicolons
// or tabs between its cells instead.
QChar detectCsvDelimiter(const QString& text);
QString escapeCsvField(const QString& text);
// A text cell a spreadsheet would run as a formula (starting with =, +, -, @, TAB or CR) gets
// a leading apostrophe, as the job exports write it; the import takes it off again.
QString csvFormulaGuard(const QString& text);
// White space and U+FEFF off both ends (a byte-order mark is no part of a name).
QString csvTrim(const QString& text);

struct InventoryCsvRow {
    QString name;
    std::optional<QString> sku;
    std::optional<QString> description;
    std::optional<QString> folder;
    qint64 quantity = 0;
    qint64 minQuantity = 0;
    std::optional<double> purchasePrice;  // currency units
    std::optional<double> cost;
    std::optional<QString> source;
    QStringList tags;
    std::optional<QString> parentSku;

    // Where the row came from: the record's number in the file (the header is record 1).
    int record = 0;
    // The cells as written (trimmed), so an import can refuse what the lenient reading
    // turned into 0 ("1,200") instead of booking it.
    QString quantityText;
    QString minQuantityText;
    // Exact amounts in cents: from the items on export, from the decimal text on import;
    // none for an amount without a finite value.
    std::optional<qint64> purchasePriceCents;
    std::optional<qint64> costCents;
    // An amount written with a decimal comma ("4,50"), as written; the amount is then none.
    QString purchasePriceCommaText;
    QString costCommaText;

    // None when the name is empty. Fails (CsvFormatError) on an amount that is no number.
    static std::optional<InventoryCsvRow> fromMap(const QHash<QString, QString>& cells);
    // Column name → output text, for every column.
    QHash<QString, QString> toFields() const;
};

struct ParsedInventoryCsv {
    QList<InventoryCsvRow> rows;
    // The standard columns the header provides, directly or through an alias.
    QStringList columns;
};

namespace InventoryCsv {
QList<InventoryCsvRow> parse(const QString& text);
ParsedInventoryCsv parseWithColumns(const QString& text);
QString exportCsv(const QList<InventoryFolder>& folders, const QList<InventoryItem>& items);
QString templateCsv();
QByteArray toBytes(const QString& text);
}  // namespace InventoryCsv

// "Shop / Tools" for a folder id; stops at a missing id or a loop.
QString csvFolderPath(const QHash<QString, InventoryFolder>& foldersById, const QString& folderId);
// The whole-number reading of a quantity cell: the text before the first "." as a signed
// 64-bit number, 0 when it does not read.
qint64 csvWholeNumber(const QString& trimmed);
// Cents from an amount cell's decimal text ("1234.505" → 123451, halves away from zero);
// none for NaN, infinities and amounts beyond 64-bit cents.
std::optional<qint64> csvAmountCents(const QString& cleanedText);
// "12.50" from 1250 cents, "-0.07" from -7: integer arithmetic only.
QString csvAmountText(qint64 cents);

}  // namespace corvane
