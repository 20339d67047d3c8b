#pragma once
// Two backend switches (table `app_config`) that turn off stock adjustments and live updates
// for everyone. Loaded once and kept for the run; any failure leaves both on.

#include "core/state/providers.h"

#include <supa/client.h>

#include <QJsonValue>
#include <QMetaType>

#include <QCoro/QCoroTask>

namespace corvane {

class FeatureFlags {
    Q_GADGET
    Q_PROPERTY(bool quantityAdjustEnabled MEMBER quantityAdjustEnabled CONSTANT)
    Q_PROPERTY(bool realtimeEnabled MEMBER realtimeEnabled CONSTANT)
public:
    bool quantityAdjustEnabled = true;
    bool realtimeEnabled = true;
    // Reads the rows of `app_config` in order; only a JSON false switches a flag off.
    static FeatureFlags fromRows(const QJsonValue& rows);
    friend bool operator==(const FeatureFlags&, const FeatureFlags&) = default;
};

QCoro::Task<FeatureFlags> loadFeatureFlags(supa::Client* client = nullptr);

extern const state::FutureProvider<FeatureFlags> featureFlagsProvider;

// Whether stock adjustments are on, once the flags have answered; flags that cannot be read
// count as on (the backend still judges each change).
QCoro::Task<bool> quantityAdjustmentsOn(state::Container& container);

}  // namespace corvane

Q_DECLARE_METATYPE(corvane::FeatureFlags)
