#pragma once
// Test support of the data layer: JSON rows of the records (the scripted transport is in the
// shared test support).

#include "scripted_transport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QUrlQuery>

#include <QCoro/QCoroSignal>

#include <functional>
#include <memory>

namespace corvane::test {

inline QJsonObject itemRow(const QString& id, const QString& name, int quantity = 5, int minQuantity = 0,
                           const QString& parent = {}) {
    return QJsonObject{{"id", id},
                       {"organization_id", "org-1"},
                       {"name", name},
                       {"quantity", quantity},
                       {"min_quantity", minQuantity},
                       {"parent_item_id", parent.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(parent)}};
}

inline QJsonArray itemPage(int count, const QString& prefix, int start = 0) {
    QJsonArray rows;
    for (int i = 0; i < count; ++i)
        rows.append(itemRow(QStringLiteral("%1-%2").arg(prefix).arg(start + i), QStringLiteral("%1 %2").arg(prefix).arg(start + i)));
    return rows;
}

}  // namespace corvane::test
