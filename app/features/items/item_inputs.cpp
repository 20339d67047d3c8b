/*
 * Turns the text of form fields into values. Money goes through stages in a fixed order: the "$"
 * is stripped, then grouping commas, then plain digits are handled as integers, and what is left,
 * such as "1e3", is tried as a double. Bad money throws a message for the user, while a bad whole
 * number quietly becomes the fallback.
 */
#include "features/items/item_inputs.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace corvane {

namespace {

constexpr qint64 maxCents = std::numeric_limits<qint64>::max();

[[noreturn]] void tooLarge() {
    throw std::invalid_argument("That amount is too large.");
}

}  // namespace

std::optional<qint64> parseMoneyCents(const QString& text) {
    QString t = text.trimmed();
    // A "$" as people write it ("$5", "-$5", "$ 5") and thousands commas ("1,000.50") read as
    // meant; a decimal comma ("4,50") would read as 450 and is refused instead.
    static const QRegularExpression dollar(QStringLiteral("^([+-]?)\\s*\\$\\s*"));
    t.replace(dollar, QStringLiteral("\\1"));
    if (t.contains(QLatin1Char(','))) {
        static const QRegularExpression grouped(QStringLiteral("^[+-]?\\d{1,3}(,\\d{3})+(\\.\\d*)?$"));
        if (!grouped.match(t).hasMatch())
            throw std::invalid_argument("Use a point for cents, like 4.50.");
        t.remove(QLatin1Char(','));
    }
    if (t.isEmpty())
        return std::nullopt;
    static const QRegularExpression plain(QStringLiteral("^([+-]?)(\\d*)(?:\\.(\\d*))?$"));
    const QRegularExpressionMatch m = plain.match(t);
    if (m.hasMatch() && !(m.captured(2).isEmpty() && m.captured(3).isEmpty())) {
        const bool negative = m.captured(1) == QLatin1String("-");
        QString whole = m.captured(2);
        while (whole.size() > 1 && whole.startsWith(QLatin1Char('0')))
            whole.remove(0, 1);
        // The padding guarantees three digits, so left(2) and at(2) have something to read: "12.5"
        // gives "5000", which is 50 cents and a third digit of 0.
        const QString fraction = m.captured(3) + QStringLiteral("000");
        if (whole.size() > 17)
            tooLarge();
        qint64 cents = whole.toLongLong() * 100 + fraction.left(2).toLongLong();
        // Half away from zero on the third decimal.
        if (fraction.at(2) >= QLatin1Char('5'))
            ++cents;
        if (cents < 0 || cents > maxCents)
            tooLarge();
        // The sign is applied after rounding, so "-0.005" comes out as -1.
        return negative ? -cents : cents;
    }
    bool ok = false;
    const double value = t.toDouble(&ok);
    if (!ok) {
        // Words a number parser reads as a number without a finite value.
        static const QRegularExpression words(QStringLiteral("^[+-]?(infinity|inf|nan)$"),
                                              QRegularExpression::CaseInsensitiveOption);
        if (words.match(t).hasMatch())
            throw std::invalid_argument("Enter an amount, not infinity or NaN.");
        // Dropping what was typed would store no price without a word.
        throw std::invalid_argument("Enter an amount, like 12.50.");
    }
    if (!std::isfinite(value))
        throw std::invalid_argument("Enter an amount, not infinity or NaN.");
    const double cents = std::round(value * 100.0);
    // The bound sits just below 2^63 (about 9.22e18), because casting a larger double to qint64 is
    // undefined. It also catches a product that overflowed to infinity, as with "1e307".
    if (std::fabs(cents) >= 9.2e18)
        tooLarge();
    return static_cast<qint64>(cents);
}

int parseWholeNumber(const QString& text, int fallback) {
    const QString t = text.trimmed();
    // The extra character leaves room for a sign. Ten bare digits pass as well, and toInt refuses
    // those that do not fit: "3000000000" gives the fallback.
    if (t.isEmpty() || t.size() > maxDigitsInput + 1)
        return fallback;
    bool ok = false;
    const int value = t.toInt(&ok);
    return ok ? value : fallback;
}

// Order and repeats are kept: "a, ,b,a" gives a, b, a.
QStringList parseTags(const QString& text) {
    QStringList tags;
    for (const QString& part : text.split(QLatin1Char(','))) {
        const QString tag = part.trimmed();
        if (!tag.isEmpty())
            tags << tag;
    }
    return tags;
}

}  // namespace corvane
