/*
 * Reads two on/off switches from the backend and offers them through a provider. loadFeatureFlags
 * fetches the rows, fromRows lays them over defaults that are on, and quantityAdjustmentsOn waits
 * for the provider to settle before it answers. Errors are absorbed on the way, so a caller gets a
 * usable value instead of an exception.
 */
#include "data/feature_flags.h"

#include "core/state/settled.h"
#include "data/orgs/org_provider.h"

#include <QJsonArray>
#include <QJsonObject>

namespace corvane {

FeatureFlags FeatureFlags::fromRows(const QJsonValue& rows) {
    FeatureFlags flags;
    for (const QJsonValue& row : rows.toArray()) {
        const QJsonObject o = row.toObject();
        const QJsonValue value = o.value(QStringLiteral("value"));
        // The string "false", the number 0 and null do not count as off. If a key occurs twice,
        // one false is enough: a later true does not switch the flag on again.
        const bool off = value.isBool() && !value.toBool();
        const QString key = o.value(QStringLiteral("key")).toString();
        if (key == QLatin1String("quantity_adjust_enabled") && off)
            flags.quantityAdjustEnabled = false;
        else if (key == QLatin1String("realtime_enabled") && off)
            flags.realtimeEnabled = false;
    }
    return flags;
}

QCoro::Task<FeatureFlags> loadFeatureFlags(supa::Client* client) {
    try {
        const QJsonValue rows =
            co_await backendOr(client).from(QStringLiteral("app_config")).select(QStringLiteral("key, value")).execute();
        co_return FeatureFlags::fromRows(rows);
    } catch (...) {
        // The provider sees a failed read as an ordinary result holding the defaults, not as an
        // error.
        co_return FeatureFlags{};
    }
}

const state::FutureProvider<FeatureFlags> featureFlagsProvider{
    QStringLiteral("featureFlagsProvider"),
    [](state::Ref) -> QCoro::Task<FeatureFlags> { co_return co_await loadFeatureFlags(); },
    state::Lifetime::KeepAlive};

QCoro::Task<bool> quantityAdjustmentsOn(state::Container& container) {
    try {
        co_return (co_await state::settled(container, featureFlagsProvider)).quantityAdjustEnabled;
    } catch (...) {
        // loadFeatureFlags already absorbs query errors; this covers a failure while waiting for
        // the provider itself.
        co_return true;
    }
}

}  // namespace corvane
