#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <qcoro/qcorotask.h>

#include <initializer_list>
#include <optional>
#include <utility>

namespace supa {

// Parses any JSON text, top-level scalars included; nullopt when it is not JSON.
std::optional<QJsonValue> parseJson(const QByteArray &text);

// The same for answers of any size without stalling the calling thread: a large text is
// parsed on a pool thread, and the memory its document took is handed back to the system
// soon after the caller is done with it. Resumes on the calling thread.
QCoro::Task<std::optional<QJsonValue>> parseJsonAsync(QByteArray text);

// Compact JSON text of a value (scalars included).
QByteArray toJson(const QJsonValue &value);

// A JSON object whose keys keep the given order (QJsonObject sorts them).
// For bodies whose key order is part of a contract.
QByteArray orderedJsonObject(std::initializer_list<std::pair<QString, QJsonValue>> members);

} // namespace supa
