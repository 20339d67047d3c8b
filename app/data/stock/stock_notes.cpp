#include "data/stock/stock_notes.h"

namespace corvane {

namespace {
struct NoteCode {
    const char* code;
    const char* label;
};
// Every code written to quantity_events.note: the item forms (opening balance), the CSV
// import, the stock count, and undo.
constexpr NoteCode kCodes[] = {
    {"opening_balance", "Opening balance"},
    {"csv_import_opening", "Opening balance (CSV import)"},
    {"csv_import", "CSV import"},
    {"count", "Stock count"},
    {"undo", "Undo"},
};
}  // namespace

QString stockNoteLabel(const QString& note) {
    for (const NoteCode& c : kCodes)
        if (note == QLatin1String(c.code))
            return QString::fromLatin1(c.label);
    return note;
}

bool isStockNoteCode(const QString& note) {
    for (const NoteCode& c : kCodes)
        if (note == QLatin1String(c.code))
            return true;
    return false;
}

}  // namespace corvane
