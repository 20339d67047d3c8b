#pragma once
// What the application benches share: a fresh user with an inventory, and the median.

#include "data/orgs/org_provider.h"

#include <supa/client.h>

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <vector>

namespace bench {

// Signs a new user up on `c` (signed in afterwards) and creates an inventory; its id.
inline QCoro::Task<QString> newInventory(supa::Client& c, QString tag, QString name) {
    const QString email =
        QStringLiteral("bench-%1-%2@example.com").arg(tag, QUuid::createUuid().toString(QUuid::Id128).left(12));
    const QString password = QStringLiteral("Bench-%1-pass-42!").arg(tag);
    const auto r = co_await c.auth().signUp(email, password);
    if (!r.session)
        co_await c.auth().signInWithPassword(email, password);
    const QJsonObject org = co_await corvane::OrgRepository(&c).createOrganization(name);
    co_return org.value(QStringLiteral("id")).toString();
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace bench
