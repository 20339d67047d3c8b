/*
 * Reads and writes single JSON values, scalars included, by wrapping them in a one-element array,
 * and builds objects whose members keep the given order, which QJsonObject would sort by key.
 */
#include "supa/json.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace supa {

std::optional<QJsonValue> parseJson(const QByteArray &text)
{
    // QJsonDocument in Qt 6.4 only takes objects and arrays: wrap scalars in an array.
    QByteArray wrapped;
    wrapped.reserve(text.size() + 2);
    wrapped.append('[').append(text).append(']');
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(wrapped, &err);
    // The size check rejects empty text, which wraps to [], and text like 1,2, which would
    // otherwise pass as two elements.
    if (err.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().at(0);
}

QByteArray toJson(const QJsonValue &value)
{
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Drops the two brackets again: [5] becomes 5.
    return wrapped.mid(1, wrapped.size() - 2);
}

QByteArray orderedJsonObject(std::initializer_list<std::pair<QString, QJsonValue>> members)
{
    QByteArray out = "{";
    bool first = true;
    for (const auto &[key, value] : members) {
        if (!first)
            out.append(',');
        first = false;
        // The key goes through toJson as well, which adds its quotes and escapes.
        out.append(toJson(QJsonValue(key))).append(':').append(toJson(value));
    }
    out.append('}');
    return out;
}

} // namespace supa
