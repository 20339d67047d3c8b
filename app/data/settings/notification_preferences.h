#pragma once
// The user's e-mail opt-ins, one row per user in "notification_preferences".

#include "core/state/providers.h"

#include <supa/client.h>

#include <QDateTime>
#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace corvane {

class NotificationPreferences {
    Q_GADGET
    Q_PROPERTY(bool lowStockEnabled MEMBER lowStockEnabled CONSTANT)
    Q_PROPERTY(QString lowStockFrequency MEMBER lowStockFrequency CONSTANT)
    Q_PROPERTY(bool jobClosedEnabled MEMBER jobClosedEnabled CONSTANT)
    Q_PROPERTY(bool transferReceiptEnabled MEMBER transferReceiptEnabled CONSTANT)
public:
    bool lowStockEnabled = false;
    QString lowStockFrequency = QStringLiteral("weekly");
    bool jobClosedEnabled = false;
    bool transferReceiptEnabled = false;

    static NotificationPreferences fromMap(const QVariantMap& row);
    // The four columns and "updated_at" (now, UTC).
    QJsonObject toPatch(const QDateTime& nowUtc = QDateTime::currentDateTimeUtc()) const;
    NotificationPreferences copyWith(std::optional<bool> lowStock = std::nullopt,
                                     std::optional<QString> frequency = std::nullopt,
                                     std::optional<bool> jobClosed = std::nullopt,
                                     std::optional<bool> transferReceipt = std::nullopt) const;
    friend bool operator==(const NotificationPreferences&, const NotificationPreferences&) = default;
};

class NotificationPreferencesRepository {
public:
    explicit NotificationPreferencesRepository(supa::Client* client = nullptr) : client_(client) {}
    // The stored row, or the defaults when there is none or nobody is signed in.
    QCoro::Task<NotificationPreferences> load() const;
    // Fails with "Not signed in" (nothing sent) when nobody is signed in.
    QCoro::Task<NotificationPreferences> save(NotificationPreferences preferences) const;

private:
    supa::Client* client_;
};

inline const state::Provider<std::shared_ptr<NotificationPreferencesRepository>>
    notificationPreferencesRepositoryProvider{
        QStringLiteral("notificationPreferencesRepositoryProvider"),
        [](state::Ref) { return std::make_shared<NotificationPreferencesRepository>(); }, state::Lifetime::KeepAlive};

extern const state::FutureProvider<NotificationPreferences> notificationPreferencesProvider;

}  // namespace corvane

Q_DECLARE_METATYPE(corvane::NotificationPreferences)
