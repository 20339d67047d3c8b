#pragma once

// What the item form and the variation dialog read from their text fields.

#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// Money as typed: empty gives none; otherwise the amount × 100 rounded half away from zero
// ("12.345" → 1235), computed from the decimal digits, not through a double. A leading "$" and
// thousands commas are allowed. Text that is not an amount, a decimal comma, infinity, NaN and
// amounts beyond 64-bit cents throw std::invalid_argument with a sentence for the user.
std::optional<qint64> parseMoneyCents(const QString& text);

// Digit fields take at most this many digits, so a whole number never overflows silently.
inline constexpr int maxDigitsInput = 9;
// A whole number from a digits field; `fallback` when empty or not a number.
int parseWholeNumber(const QString& text, int fallback = 0);

// Comma-separated tags, each trimmed, empty ones dropped.
QStringList parseTags(const QString& text);

}  // namespace corvane
