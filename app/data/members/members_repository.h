#pragma once
// Members and invites of an inventory, and the invite e-mail.

#include "core/state/providers.h"
#include "shared/models/membership.h"

#include <supa/client.h>

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMetaType>
#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>

namespace corvane {

class PendingInvite {
    Q_GADGET
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString email READ email CONSTANT)
    Q_PROPERTY(QString role READ role CONSTANT)
    Q_PROPERTY(QDateTime expiresAt READ expiresAt CONSTANT)
    Q_PROPERTY(bool isExpired READ isExpired CONSTANT)
public:
    static PendingInvite fromMap(const QVariantMap& map);
    QString id() const { return id_; }
    QString email() const { return email_; }
    QString role() const { return role_; }
    QDateTime expiresAt() const { return expiresAt_; }
    bool isExpired() const { return expiresAt_ < QDateTime::currentDateTime(); }
    friend bool operator==(const PendingInvite&, const PendingInvite&) = default;

private:
    QString id_, email_, role_;
    QDateTime expiresAt_;
};

// The error code carried by an answer body of the invite function; none when it gives none.
std::optional<QString> emailErrorFromBody(const QJsonValue& body);
// The invite e-mail outcome of a failed call (any failure), as a short code.
QString inviteEmailErrorCode(std::exception_ptr failure);

class MembersRepository {
public:
    explicit MembersRepository(supa::Client* client = nullptr) : client_(client) {}

    QCoro::Task<QList<Membership>> listMembers(QString organizationId) const;
    QCoro::Task<void> removeMember(QString membershipId) const;
    QCoro::Task<Membership> updateMemberRole(QString membershipId, QString role) const;
    QCoro::Task<Membership> updateMemberPermissions(QString membershipId, MemberPermissions permissions) const;
    // Callers read "token" and "invite_id".
    QCoro::Task<QJsonObject> createInvite(QString email, QString organizationId, QString role) const;
    QCoro::Task<QList<PendingInvite>> listInvites(QString organizationId) const;
    QCoro::Task<void> cancelInvite(QString inviteId) const;
    QCoro::Task<void> acceptInvite(QString token) const;
    // Never fails: none when the e-mail went out, else an error code.
    QCoro::Task<std::optional<QString>> sendInviteEmail(QString email, std::optional<QString> inviteId,
                                                        QString inventoryName, QString role, QString token) const;

private:
    supa::Client* client_;
};

inline const state::Provider<std::shared_ptr<MembersRepository>> membersRepositoryProvider{
    QStringLiteral("membersRepositoryProvider"), [](state::Ref) { return std::make_shared<MembersRepository>(); },
    state::Lifetime::KeepAlive};

extern const state::FutureProvider<QList<Membership>> orgMembersProvider;
extern const state::FutureProvider<QList<PendingInvite>> orgPendingInvitesProvider;

}  // namespace corvane

Q_DECLARE_METATYPE(corvane::PendingInvite)
