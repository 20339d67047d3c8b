/*
 * Turns a list of quantity changes into CSV text and names the file it belongs in. The events are
 * written in the order given, below a header row that comes out even when the list is empty. Text
 * fields go through the guard and quoting shared with the inventory CSV.
 */
#include "data/reports/history_csv.h"

#include "data/reports/inventory_csv.h"
#include "data/stock/stock_notes.h"

#include <QTimeZone>

namespace corvane {

const QStringList& historyCsvColumns() {
    // Nothing ties a heading to its cell except position, so the order here must match the order
    // in which historyCsv appends cells.
    static const QStringList columns{QStringLiteral("date"),     QStringLiteral("item"),
                                     QStringLiteral("sku"),      QStringLiteral("person"),
                                     QStringLiteral("change"),   QStringLiteral("quantity_before"),
                                     QStringLiteral("quantity_after"), QStringLiteral("note"),
                                     QStringLiteral("note_as_stored")};
    return columns;
}

namespace {
QString textCell(const QString& text) {
    // The guard runs first: it looks at the first character, which quoting would hide behind a
    // quotation mark.
    return escapeCsvField(csvFormulaGuard(text));
}
}  // namespace

QString historyCsv(const QList<QuantityEvent>& events, const QTimeZone& zone) {
    QString out = historyCsvColumns().join(QLatin1Char(',')) + QStringLiteral("\r\n");
    for (const QuantityEvent& e : events) {
        QStringList cells;
        cells << e.createdAt().toTimeZone(zone).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        cells << textCell(e.itemName());
        cells << textCell(e.itemSku());
        cells << textCell(e.userDisplayName());
        // A plain signed number, so a spreadsheet sums it.
        cells << QString::number(e.delta());
        cells << QString::number(e.quantityBefore());
        cells << QString::number(e.quantityAfter());
        cells << textCell(stockNoteLabel(e.note()));
        cells << textCell(e.note());
        out += cells.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return out;
}

QString historyCsvFileName(const QDate& day) {
    return QStringLiteral("stock-history-") + day.toString(Qt::ISODate) + QStringLiteral(".csv");
}

}  // namespace corvane
