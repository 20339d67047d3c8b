#pragma once
// Notes the application and the backend write themselves are short codes ("csv_import");
// people read a label instead. Any other note is shown as it was typed.

#include <QString>

namespace corvane {

// "Opening balance" for "opening_balance"; the note itself when it is no known code.
QString stockNoteLabel(const QString& note);
// True when the note is one of the codes above.
bool isStockNoteCode(const QString& note);

}  // namespace corvane
