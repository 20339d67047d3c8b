#pragma once
// Texts shared by the printed reports: grouped money from cents and the "Generated" moment.

#include <QDateTime>
#include <QString>

namespace corvane {

// "$1,234.50", "-$2.50": cents in, no floating point on the way (sums of extended values
// can exceed 64 bits, hence the wide type).
// Cents as "19.99", "0.05", "-1.50" for a CSV cell: no grouping, no currency sign, two
// decimals, integer arithmetic (any 128-bit total).
QString csvMoney(__int128 cents);
QString reportMoney(__int128 cents);
// "Dec 15, 2026 4:05 PM" with a narrow no-break space before AM/PM, in local time.
QString reportMoment(const QDateTime& moment);
// "Dec 15, 2026 4:05 PM" in local time, as pages and exports show a moment (QLocale has no
// medium format, so the pattern spells it out); empty for an invalid moment.
QString mediumDateTime(const QDateTime& moment);

}  // namespace corvane
