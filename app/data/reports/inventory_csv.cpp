/*
 * Reads and writes the inventory CSV as text in memory. On the way in, parseWithColumns picks a
 * delimiter, splits the text into records, keys each record's cells by lower-cased header, fills
 * gaps from aliases and lets InventoryCsvRow::fromMap build a typed row. On the way out, exportCsv
 * and templateCsv build rows, and renderRows passes them through toFields, guards text against
 * formulas and quotes what needs it. The directions are tied together: textCell takes off the
 * apostrophe that csvFormulaGuard adds, and amounts are carried as cents beside the double to keep
 * them exact.
 */
#include "data/reports/inventory_csv.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace corvane {

namespace {

// These names serve as header text and as hash keys. They must stay lower case, because the parser
// lower-cases the header before looking them up.
const QString kName = QStringLiteral("name");
const QString kSku = QStringLiteral("sku");
const QString kDescription = QStringLiteral("description");
const QString kFolder = QStringLiteral("folder");
const QString kQuantity = QStringLiteral("quantity");
const QString kMinQuantity = QStringLiteral("min_quantity");
const QString kPurchasePrice = QStringLiteral("purchase_price");
const QString kCost = QStringLiteral("cost");
const QString kSource = QStringLiteral("source");
const QString kTags = QStringLiteral("tags");
const QString kParentSku = QStringLiteral("parent_sku");

bool isTrimmable(QChar c) {
    // U+FEFF is not white space to QChar::isSpace, so it is tested separately. Left in place, it
    // would stick to the first heading and "name" would not be found.
    return c.isSpace() || c.unicode() == 0xFEFF;
}

// Text cells as the export wrote them: a cell the export guarded against being run as a
// formula ("'=SUM(…)") reads back as the text itself.
QString textCell(const QHash<QString, QString>& cells, const QString& key) {
    // Trimming comes first, so that the apostrophe is looked for at the real start of the text.
    QString v = csvTrim(cells.value(key));
    if (v.size() >= 2 && v.at(0) == QLatin1Char('\'')) {
        switch (v.at(1).unicode()) {
        case '=':
        case '+':
        case '-':
        case '@':
        case '\t':
        case '\r':
        case '\n':  // a CR reads as LF
            // The apostrophe goes only when a formula character follows: "'=A1" becomes "=A1",
            // while "'90s radio" keeps its own. The second trim removes a tab or line break the
            // apostrophe was shielding.
            v = csvTrim(v.mid(1));
            break;
        default:
            break;
        }
    }
    return v;
}

std::optional<QString> emptyToNull(const QHash<QString, QString>& cells, const QString& key) {
    const QString v = textCell(cells, key);
    // A missing column and a blank cell end up the same here, since the lookup of a missing key
    // gives an empty string.
    if (v.isEmpty())
        return std::nullopt;
    return v;
}

// A decimal amount in ordinary notation, or one of the words the reading accepts.
const QRegularExpression& decimalPattern() {
    // Group 1 is the mantissa without its sign and group 2 the exponent with its "e";
    // csvAmountCents relies on both. "5." and ".5" match, a lone "." does not.
    static const QRegularExpression re(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
    return re;
}
const QRegularExpression& wordPattern() {
    // Case matters: "nan" or "inf" does not match, goes on to the decimal pattern and is rejected
    // there.
    static const QRegularExpression re(QStringLiteral(R"(^([+-]?)(NaN|Infinity)$)"));
    return re;
}

// The double may be NaN or infinite. The cents are set only when the decimal text yields an amount
// that fits in 64 bits.
struct Amount {
    double value = 0;
    std::optional<qint64> cents;
};

// Commas that group thousands: "1,234", "$12,345.50". Any other comma is a decimal comma.
bool groupsThousands(const QString& text) {
    // One to three digits, then groups of exactly three: "1,234,567.8" matches, "1,23" and
    // "1234,567" do not.
    static const QRegularExpression re(QStringLiteral(R"(^[+-]?\d{1,3}(,\d{3})+(\.\d*)?([eE][+-]?\d+)?$)"));
    return re.match(text).hasMatch();
}

// Throws CsvFormatError when the cell holds no number. A decimal comma ("4,50") reads as no
// amount and is kept in `commaText`, for the import to refuse the row: read as grouping it
// would be a hundred times the price.
std::optional<Amount> readAmount(const QHash<QString, QString>& cells, const QString& column, QString& commaText) {
    // Kept as written, currency sign included, because this is the text handed on in commaText.
    const QString written = csvTrim(cells.value(column));
    QString text = written;
    text.remove(QLatin1Char('$'));
    // Trimmed again because "$ 12" leaves a leading space once the sign is gone, and the patterns
    // below are anchored at both ends.
    text = csvTrim(text);
    if (text.contains(QLatin1Char(','))) {
        if (!groupsThousands(text)) {
            // Digits, dots and commas alone, so "4,50" and "1.234,50" are handed back as comma
            // amounts. Something like "abc,1" is not caught here and fails the decimal pattern
            // below.
            static const QRegularExpression commaNumber(QStringLiteral(R"(^[+-]?[\d.,]*\d[\d.,]*$)"));
            if (commaNumber.match(text).hasMatch()) {
                commaText = written;
                return std::nullopt;
            }
        }
        text.remove(QLatin1Char(','));
    }
    // A blank cell, or one holding just "$", is no amount rather than an error.
    if (text.isEmpty())
        return std::nullopt;
    Amount amount;
    if (const auto word = wordPattern().match(text); word.hasMatch()) {
        const bool negative = word.captured(1) == QLatin1String("-");
        if (word.captured(2) == QLatin1String("NaN"))
            amount.value = std::numeric_limits<double>::quiet_NaN();
        else
            amount.value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return amount;
    }
    if (!decimalPattern().match(text).hasMatch())
        throw CsvFormatError(QStringLiteral("Invalid amount “%1” in column %2").arg(text, column));
    const QByteArray latin = text.toLatin1();
    amount.value = std::strtod(latin.constData(), nullptr);  // overflow reads as infinity
    // The cents come from the text, not from the double. For "1.005" the double times 100 falls
    // just under 100.5 and would round to 100, while the digits give 101.
    amount.cents = csvAmountCents(text);
    return amount;
}

}  // namespace

const QStringList& inventoryCsvColumns() {
    // The order here is the column order of written files: renderRows walks this list for the
    // header and again for each row, so the two cannot drift apart.
    static const QStringList columns{kName,          kSku,  kDescription, kFolder, kQuantity, kMinQuantity,
                                     kPurchasePrice, kCost, kSource,      kTags,   kParentSku};
    return columns;
}

QString csvTrim(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    // On text that is all white space this loop runs up to the end, the next one does nothing, and
    // the result is empty.
    while (begin < end && isTrimmable(text.at(begin)))
        ++begin;
    while (end > begin && isTrimmable(text.at(end - 1)))
        --end;
    if (begin == 0 && end == text.size())
        return text;
    return text.mid(begin, end - begin);
}

QChar detectCsvDelimiter(const QString& text) {
    qsizetype commas = 0, semicolons = 0, tabs = 0;
    bool inQuotes = false;
    for (const QChar c : text) {
        // A doubled quote flips the flag twice and so leaves it unchanged. Separators inside
        // quotes do not count, and a line break inside quotes does not end the header line.
        if (c == QLatin1Char('"'))
            inQuotes = !inQuotes;
        else if (inQuotes)
            continue;
        else if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            break;
        else if (c == QLatin1Char(','))
            ++commas;
        else if (c == QLatin1Char(';'))
            ++semicolons;
        else if (c == QLatin1Char('\t'))
            ++tabs;
    }
    // One comma outside quotes settles it, however many semicolons there are. A header with no
    // separator at all, such as a single "name" column, also reads as comma. Semicolons win a tie
    // with tabs.
    if (commas > 0 || (semicolons == 0 && tabs == 0))
        return QLatin1Char(',');
    return semicolons >= tabs ? QLatin1Char(';') : QLatin1Char('\t');
}

QList<QStringList> parseCsv(const QString& input, QChar delimiter) {
    QString text = input;
    // The pairs must be replaced before lone CRs; the other way round, each CR LF would become two
    // line ends and add a blank record.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));

    QList<QStringList> records;
    QStringList record;
    QString field;
    bool inQuotes = false;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (inQuotes) {
            if (c == QLatin1Char('"')) {
                // Inside quotes a doubled quote stands for one quote, and the extra step skips its
                // second half: "5"" pipe" in quotes reads as 5" pipe.
                if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                    field.append(QLatin1Char('"'));
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                field.append(c);
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            inQuotes = true;  // also mid-field: what the field holds stays
        } else if (c == delimiter) {
            record.append(field);
            field.clear();
        } else if (c == QLatin1Char('\n')) {
            // A blank line still makes a record, holding one empty field. It is not dropped here,
            // so record numbers keep counting it.
            record.append(field);
            field.clear();
            records.append(record);
            record.clear();
        } else {
            field.append(c);
        }
    }
    // Picks up a last line that has no line end. Text that ends with a line end leaves both empty
    // and adds no record. After a quote that is never closed, the rest of the text arrives here as
    // one field.
    if (!field.isEmpty() || !record.isEmpty()) {
        record.append(field);
        records.append(record);
    }
    return records;
}

QString escapeCsvField(const QString& text) {
    // Semicolons and tabs need no quoting because the files written with this function separate
    // cells by commas. The text 5", black has both a quote and a comma and becomes "5"", black".
    const bool quote = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
                       text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
    if (!quote)
        return text;
    QString doubled = text;
    doubled.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return QLatin1Char('"') + doubled + QLatin1Char('"');
}

QString csvFormulaGuard(const QString& text) {
    if (text.isEmpty())
        return text;
    // Only the first character is examined, so this has to run before escapeCsvField adds its
    // opening quote.
    switch (text.at(0).unicode()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
        return QLatin1Char('\'') + text;
    default:
        return text;
    }
}

qint64 csvWholeNumber(const QString& trimmed) {
    const qsizetype dot = trimmed.indexOf(QLatin1Char('.'));
    // The fraction is cut off, not rounded: "12.9" gives 12 and "-3.7" gives -3. For ".5" the head
    // is empty and the result 0.
    const QString head = dot < 0 ? trimmed : trimmed.left(dot);
    static const QRegularExpression re(QStringLiteral(R"(^[+-]?\d+$)"));
    if (!re.match(head).hasMatch())
        return 0;
    bool ok = false;
    const qint64 v = head.toLongLong(&ok);
    return ok ? v : 0;
}

std::optional<qint64> csvAmountCents(const QString& text) {
    // Works on the decimal digits, never through a double. For "1234.505" the digits are 1234505
    // and the point is 4 + 0 + 2 = 6, so six digits make 123450 and the seventh, a 5, rounds it up
    // to 123451.
    const auto m = decimalPattern().match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // The sign is set aside until the end, so rounding acts on the magnitude: "-0.005" becomes -1,
    // not 0.
    const bool negative = text.startsWith(QLatin1Char('-'));
    const QString mantissa = m.captured(1);
    const qsizetype dot = mantissa.indexOf(QLatin1Char('.'));
    const QString intPart = dot < 0 ? mantissa : mantissa.left(dot);
    const QString fracPart = dot < 0 ? QString() : mantissa.mid(dot + 1);
    qint64 exponent = 0;
    if (!m.captured(2).isEmpty()) {
        bool ok = false;
        // Skips the "e" and reads the signed exponent. One too large for 64 bits gives no amount.
        exponent = m.captured(2).mid(1).toLongLong(&ok);
        if (!ok)
            return std::nullopt;
    }
    const QString digits = intPart + fracPart;
    // Value = digits × 10^(point − digits.size()); cents move the point two places right.
    const qint64 point = qint64(intPart.size()) + exponent + 2;
    // The total is at most the 64-bit limit before each step, so multiplying by ten and adding a
    // digit always fits in 128 bits and the check afterwards is reliable.
    unsigned __int128 whole = 0;
    const unsigned __int128 limit = static_cast<unsigned __int128>(std::numeric_limits<qint64>::max());
    int roundDigit = 0;
    for (qint64 i = 0; i < qint64(digits.size()); ++i) {
        const int d = digits.at(i).digitValue();
        if (i < point) {
            whole = whole * 10 + d;
            if (whole > limit)
                return std::nullopt;
        } else if (i == point) {
            // Only the first digit beyond the cents decides: "0.0049" has a 4 there and gives 0.
            // With a point below zero, as in "5e-4", no digit gets here and the result is 0.
            roundDigit = d;
        }
    }
    // Appends the zeros a positive exponent asks for: "1.5e3" has digits 15 and point 6, so four
    // zeros make 150000 cents. The test for zero keeps "0e999999999" from running through a
    // billion empty steps.
    for (qint64 i = digits.size(); i < point && whole != 0; ++i) {
        whole *= 10;
        if (whole > limit)
            return std::nullopt;
    }
    if (roundDigit >= 5)
        ++whole;  // half away from zero: the magnitude rounds up
    // Checked once more because rounding up can carry a total that was exactly at the limit past
    // it.
    if (whole > limit)
        return std::nullopt;
    const qint64 cents = static_cast<qint64>(whole);
    return negative ? -cents : cents;
}

QString csvAmountText(qint64 cents) {
    const bool negative = cents < 0;
    // Subtracting in unsigned arithmetic also gives the right magnitude for the lowest 64-bit
    // value, whose negation would overflow as a signed number.
    const quint64 magnitude = negative ? quint64(0) - quint64(cents) : quint64(cents);
    QString out;
    if (negative)
        out += QLatin1Char('-');
    out += QString::number(magnitude / 100);
    out += QLatin1Char('.');
    // The remainder is padded to two digits: -7 has magnitude 7, so the parts are "-", "0", "."
    // and "07".
    out += QStringLiteral("%1").arg(magnitude % 100, 2, 10, QLatin1Char('0'));
    return out;
}

std::optional<InventoryCsvRow> InventoryCsvRow::fromMap(const QHash<QString, QString>& cells) {
    InventoryCsvRow row;
    // The name is checked before the amounts are read, so a row without a name is skipped even if
    // its price is not a number.
    row.name = textCell(cells, kName);
    if (row.name.isEmpty())
        return std::nullopt;
    const QString tags = textCell(cells, kTags);
    if (!tags.isEmpty()) {
        static const QRegularExpression separators(QStringLiteral("[;,]"));
        // Splits at semicolons and commas alike and drops empty pieces: "cable; ,stock" gives two
        // tags.
        for (const QString& piece : tags.split(separators)) {
            const QString t = csvTrim(piece);
            if (!t.isEmpty())
                row.tags.append(t);
        }
    }
    row.sku = emptyToNull(cells, kSku);
    row.description = emptyToNull(cells, kDescription);
    row.folder = emptyToNull(cells, kFolder);
    row.source = emptyToNull(cells, kSource);
    row.parentSku = emptyToNull(cells, kParentSku);
    // Numeric cells are trimmed but not passed through textCell, since the export writes them
    // without the guard.
    row.quantityText = csvTrim(cells.value(kQuantity));
    row.minQuantityText = csvTrim(cells.value(kMinQuantity));
    row.quantity = csvWholeNumber(row.quantityText);
    row.minQuantity = csvWholeNumber(row.minQuantityText);
    if (const auto price = readAmount(cells, kPurchasePrice, row.purchasePriceCommaText)) {
        row.purchasePrice = price->value;
        row.purchasePriceCents = price->cents;
    }
    if (const auto cost = readAmount(cells, kCost, row.costCommaText)) {
        row.cost = cost->value;
        row.costCents = cost->cents;
    }
    return row;
}

QHash<QString, QString> InventoryCsvRow::toFields() const {
    const auto amount = [](const std::optional<double>& value, const std::optional<qint64>& cents) {
        // Exact cents take precedence; the double is used only when a row carries no cents.
        if (cents)
            return csvAmountText(*cents);
        if (!value)
            return QString();
        // The bound keeps the value times 100 below 9e18, inside the range of llround's 64-bit
        // result. Larger or non-finite values are written as plain numbers instead.
        if (std::isfinite(*value) && std::fabs(*value) < 9e16)
            return csvAmountText(std::llround(*value * 100.0));
        return QString::number(*value);
    };
    QHash<QString, QString> f;
    f.insert(kName, name);
    f.insert(kSku, sku.value_or(QString()));
    f.insert(kDescription, description.value_or(QString()));
    f.insert(kFolder, folder.value_or(QString()));
    f.insert(kQuantity, QString::number(quantity));
    f.insert(kMinQuantity, QString::number(minQuantity));
    f.insert(kPurchasePrice, amount(purchasePrice, purchasePriceCents));
    f.insert(kCost, amount(cost, costCents));
    f.insert(kSource, source.value_or(QString()));
    f.insert(kTags, tags.join(QStringLiteral("; ")));
    f.insert(kParentSku, parentSku.value_or(QString()));
    return f;
}

namespace InventoryCsv {

ParsedInventoryCsv parseWithColumns(const QString& text) {
    ParsedInventoryCsv parsed;
    // Spreadsheets set to a comma-decimal locale save with semicolons (or tabs) between cells.
    const QList<QStringList> records = parseCsv(text, detectCsvDelimiter(text));
    // Empty text gives an empty result without an error. The complaint about a missing "name"
    // column needs at least one record.
    if (records.isEmpty())
        return parsed;
    QStringList header;
    for (const QString& cell : records.first())
        header.append(csvTrim(cell).toLower());
    if (!header.contains(kName)) {
        throw CsvFormatError(QStringLiteral("CSV must include a \"name\" column. Expected headers: ") +
                             inventoryCsvColumns().join(QStringLiteral(", ")));
    }
    const auto has = [&](const char* column) { return header.contains(QString::fromLatin1(column)); };
    // Columns are reported under their standard names even if the file used an alias. This tells a
    // column that is absent from one whose cells are blank, which the rows alone do not show.
    for (const QString& column : inventoryCsvColumns()) {
        bool present = header.contains(column);
        if (column == kPurchasePrice)
            present = present || has("price");
        else if (column == kMinQuantity)
            present = present || has("min_stock") || has("min");
        else if (column == kSource)
            present = present || has("source_of_purchase");
        if (present)
            parsed.columns.append(column);
    }
    for (qsizetype r = 1; r < records.size(); ++r) {
        const QStringList& record = records.at(r);
        if (std::all_of(record.begin(), record.end(), [](const QString& c) { return csvTrim(c).isEmpty(); }))
            continue;
        QHash<QString, QString> cells;
        for (qsizetype i = 0; i < header.size(); ++i) {
            if (header.at(i).isEmpty())
                continue;
            // A record shorter than the header is filled with empty cells and surplus cells are
            // ignored. If a heading occurs twice, the later column wins.
            cells.insert(header.at(i), i < record.size() ? record.at(i) : QString());
        }
        // An alias counts only when the standard column is absent from the header. A blank
        // purchase_price cell is not filled from "price", and "min_stock" goes before "min".
        if (!cells.contains(kPurchasePrice))
            cells.insert(kPurchasePrice, cells.value(QStringLiteral("price")));
        if (!cells.contains(kMinQuantity)) {
            if (cells.contains(QStringLiteral("min_stock")))
                cells.insert(kMinQuantity, cells.value(QStringLiteral("min_stock")));
            else
                cells.insert(kMinQuantity, cells.value(QStringLiteral("min")));
        }
        if (!cells.contains(kSource))
            cells.insert(kSource, cells.value(QStringLiteral("source_of_purchase")));
        std::optional<InventoryCsvRow> row;
        try {
            row = InventoryCsvRow::fromMap(cells);
        } catch (const CsvFormatError& e) {
            // One unreadable amount ends the whole parse. The error is thrown again with the
            // record number so the row can be found.
            throw CsvFormatError(e.message() + QStringLiteral(" (record %1)").arg(r + 1));
        }
        if (!row)
            continue;
        // Index 0 is the header, so index 1 is record 2. Blank records count too, and a quoted
        // cell may span several lines, so this can differ from the line number in a text editor.
        row->record = int(r + 1);
        parsed.rows.append(*row);
    }
    return parsed;
}

QList<InventoryCsvRow> parse(const QString& text) {
    return parseWithColumns(text).rows;
}

namespace {
bool isTextColumn(const QString& column) {
    // Guarding the numeric columns would turn -5 into '-5, which csvWholeNumber reads as 0.
    return column != kQuantity && column != kMinQuantity && column != kPurchasePrice && column != kCost;
}

QString renderRows(const QList<InventoryCsvRow>& rows) {
    QString out;
    const QStringList& columns = inventoryCsvColumns();
    QStringList cells;
    for (const QString& c : columns)
        cells.append(escapeCsvField(c));
    out += cells.join(QLatin1Char(',')) + QLatin1Char('\n');
    for (const InventoryCsvRow& row : rows) {
        const QHash<QString, QString> fields = row.toFields();
        cells.clear();
        for (const QString& c : columns)
            cells.append(escapeCsvField(isTextColumn(c) ? csvFormulaGuard(fields.value(c)) : fields.value(c)));
        out += cells.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    return out;
}

bool byLowerName(const InventoryItem& a, const InventoryItem& b) {
    // Code units, not the locale: the same order on every machine.
    return a.name().toLower() < b.name().toLower();
}
}  // namespace

QString exportCsv(const QList<InventoryFolder>& folders, const QList<InventoryItem>& items) {
    QHash<QString, InventoryFolder> foldersById;
    for (const InventoryFolder& f : folders)
        foldersById.insert(f.id(), f);
    QHash<QString, InventoryItem> itemsById;
    QList<InventoryItem> top;
    QList<InventoryItem> variations;
    for (const InventoryItem& item : items) {
        // Every item is indexed before any row is built, because a variation needs its parent's
        // SKU wherever the parent stands in the input.
        itemsById.insert(item.id(), item);
        (item.parentItemId().isEmpty() ? top : variations).append(item);
    }
    // The sort is stable, so items whose names differ only in case keep their input order.
    std::stable_sort(top.begin(), top.end(), byLowerName);
    std::stable_sort(variations.begin(), variations.end(), byLowerName);
    QList<InventoryCsvRow> rows;
    rows.reserve(items.size());
    const auto toRow = [&](const InventoryItem& item) {
        InventoryCsvRow row;
        row.name = item.name();
        if (!item.sku().isNull())
            row.sku = item.sku();
        if (!item.description().isNull())
            row.description = item.description();
        if (!item.sourceOfPurchase().isNull())
            row.source = item.sourceOfPurchase();
        row.tags = item.tags();
        row.quantity = item.quantity();
        row.minQuantity = item.minQuantity();
        row.purchasePriceCents = item.priceCents();
        row.costCents = item.costCents();
        if (item.priceCents())
            row.purchasePrice = double(*item.priceCents()) / 100.0;
        if (item.costCents())
            row.cost = double(*item.costCents()) / 100.0;
        const QString path = csvFolderPath(foldersById, item.folderId());
        if (!path.isEmpty())
            row.folder = path;
        if (!item.parentItemId().isEmpty()) {
            // The parent SKU stays unset when the parent is not among the exported items or has no
            // SKU.
            const auto parent = itemsById.constFind(item.parentItemId());
            if (parent != itemsById.constEnd() && !parent->sku().isNull())
                row.parentSku = parent->sku();
        }
        return row;
    };
    // Top-level items are written before all variations, so a reader going down the file meets a
    // parent before the rows that refer to it.
    for (const InventoryItem& item : std::as_const(top))
        rows.append(toRow(item));
    for (const InventoryItem& item : std::as_const(variations))
        rows.append(toRow(item));
    return renderRows(rows);
}

QString templateCsv() {
    InventoryCsvRow row;
    row.name = QStringLiteral("Example cable");
    row.sku = QStringLiteral("CAB-001");
    row.description = QStringLiteral("Sample row — delete before import");
    row.folder = QStringLiteral("Electrical");
    row.quantity = 10;
    row.minQuantity = 2;
    // Both forms of an amount are set to agree; toFields writes the cents, so this comes out as
    // "4.50".
    row.purchasePrice = 4.5;
    row.purchasePriceCents = 450;
    row.cost = 2.0;
    row.costCents = 200;
    row.source = QStringLiteral("Supplier Co");
    row.tags = QStringList{QStringLiteral("cable"), QStringLiteral("stock")};
    return renderRows({row});
}

QByteArray toBytes(const QString& text) {
    return text.toUtf8();
}

}  // namespace InventoryCsv

QString csvFolderPath(const QHash<QString, InventoryFolder>& foldersById, const QString& folderId) {
    QStringList names;
    QSet<QString> visited;
    QString id = folderId;
    // Climbs from the folder to its root, putting each name in front. The visited set ends a loop:
    // if A and B are each other's parent, starting at A gives "B / A". An empty or unknown id
    // gives an empty path.
    while (!id.isEmpty() && !visited.contains(id)) {
        const auto it = foldersById.constFind(id);
        if (it == foldersById.constEnd())
            break;
        visited.insert(id);
        names.prepend(it->name());
        id = it->parentFolderId();
    }
    return names.join(QStringLiteral(" / "));
}

}  // namespace corvane
