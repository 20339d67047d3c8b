/*
 * Turns fields of one backend JSON map into typed values, and ISO-8601 text into a QDateTime. The
 * text and integer getters look up their key, treat JSON null like a missing key, and report a bad
 * value through fail(), which throws. They build on each other: the integer getters all pass
 * through optionalInt and asInteger, and the 32-bit ones add the range check of toInt32. Date-time
 * text is first cut into pieces by splitIso; parseIsoDateTime then checks the ranges and works out
 * the moment.
 */
#include "shared/models/field_reader.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace {

// Names the kind of a value for error messages, not its content.
QString describe(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::QString:
        return QStringLiteral("text");
    case QMetaType::Bool:
        return QStringLiteral("a boolean");
    case QMetaType::Double:
    case QMetaType::Float:
        return QStringLiteral("a number with a fraction");
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return QStringLiteral("a list");
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        return QStringLiteral("an object");
    default:
        return QStringLiteral("a value of type %1").arg(QString::fromLatin1(v.typeName()));
    }
}

std::optional<qint64> asInteger(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::UShort:
    case QMetaType::UInt:
        return v.toLongLong();
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong u = v.toULongLong();
        // The unsigned range reaches past qint64, and a larger value would turn negative in the
        // cast.
        if (u > qulonglong(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(u);
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        // JSON has one number type: 5.0 is the integer 5, 5.5 is not an integer.
        const double d = v.toDouble();
        // Up to 2^53 a double holds each whole number exactly; beyond it some are skipped, so the
        // integer might not be the one sent. The checks also keep infinity and NaN from the cast,
        // where the result would be undefined.
        if (!std::isfinite(d) || std::trunc(d) != d || std::abs(d) > 9007199254740992.0)
            return std::nullopt;
        return qint64(d);
    }
    default:
        return std::nullopt;
    }
}

// fail() throws, so only a value that fits reaches the cast: 2147483647 passes, 2147483648 is
// refused.
int toInt32(const FieldReader& r, const char* key, qint64 v)
{
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        r.fail(key, QStringLiteral("is out of range (%1)").arg(v));
    return int(v);
}

}  // namespace

bool isJsonNull(const QVariant& value)
{
    // Null arrives in three forms: an invalid QVariant (which a lookup gives for a missing key), a
    // nullptr variant, or a wrapped QJsonValue.
    return !value.isValid() || value.typeId() == QMetaType::Nullptr
        || (value.typeId() == QMetaType::QJsonValue && value.toJsonValue().isNull());
}

// Never returns, and callers rely on that: requiredInt dereferences its optional right after the
// check.
void FieldReader::fail(const char* key, const QString& problem) const
{
    throw ParseError(QString::fromLatin1(m_record), QString::fromLatin1(key), problem);
}

bool FieldReader::isAbsent(const char* key) const { return isJsonNull(value(key)); }

QString FieldReader::requiredText(const char* key) const
{
    const QVariant v = value(key);
    // Only a missing or null value is refused here; empty text passes.
    if (isJsonNull(v))
        fail(key, QStringLiteral("is missing"));
    if (v.typeId() != QMetaType::QString)
        fail(key, QStringLiteral("must be text, got %1").arg(describe(v)));
    return v.toString();
}

QString FieldReader::optionalText(const char* key) const
{
    const QVariant v = value(key);
    if (isJsonNull(v))
        return {};
    if (v.typeId() != QMetaType::QString)
        fail(key, QStringLiteral("must be text or null, got %1").arg(describe(v)));
    return v.toString();
}

QString FieldReader::textOr(const char* key, const QString& fallback) const
{
    const QString text = optionalText(key);
    // Tests for null, not empty, so text that is present but empty is kept and does not give way
    // to the fallback.
    return text.isNull() ? fallback : text;
}

std::optional<qint64> FieldReader::optionalInt(const char* key) const
{
    const QVariant v = value(key);
    if (isJsonNull(v))
        return std::nullopt;
    const auto i = asInteger(v);
    if (!i)
        fail(key, QStringLiteral("must be an integer, got %1").arg(describe(v)));
    return i;
}

qint64 FieldReader::requiredInt(const char* key) const
{
    const auto i = optionalInt(key);
    if (!i)
        fail(key, QStringLiteral("is missing"));
    return *i;
}

qint64 FieldReader::intOr(const char* key, qint64 fallback) const
{
    return optionalInt(key).value_or(fallback);
}

int FieldReader::requiredInt32(const char* key) const { return toInt32(*this, key, requiredInt(key)); }

std::optional<int> FieldReader::optionalInt32(const char* key) const
{
    const auto i = optionalInt(key);
    if (!i)
        return std::nullopt;
    return toInt32(*this, key, *i);
}

int FieldReader::int32Or(const char* key, int fallback) const
{
    // The fallback is an int already, so the range check can only refuse a value from the map.
    return toInt32(*this, key, intOr(key, fallback));
}

QDateTime FieldReader::strictDateTime(const char* key) const
{
    const QString text = requiredText(key);
    const QDateTime dt = parseIsoDateTime(text);
    if (!dt.isValid())
        fail(key, QStringLiteral("is not an ISO-8601 date-time: \"%1\"").arg(text));
    return dt;
}

QDateTime FieldReader::lenientDateTime(const char* key) const
{
    // Lenient about the text only: a value that is neither text nor null still throws in
    // optionalText.
    const QString text = optionalText(key);
    return text.isNull() ? QDateTime() : parseIsoDateTime(text);
}

QStringList FieldReader::textList(const char* key) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList();
    if (v.typeId() != QMetaType::QVariantList)
        return {};
    QStringList out;
    // No element is dropped: a null in the list becomes the text "null".
    for (const QVariant& element : v.toList())
        out << jsonTextForm(element);
    return out;
}

std::optional<QVariantMap> FieldReader::object(const char* key) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QVariantMap)
        return v.toMap();
    // Copied entry by entry so that callers get a QVariantMap from either container.
    if (v.typeId() == QMetaType::QVariantHash) {
        QVariantMap map;
        const QVariantHash hash = v.toHash();
        for (auto it = hash.begin(); it != hash.end(); ++it)
            map.insert(it.key(), it.value());
        return map;
    }
    return std::nullopt;
}

QString jsonTextForm(const QVariant& value)
{
    if (isJsonNull(value))
        return QStringLiteral("null");
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // A whole double keeps a ".0" to stay distinct from an integer: 5.0 gives "5.0", while the
        // integer 5 gives "5". Other doubles get 17 significant digits, enough to read the same
        // double back.
        if (std::isfinite(d) && std::trunc(d) == d && std::abs(d) < 1e15)
            return QString::number(qint64(d)) + QStringLiteral(".0");
        return QString::number(d, 'g', 17);
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        return QString::fromUtf8(
            QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
    default:
        // An unsigned value too big for qint64 gives nothing here and falls through to toString.
        if (const auto i = asInteger(value))
            return QString::number(*i);
        return value.toString();
    }
}

namespace {

// The parts of an ISO 8601 date-time in the forms the backend and hand-written data use:
// YYYY[-]MM[-]DD, then optionally [ T]hh[[:]mm[[:]ss[(.|,)fraction]]] and a zone
// ( Z, or ±hh[[:]mm], after an optional space). Empty views for parts not given.
struct IsoParts {
    // These are views into the parsed text, so that text must outlive them.
    QStringView year, month, day, hour, minute, second, fraction, sign, offsetHour, offsetMinute;
    bool zone = false;
};

// ASCII digits only; QChar::isDigit would also accept the digits of other scripts.
bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Reads exactly two digits at `at`.
bool twoDigits(QStringView t, qsizetype& at, QStringView& out) {
    // On failure neither the position nor the output changes, so a caller can try another reading
    // from the same place.
    if (at + 2 > t.size() || !isDigit(t[at]) || !isDigit(t[at + 1]))
        return false;
    out = t.mid(at, 2);
    at += 2;
    return true;
}

// Everything after the date; the text must end where the grammar does.
bool readTimeAndZone(QStringView t, qsizetype at, IsoParts& p) {
    if (at == t.size())
        return true;
    if (t[at] != QLatin1Char(' ') && t[at] != QLatin1Char('T'))
        return false;
    ++at;
    if (!twoDigits(t, at, p.hour))
        return false;
    // Works on a copy of the position, so a colon is consumed only when two digits follow it.
    const auto colonThenTwo = [&](QStringView& out) {
        qsizetype next = at;
        if (next < t.size() && t[next] == QLatin1Char(':'))
            ++next;
        if (!twoDigits(t, next, out))
            return false;
        at = next;
        return true;
    };
    // A fraction is looked for only after seconds. In "09:30+00" the seconds fail at "+", the
    // position stays there, and reading goes on with the zone.
    if (colonThenTwo(p.minute) && colonThenTwo(p.second) && at < t.size()
        && (t[at] == QLatin1Char('.') || t[at] == QLatin1Char(','))) {
        qsizetype end = at + 1;
        while (end < t.size() && isDigit(t[end]))
            ++end;
        if (end == at + 1)
            return false;
        p.fraction = t.mid(at + 1, end - at - 1);
        at = end;
    }
    if (at == t.size())
        return true;
    qsizetype z = at;
    if (t[z] == QLatin1Char(' '))
        ++z;
    if (z < t.size() && (t[z] == QLatin1Char('z') || t[z] == QLatin1Char('Z'))) {
        p.zone = true;
        // Nothing may follow the Z. The sign stays empty, which later means an offset of zero.
        return z + 1 == t.size();
    }
    if (z >= t.size() || (t[z] != QLatin1Char('+') && t[z] != QLatin1Char('-')))
        return false;
    p.zone = true;
    p.sign = t.mid(z, 1);
    at = z + 1;
    if (!twoDigits(t, at, p.offsetHour))
        return false;
    // The result is ignored because offset minutes are optional; a stray rest such as the colon in
    // "+00:" fails the end check below.
    colonThenTwo(p.offsetMinute);
    return at == t.size();
}

std::optional<IsoParts> splitIso(QStringView t) {
    const qsizetype signLength = !t.isEmpty() && (t[0] == QLatin1Char('+') || t[0] == QLatin1Char('-')) ? 1 : 0;
    qsizetype digits = 0;
    while (signLength + digits < t.size() && isDigit(t[signLength + digits]))
        ++digits;
    // The longest year that leaves a valid rest, as a backtracking match would choose.
    for (qsizetype yearDigits = std::min<qsizetype>(digits, 6); yearDigits >= 4; --yearDigits) {
        // Fresh parts for each try, so a failed one leaves nothing behind. For "20240301" a
        // six-digit year leaves no day, a five-digit year leaves one digit for the day, and four
        // digits give 2024, 03, 01.
        IsoParts p;
        qsizetype at = signLength + yearDigits;
        p.year = t.left(at);
        if (at < t.size() && t[at] == QLatin1Char('-'))
            ++at;
        if (!twoDigits(t, at, p.month))
            continue;
        if (at < t.size() && t[at] == QLatin1Char('-'))
            ++at;
        if (!twoDigits(t, at, p.day))
            continue;
        if (readTimeAndZone(t, at, p))
            return p;
    }
    return std::nullopt;
}

}  // namespace

QDateTime parseIsoDateTime(const QString& text)
{
    // Hand-parsed: a large list holds two of these a row.
    const std::optional<IsoParts> m = splitIso(text);
    if (!m)
        return {};
    const QDate date(m->year.toInt(), m->month.toInt(), m->day.toInt());
    // splitIso checks only the shape, so month 13 or 30 February is refused here.
    if (!date.isValid())
        return {};
    // Parts not given count as zero, so a date alone means midnight.
    const int hour = m->hour.isEmpty() ? 0 : m->hour.toInt();
    const int minute = m->minute.isEmpty() ? 0 : m->minute.toInt();
    const int second = m->second.isEmpty() ? 0 : m->second.toInt();
    const QTime time(hour, minute, second);
    if (!time.isValid())
        return {};
    // Fractions finer than a millisecond are rounded to the nearest one.
    qint64 extraMs = 0;
    if (!m->fraction.isEmpty()) {
        // Padding guarantees a seventh digit, which rounds the microseconds; later digits are
        // dropped. Then "9996" becomes 999600 microseconds and (999600 + 500) / 1000 = 1000 ms.
        // That full second is why the result is added with addMSecs and not put into the QTime.
        const QString micros = (m->fraction.toString() + QStringLiteral("000000")).left(7);
        extraMs = (micros.left(6).toLongLong() + (micros.at(6) >= QLatin1Char('5') ? 1 : 0) + 500) / 1000;
    }
    if (!m->zone)
        return QDateTime(date, time, Qt::LocalTime).addMSecs(extraMs);
    int offsetSeconds = 0;
    if (!m->sign.isEmpty()) {
        const int oh = m->offsetHour.toInt();
        const int om = m->offsetMinute.isEmpty() ? 0 : m->offsetMinute.toInt();
        if (oh > 23 || om > 59)
            return {};
        // Seconds ahead of UTC: "-05:30" gives -(5 * 3600 + 30 * 60) = -19800.
        offsetSeconds = (oh * 3600 + om * 60) * (m->sign == QLatin1String("-") ? -1 : 1);
    }
    // The offset is subtracted to reach UTC: 09:30 at "+02:00" becomes 07:30. The result is in UTC
    // and does not keep the original offset.
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds).addMSecs(extraMs);
}
