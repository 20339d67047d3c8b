/*
 * Talks to the backend about organizations and holds the state from which the current inventory is
 * derived. The repository methods send procedure or table requests and decode the JSON replies;
 * the memberships provider runs the list query for the signed-in user. The selection lives in a
 * notifier that mirrors it to the device's preferences, and the picking function combines it with
 * the usable memberships. The two sides change independently, so picking has to cope with either
 * being absent or with a selection that matches nothing.
 */
#include "data/orgs/org_provider.h"

#include "core/preferences.h"
#include "core/spawn.h"
#include "core/supabase_client.h"
#include "data/auth/auth_provider.h"

#include <QJsonArray>

namespace corvane {

supa::Client& backendOr(supa::Client* client) {
    return client ? *client : supabase();
}

std::optional<QString> signedInUserId(supa::Client* client) {
    // The start-up check matters only for the process's client; a client passed in is used
    // directly.
    if (!client && !isSupabaseInitialized())
        return std::nullopt;
    const auto user = backendOr(client).auth().currentUser();
    if (!user)
        return std::nullopt;
    return user->id;
}

QCoro::Task<QJsonObject> OrgRepository::createOrganization(QString name) const {
    const QJsonObject args1{{"p_name", name}};
    const QJsonValue result =
        co_await backendOr(client_).rpc(QStringLiteral("create_organization"), args1).execute();
    // A reply that is not a JSON object turns into an empty object instead of an error, so a
    // caller reading a key must expect it to be missing.
    co_return result.toObject();
}

QCoro::Task<void> OrgRepository::deleteOrganization(QString organizationId) const {
    const QJsonObject args2{{"p_org_id", organizationId}};
    co_await backendOr(client_).rpc(QStringLiteral("delete_organization"), args2).execute();
}

QCoro::Task<QJsonObject> OrgRepository::renameOrganization(QString organizationId, QString name) const {
    const QJsonObject args{{"p_org_id", organizationId}, {"p_name", name}};
    const QJsonValue result =
        co_await backendOr(client_).rpc(QStringLiteral("rename_organization"), args).execute();
    co_return result.toObject();
}

QCoro::Task<QList<Membership>> OrgRepository::listMemberships(QString userId) const {
    // The second sort key, the id, settles the order of rows that share a creation time.
    const QJsonValue rows = co_await backendOr(client_)
                                .from(QStringLiteral("memberships"))
                                .select(QStringLiteral("id, organization_id, user_id, role, permissions, organizations(name)"))
                                .eq(QStringLiteral("user_id"), userId)
                                // In the order they were joined: without an order the database
                                // answers in storage order, which changes as rows are written.
                                .order(QStringLiteral("created_at"))
                                .order(QStringLiteral("id"))
                                .execute();
    QList<Membership> out;
    for (const QJsonValue& row : rows.toArray())
        out.append(Membership::fromMap(row.toObject().toVariantMap()));
    co_return out;
}

const state::FutureProvider<QList<Membership>> membershipsProvider{
    QStringLiteral("membershipsProvider"), [](state::Ref ref) -> QCoro::Task<QList<Membership>> {
        // Watching the user ties the list to the account, so a change of user runs this again.
        // Signed out gives an empty list, not an error.
        const std::optional<supa::User> user = ref.watch(currentUserProvider);
        auto repo = ref.read(orgRepositoryProvider);
        if (!user)
            co_return QList<Membership>{};
        co_return co_await repo->listMemberships(user->id);
    }};

namespace {
std::optional<QString> storedSelection() {
    const QString stored = preferences().getString(QLatin1String(SelectedOrgNotifier::preferenceKey));
    return stored.isEmpty() ? std::nullopt : std::optional<QString>(stored);
}
}  // namespace

// The preference store reads synchronously, so the stored id is the state from the start
// and a select() made right after creation cannot be overwritten by a late read.
SelectedOrgNotifier::SelectedOrgNotifier() : state::Notifier<std::optional<QString>>(storedSelection()) {}

QCoro::Task<void> SelectedOrgNotifier::select(std::optional<QString> organizationId) {
    // An empty id is folded into none, so it is not stored as a selection that could match no
    // inventory.
    if (organizationId && organizationId->isEmpty())
        organizationId.reset();
    setState(organizationId);
    if (organizationId)
        preferences().setString(QLatin1String(preferenceKey), *organizationId);
    else
        preferences().remove(QLatin1String(preferenceKey));
    co_return;
}

void SelectedOrgNotifier::selectOrganization(const QString& organizationId) {
    std::optional<QString> id;
    if (!organizationId.isEmpty())
        id = organizationId;
    spawn(select(id));
}

QList<Membership> usableMemberships(const state::AsyncValue<QList<Membership>>& memberships) {
    // An error hides the list even if a value is present too, so callers do not decide on data
    // from before a failure.
    if (memberships.hasError() || !memberships.hasValue())
        return {};
    return memberships.value();
}

std::optional<Membership> pickCurrentMembership(const QList<Membership>& memberships,
                                                const std::optional<QString>& selectedId) {
    if (memberships.isEmpty() || !selectedId)
        return std::nullopt;
    for (const Membership& m : memberships) {
        if (m.organizationId() == *selectedId)
            return m;
    }
    // With memberships A and B and a stored selection X, the answer is A. Callers that need to
    // know whether X itself is held must compare the ids themselves.
    return memberships.first();
}

}  // namespace corvane
