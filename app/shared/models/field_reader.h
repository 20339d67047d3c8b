#pragma once

// Reading the fields of one backend JSON map (as QVariantMap) by the shared
// parse rules of every record:
// - required text: present and text, else ParseError naming the key;
// - optional text: absent or null gives a null QString; any other non-text fails;
// - integers: JSON integers (an integral number written with a fraction such as
//   5.0 counts); text, booleans or fractions fail; null counts as absent;
// - date-times: ISO-8601 text; strict ones fail on unparseable text, lenient
//   ones give an invalid QDateTime.

#include "shared/models/parse_error.h"

#include <QDateTime>
#include <QStringList>
#include <QVariantMap>

#include <optional>

class FieldReader {
public:
    FieldReader(const QVariantMap& map, const char* record) : m_map(map), m_record(record) {}

    bool isAbsent(const char* key) const;  // missing or JSON null
    QVariant value(const char* key) const { return m_map.value(QLatin1String(key)); }

    QString requiredText(const char* key) const;
    QString optionalText(const char* key) const;
    QString textOr(const char* key, const QString& fallback) const;

    qint64 requiredInt(const char* key) const;
    std::optional<qint64> optionalInt(const char* key) const;
    qint64 intOr(const char* key, qint64 fallback) const;
    // The same, for counts and quantities that must fit an int.
    int requiredInt32(const char* key) const;
    std::optional<int> optionalInt32(const char* key) const;
    int int32Or(const char* key, int fallback) const;

    QDateTime strictDateTime(const char* key) const;   // required
    QDateTime lenientDateTime(const char* key) const;  // invalid when absent or unparseable

    // A JSON list becomes the text form of each element; anything else an empty list.
    QStringList textList(const char* key) const;

    // The value as a JSON object, or nothing when it is absent or not an object.
    std::optional<QVariantMap> object(const char* key) const;

    [[noreturn]] void fail(const char* key, const QString& problem) const;

private:
    const QVariantMap& m_map;
    const char* m_record;
};

// ISO-8601 date-time text as the backend writes it ("2024-03-01T09:30:00.123456+00:00"),
// also with a space instead of "T", a short offset ("+00"), "Z", any number of
// fraction digits or only a date. Without an offset the time is local. An invalid
// QDateTime when the text is not such a date-time.
QDateTime parseIsoDateTime(const QString& text);

// True for a JSON null or a missing value.
bool isJsonNull(const QVariant& value);

// The text form of one JSON value (lists and objects as compact JSON).
QString jsonTextForm(const QVariant& value);
