/*
 * Turns loosely typed JSON values into checked C++ values. The FieldReader getters fetch a variant
 * by key, treat null and missing alike through isJsonNull, and report a wrong type through fail,
 * which throws a ParseError. The int, fallback and date getters build on optionalInt, requiredText
 * and optionalText, so type rules sit in one place. jsonTextForm and parseIsoDateTime are free
 * functions that do not throw a ParseError for bad content. A reader refers to the caller's map,
 * which must outlive it.
 */
#include "shared/models/field_reader.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace {

// Supplies the "got ..." part of type errors. It names the kind of value, not its content.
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

// Booleans and text are left to the default case, so true is never read as 1 nor "5" as 5.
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
        // A larger unsigned value would turn negative in the cast.
        if (u > qulonglong(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(u);
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        // JSON has one number type: 5.0 is the integer 5, 5.5 is not an integer.
        const double d = v.toDouble();
        // The limit is 2 to the power 53; beyond it a double can no longer hold every whole
        // number, so the value might already differ from the one written. The finite test comes
        // first to turn away NaN and infinity.
        if (!std::isfinite(d) || std::trunc(d) != d || std::abs(d) > 9007199254740992.0)
            return std::nullopt;
        return qint64(d);
    }
    default:
        return std::nullopt;
    }
}

// Takes the reader so that a failure names the record and key. As fail never returns, the cast is
// reached only by values that fit: 3000000000 throws instead of wrapping.
int toInt32(const FieldReader& r, const char* key, qint64 v)
{
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        r.fail(key, QStringLiteral("is out of range (%1)").arg(v));
    return int(v);
}

}  // namespace

// Null arrives in three forms: an invalid variant for a missing key, a nullptr variant, or a
// wrapped QJsonValue. An empty or null QString is still text, not a JSON null.
bool isJsonNull(const QVariant& value)
{
    return !value.isValid() || value.typeId() == QMetaType::Nullptr
        || (value.typeId() == QMetaType::QJsonValue && value.toJsonValue().isNull());
}

void FieldReader::fail(const char* key, const QString& problem) const
{
    throw ParseError(QString::fromLatin1(m_record), QString::fromLatin1(key), problem);
}

bool FieldReader::isAbsent(const char* key) const { return isJsonNull(value(key)); }

QString FieldReader::requiredText(const char* key) const
{
    const QVariant v = value(key);
    // Tested before the type so that an absent field is reported as missing, not as a wrong type.
    // Empty text passes.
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
    // Tests isNull, not isEmpty, so text that is present but empty is not replaced by the
    // fallback.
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

// A value of the wrong type has already thrown inside optionalInt, so an empty result here can
// only mean absent.
qint64 FieldReader::requiredInt(const char* key) const
{
    const auto i = optionalInt(key);
    if (!i)
        fail(key, QStringLiteral("is missing"));
    return *i;
}

// The fallback covers only an absent value; one of the wrong type still throws.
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

// Lenient about the text only: an unparseable date gives an invalid QDateTime, but a number or
// boolean still throws in optionalText.
QDateTime FieldReader::lenientDateTime(const char* key) const
{
    const QString text = optionalText(key);
    return text.isNull() ? QDateTime() : parseIsoDateTime(text);
}

QStringList FieldReader::textList(const char* key) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList();
    // Null, a missing key and a single plain value all give an empty list without an error.
    if (v.typeId() != QMetaType::QVariantList)
        return {};
    QStringList out;
    // Elements are converted, not checked, so a null inside the list becomes the text "null".
    for (const QVariant& element : v.toList())
        out << jsonTextForm(element);
    return out;
}

std::optional<QVariantMap> FieldReader::object(const char* key) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QVariantMap)
        return v.toMap();
    // A hash is copied into a map so that callers handle one type only.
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
        // Whole doubles keep a ".0", so 5.0 gives "5.0" while an integer variant 5 gives "5". The
        // bound keeps the cast well inside qint64.
        if (std::isfinite(d) && std::trunc(d) == d && std::abs(d) < 1e15)
            return QString::number(qint64(d)) + QStringLiteral(".0");
        // 17 significant digits are enough to read the same double back, at the price of forms
        // such as 0.10000000000000001.
        return QString::number(d, 'g', 17);
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        return QString::fromUtf8(
            QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
    default:
        // An unsigned value too large for qint64 gives none here and falls through to the
        // variant's own text.
        if (const auto i = asInteger(value))
            return QString::number(*i);
        return value.toString();
    }
}

QDateTime parseIsoDateTime(const QString& text)
{
    // Groups 1 to 3 are the date, 4 to 6 the time, 7 the fraction, 8 the whole zone, and 9 to 11
    // its sign, hours and minutes. The pattern checks only the shape; ranges are checked below. It
    // is static so that it is compiled once.
    static const QRegularExpression re(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d))"
        R"((?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)"
        R"(( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return {};
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // Refuses dates that fit the pattern but do not exist, such as 2024-02-30.
    if (!date.isValid())
        return {};
    const int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    const QTime time(hour, minute, second);
    if (!time.isValid())
        return {};
    // Fractions finer than a millisecond are rounded to the nearest one.
    qint64 extraMs = 0;
    if (const QString fraction = m.captured(7); !fraction.isEmpty()) {
        // Padding guarantees seven digits: six for microseconds and one to round them. ".9996"
        // becomes "9996000", and (999600 + 500) / 1000 gives 1000 ms. That is why the fraction is
        // added with addMSecs, which carries into the next second, and not passed to QTime.
        const QString micros = (fraction + QStringLiteral("000000")).left(7);
        extraMs = (micros.left(6).toLongLong() + (micros.at(6) >= QLatin1Char('5') ? 1 : 0) + 500) / 1000;
    }
    if (m.captured(8).isEmpty())
        return QDateTime(date, time, Qt::LocalTime).addMSecs(extraMs);
    int offsetSeconds = 0;
    // With "Z" the sign group is empty and the offset stays 0.
    if (!m.captured(9).isEmpty()) {
        const int oh = m.captured(10).toInt();
        const int om = m.captured(11).isEmpty() ? 0 : m.captured(11).toInt();
        if (oh > 23 || om > 59)
            return {};
        offsetSeconds = (oh * 3600 + om * 60) * (m.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    // The offset is subtracted to reach UTC: 09:30 at +02:00 has 7200 seconds taken off and
    // becomes 07:30 UTC.
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds).addMSecs(extraMs);
}
