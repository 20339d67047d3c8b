/*
 * Loads and saves the signed-in user's notification settings, kept as one backend row per user.
 * fromMap() and toPatch() convert between that row and the value type, and copyWith() makes a
 * changed copy that can be given to save(). Without a user, load() answers with defaults while
 * save() throws.
 */
#include "data/settings/notification_preferences.h"

#include "data/auth/auth_provider.h"
#include "data/orgs/org_provider.h"

#include <stdexcept>

namespace corvane {

NotificationPreferences NotificationPreferences::fromMap(const QVariantMap& row) {
    // Only a real boolean true switches a flag on; a missing key, null, 1 or "true" all read as
    // off.
    const auto flag = [&row](const char* key) {
        const QVariant v = row.value(QLatin1String(key));
        return v.typeId() == QMetaType::Bool && v.toBool();
    };
    NotificationPreferences p;
    p.lowStockEnabled = flag("low_stock_enabled");
    p.jobClosedEnabled = flag("job_closed_enabled");
    p.transferReceiptEnabled = flag("transfer_receipt_enabled");
    // Anything but a string leaves the frequency the object was constructed with.
    const QVariant f = row.value(QStringLiteral("low_stock_frequency"));
    if (f.typeId() == QMetaType::QString)
        p.lowStockFrequency = f.toString();
    return p;
}

// Carries no user id; save() adds it. The time is converted to UTC first, so its text ends in "Z".
QJsonObject NotificationPreferences::toPatch(const QDateTime& nowUtc) const {
    return QJsonObject{{"low_stock_enabled", lowStockEnabled},
                       {"low_stock_frequency", lowStockFrequency},
                       {"job_closed_enabled", jobClosedEnabled},
                       {"transfer_receipt_enabled", transferReceiptEnabled},
                       {"updated_at", nowUtc.toUTC().toString(Qt::ISODateWithMs)}};
}

// An argument left unset keeps the current value. The tests ask whether the optional holds
// something, not what it holds, so passing false does switch a flag off.
NotificationPreferences NotificationPreferences::copyWith(std::optional<bool> lowStock,
                                                          std::optional<QString> frequency,
                                                          std::optional<bool> jobClosed,
                                                          std::optional<bool> transferReceipt) const {
    NotificationPreferences p = *this;
    if (lowStock)
        p.lowStockEnabled = *lowStock;
    if (frequency)
        p.lowStockFrequency = *frequency;
    if (jobClosed)
        p.jobClosedEnabled = *jobClosed;
    if (transferReceipt)
        p.transferReceiptEnabled = *transferReceipt;
    return p;
}

QCoro::Task<NotificationPreferences> NotificationPreferencesRepository::load() const {
    const auto userId = signedInUserId(client_);
    if (!userId)
        co_return NotificationPreferences{};
    const QJsonValue row = co_await backendOr(client_)
                               .from(QStringLiteral("notification_preferences"))
                               .select()
                               .eq(QStringLiteral("user_id"), *userId)
                               .maybeSingle()
                               .execute();
    // When the user has no row yet, the result is not an object and the defaults stand in.
    if (!row.isObject())
        co_return NotificationPreferences{};
    co_return NotificationPreferences::fromMap(row.toObject().toVariantMap());
}

QCoro::Task<NotificationPreferences> NotificationPreferencesRepository::save(NotificationPreferences preferences) const {
    const auto userId = signedInUserId(client_);
    if (!userId)
        throw std::runtime_error("Not signed in");
    QJsonObject row = preferences.toPatch();
    row.insert(QStringLiteral("user_id"), *userId);
    // The conflict key is user_id, so the first save inserts the row and later ones update it. The
    // result is read from the stored row and not from the argument, so the caller sees what the
    // backend kept.
    const QJsonValue stored = co_await backendOr(client_)
                                  .from(QStringLiteral("notification_preferences"))
                                  .upsert(row, QStringLiteral("user_id"))
                                  .select()
                                  .single()
                                  .execute();
    co_return NotificationPreferences::fromMap(stored.toObject().toVariantMap());
}

const state::FutureProvider<NotificationPreferences> notificationPreferencesProvider{
    QStringLiteral("notificationPreferencesProvider"), [](state::Ref ref) -> QCoro::Task<NotificationPreferences> {
        // The value is not used here: watching it makes the settings load again when the user
        // changes, since load() looks up the user by itself.
        ref.watch(currentUserProvider);
        auto repo = ref.read(notificationPreferencesRepositoryProvider);
        co_return co_await repo->load();
    }};

}  // namespace corvane
