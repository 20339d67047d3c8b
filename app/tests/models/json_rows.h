#pragma once

// Rows in the shape the backend sends them: JSON text decoded the way the
// client decodes response bodies.

#include "shared/models/parse_error.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QVariantMap>
#include <QtTest>

inline QVariantMap jsonRow(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad fixture %s: %s", json.constData(), qPrintable(error.errorString()));
    return doc.toVariant().toMap();
}

// Runs `parse` and returns the key named by the ParseError, or "" when it parsed.
template <typename Parse>
QString failingField(Parse parse)
{
    try {
        parse();
    } catch (const ParseError& e) {
        if (!e.message().contains(e.field()))
            return QStringLiteral("message does not name the field: ") + e.message();
        return e.field();
    }
    return QString();
}
