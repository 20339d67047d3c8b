#pragma once

// The signed-in user's membership in one inventory (a row of `memberships`
// with its organization's name), and the permission checks made on it.

#include "shared/models/permissions.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

#include <optional>

class Membership {
    Q_GADGET
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString organizationId READ organizationId CONSTANT)
    Q_PROPERTY(QString userId READ userId CONSTANT)
    Q_PROPERTY(QString role READ role CONSTANT)
    Q_PROPERTY(QString organizationName READ organizationName CONSTANT)
    Q_PROPERTY(QString email READ email CONSTANT)
    Q_PROPERTY(QString displayName READ displayName CONSTANT)
    Q_PROPERTY(QDateTime createdAt READ createdAt CONSTANT)
    Q_PROPERTY(MemberPermissions permissions READ permissions CONSTANT)
    Q_PROPERTY(bool isAdmin READ isAdmin CONSTANT)
    Q_PROPERTY(bool canAdjustQuantity READ canAdjustQuantity CONSTANT)
    Q_PROPERTY(bool canManageItems READ canManageItems CONSTANT)
    Q_PROPERTY(bool canManageFolders READ canManageFolders CONSTANT)
    Q_PROPERTY(bool canManageImages READ canManageImages CONSTANT)
    Q_PROPERTY(bool canTransfer READ canTransfer CONSTANT)
    Q_PROPERTY(bool canInviteMembers READ canInviteMembers CONSTANT)
    Q_PROPERTY(bool canViewHistory READ canViewHistory CONSTANT)
    Q_PROPERTY(bool canManageTeam READ canManageTeam CONSTANT)
    Q_PROPERTY(QString label READ label CONSTANT)

public:
    Membership() = default;
    // Throws ParseError naming the key when a field is missing or of the wrong
    // type. An admin gets every permission whatever "permissions" holds.
    static Membership fromMap(const QVariantMap& map);

    QString id() const { return m_id; }
    QString organizationId() const { return m_organizationId; }
    QString userId() const { return m_userId; }
    QString role() const { return m_role; }
    QString organizationName() const { return m_organizationName; }  // null when not embedded
    QString email() const { return m_email; }
    QString displayName() const { return m_displayName; }
    QDateTime createdAt() const { return m_createdAt; }  // invalid when absent
    MemberPermissions permissions() const { return m_permissions; }

    // Exactly "admin" ("Admin" is not).
    bool isAdmin() const { return m_role == QLatin1String("admin"); }
    // True for an admin; otherwise the permission flag of `key`.
    Q_INVOKABLE bool can(const QString& key) const { return isAdmin() || m_permissions[key]; }
    bool canAdjustQuantity() const { return can(PermissionKey::adjustQuantity); }
    bool canManageItems() const { return can(PermissionKey::manageItems); }
    bool canManageFolders() const { return can(PermissionKey::manageFolders); }
    bool canManageImages() const { return can(PermissionKey::manageImages); }
    bool canTransfer() const { return can(PermissionKey::transfer); }
    bool canInviteMembers() const { return can(PermissionKey::inviteMembers); }
    bool canViewHistory() const { return can(PermissionKey::viewHistory); }
    bool canManageTeam() const { return can(PermissionKey::manageTeam); }

    // The trimmed display name, else the e-mail, else "User".
    QString label() const;

    friend bool operator==(const Membership&, const Membership&) = default;

private:
    QString m_id;
    QString m_organizationId;
    QString m_userId;
    QString m_role;
    QString m_organizationName;
    QString m_email;
    QString m_displayName;
    QDateTime m_createdAt;
    MemberPermissions m_permissions;
};

Q_DECLARE_METATYPE(Membership)

// A check against the current membership, which may be absent: with no
// membership nothing is permitted.
bool permits(const std::optional<Membership>& membership, const QString& key);
