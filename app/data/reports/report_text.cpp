/*
 * Turns amounts in cents and points in time into text for reports, exports and pages. The money
 * functions split an amount into whole units and cents with integer arithmetic. The time functions
 * convert to local time and format in US English, whatever the system's language.
 */
#include "data/reports/report_text.h"

#include <QLocale>

namespace corvane {

QString csvMoney(__int128 cents) {
    const bool negative = cents < 0;
    // Adding 1 before the negation keeps the smallest 128-bit value from overflowing, since its
    // positive twin does not fit the signed type. -250 becomes 249, then 250, and prints as
    // "-2.50".
    unsigned __int128 magnitude = negative ? static_cast<unsigned __int128>(-(cents + 1)) + 1
                                           : static_cast<unsigned __int128>(cents);
    const unsigned frac = unsigned(magnitude % 100);
    unsigned __int128 whole = magnitude / 100;
    QString digits;
    // Runs at least once, so 5 cents get their leading zero: "0.05".
    do {
        digits.prepend(QChar(u'0' + int(whole % 10)));
        whole /= 10;
    } while (whole > 0);
    return (negative ? QStringLiteral("-") : QString()) + digits + QLatin1Char('.') + QChar(u'0' + int(frac / 10)) +
           QChar(u'0' + int(frac % 10));
}

QString reportMoney(__int128 cents) {
    const bool negative = cents < 0;
    unsigned __int128 magnitude = negative ? static_cast<unsigned __int128>(-(cents + 1)) + 1
                                           : static_cast<unsigned __int128>(cents);
    const unsigned frac = unsigned(magnitude % 100);
    unsigned __int128 whole = magnitude / 100;
    QString digits;
    int n = 0;
    do {
        // n counts the digits already written, from the right: for 1234 the comma goes in after 4,
        // 3 and 2, giving "1,234".
        if (n > 0 && n % 3 == 0)
            digits.prepend(QLatin1Char(','));
        digits.prepend(QChar(u'0' + int(whole % 10)));
        whole /= 10;
        ++n;
    } while (whole > 0);
    QString out = negative ? QStringLiteral("-$") : QStringLiteral("$");
    out += digits;
    out += QLatin1Char('.');
    out += QChar(u'0' + int(frac / 10));
    out += QChar(u'0' + int(frac % 10));
    return out;
}

QString reportMoment(const QDateTime& moment) {
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QDateTime local = moment.toLocalTime();
    const QTime t = local.time();
    // Hours 0 and 12 both leave 0 and are shown as 12: 00:05 is 12:05 AM, 13:05 is 1:05 PM.
    int hour = t.hour() % 12;
    if (hour == 0)
        hour = 12;
    return us.toString(local.date(), QStringLiteral("MMM d, yyyy")) + QLatin1Char(' ') + QString::number(hour) +
           QLatin1Char(':') + QStringLiteral("%1").arg(t.minute(), 2, 10, QLatin1Char('0')) + QChar(0x202F) +
           (t.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

QString mediumDateTime(const QDateTime& moment) {
    if (!moment.isValid())
        return {};
    static const QLocale us(QLocale::English, QLocale::UnitedStates);
    return us.toString(moment.toLocalTime(), QStringLiteral("MMM d, yyyy h:mm AP"));
}

}  // namespace corvane
