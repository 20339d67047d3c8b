#pragma once
// The signed-in user's memberships, the inventory selected on this device and the
// resulting current membership: the key of nearly every inventory-scoped value.

#include "core/state/notifier.h"
#include "core/state/providers.h"
#include "shared/models/membership.h"

#include <supa/client.h>

#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace corvane {

// Repositories use the process's backend client unless given another one (tests).
supa::Client& backendOr(supa::Client* client);

// The signed-in user's id on `client` (the process's client when null), or none.
std::optional<QString> signedInUserId(supa::Client* client = nullptr);

// The longest inventory name the backend takes on a rename, as for other names.
inline constexpr int inventoryNameMaxLength = 120;

class OrgRepository {
public:
    explicit OrgRepository(supa::Client* client = nullptr) : client_(client) {}
    // Returns the procedure's object; callers read "id".
    QCoro::Task<QJsonObject> createOrganization(QString name) const;
    QCoro::Task<void> deleteOrganization(QString organizationId) const;
    // Admins only; the name is trimmed by the backend. Returns the renamed row.
    QCoro::Task<QJsonObject> renameOrganization(QString organizationId, QString name) const;
    // The memberships of one user, each with its inventory's name, in the backend's order.
    QCoro::Task<QList<Membership>> listMemberships(QString userId) const;

private:
    supa::Client* client_;
};

// The selected organization id, kept under "selected_organization_id" on the device.
class SelectedOrgNotifier : public state::Notifier<std::optional<QString>> {
    Q_OBJECT
public:
    static constexpr const char* preferenceKey = "selected_organization_id";
    SelectedOrgNotifier();
    // Sets the state at once, then stores (or, for none, removes) the preference.
    QCoro::Task<void> select(std::optional<QString> organizationId);
    Q_INVOKABLE void selectOrganization(const QString& organizationId);  // empty: none
};

inline const state::Provider<std::shared_ptr<OrgRepository>> orgRepositoryProvider{
    QStringLiteral("orgRepositoryProvider"), [](state::Ref) { return std::make_shared<OrgRepository>(); },
    state::Lifetime::KeepAlive};

extern const state::FutureProvider<QList<Membership>> membershipsProvider;

inline const state::NotifierProvider<SelectedOrgNotifier> selectedOrgIdProvider{
    QStringLiteral("selectedOrgIdProvider"), [](state::Ref) { return std::make_unique<SelectedOrgNotifier>(); },
    state::Lifetime::KeepAlive};

// The memberships usable for decisions: the loaded list (kept while it reloads), empty
// while the first load runs or after a failure.
QList<Membership> usableMemberships(const state::AsyncValue<QList<Membership>>& memberships);

// The membership of the selected inventory: none without a selection or memberships; the
// first membership when the selection names none of them (the selection is kept).
std::optional<Membership> pickCurrentMembership(const QList<Membership>& memberships,
                                                const std::optional<QString>& selectedId);

inline const state::Provider<std::optional<Membership>> currentMembershipProvider{
    QStringLiteral("currentMembershipProvider"), [](state::Ref ref) {
        const auto& selected = ref.watch(selectedOrgIdProvider);
        return pickCurrentMembership(usableMemberships(ref.watch(membershipsProvider)), selected);
    }};

// The organization id of the current membership, or none.
inline std::optional<QString> currentOrgIdOf(const std::optional<Membership>& membership) {
    return membership ? std::optional<QString>(membership->organizationId()) : std::nullopt;
}

}  // namespace corvane
