#pragma once
// The stock history as a CSV file: one line per change, the note's label beside the note as
// stored. Pure: no backend, no files.

#include "shared/models/quantity_event.h"

#include <QDate>
#include <QList>
#include <QTimeZone>
#include <QString>
#include <QStringList>

namespace corvane {

const QStringList& historyCsvColumns();
// Times in `zone`'s local time ("2027-01-02 14:05:09"); text cells a spreadsheet would run as
// formulas are neutralised.
QString historyCsv(const QList<QuantityEvent>& events, const QTimeZone& zone);
// "stock-history-2027-01-02.csv"
QString historyCsvFileName(const QDate& day);

}  // namespace corvane
