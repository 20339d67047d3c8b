#pragma once

// The eight staff permission flags of a membership.

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace PermissionKey {
inline const QString adjustQuantity = QStringLiteral("adjust_quantity");
inline const QString manageItems = QStringLiteral("manage_items");
inline const QString manageFolders = QStringLiteral("manage_folders");
inline const QString manageImages = QStringLiteral("manage_images");
inline const QString transfer = QStringLiteral("transfer");
inline const QString inviteMembers = QStringLiteral("invite_members");
inline const QString viewHistory = QStringLiteral("view_history");
inline const QString manageTeam = QStringLiteral("manage_team");
}  // namespace PermissionKey

class MemberPermissions {
    Q_GADGET
    Q_PROPERTY(bool adjustQuantity READ adjustQuantity CONSTANT)
    Q_PROPERTY(bool manageItems READ manageItems CONSTANT)
    Q_PROPERTY(bool manageFolders READ manageFolders CONSTANT)
    Q_PROPERTY(bool manageImages READ manageImages CONSTANT)
    Q_PROPERTY(bool transfer READ transfer CONSTANT)
    Q_PROPERTY(bool inviteMembers READ inviteMembers CONSTANT)
    Q_PROPERTY(bool viewHistory READ viewHistory CONSTANT)
    Q_PROPERTY(bool manageTeam READ manageTeam CONSTANT)

public:
    // Every flag at its default: adjust quantity and view history on, the rest off.
    MemberPermissions() = default;

    // A JSON boolean is taken as is; text is true exactly when its lower-case
    // form is "true"; anything else (absent, null, a number) gives the default.
    static MemberPermissions fromJson(const QVariantMap& json);
    // Not an object (null included): all defaults.
    static MemberPermissions fromJson(const QVariant& json);
    static MemberPermissions all(bool value);

    // The eight keys in their fixed order.
    static const QStringList& keys();

    // All eight keys to booleans. A QVariantMap orders its keys by name; use
    // toJsonText where the fixed key order must survive.
    QVariantMap toJson() const;
    // Compact JSON object text with the keys in their fixed order.
    QByteArray toJsonText() const;

    // The flag of a key; false for any other key.
    bool operator[](const QString& key) const;
    Q_INVOKABLE bool flag(const QString& key) const { return (*this)[key]; }

    MemberPermissions copyWith(std::optional<bool> adjustQuantity = {},
                               std::optional<bool> manageItems = {},
                               std::optional<bool> manageFolders = {},
                               std::optional<bool> manageImages = {},
                               std::optional<bool> transfer = {},
                               std::optional<bool> inviteMembers = {},
                               std::optional<bool> viewHistory = {},
                               std::optional<bool> manageTeam = {}) const;
    // A copy with the flag of `key` set; any other key returns the record unchanged.
    Q_INVOKABLE MemberPermissions withKey(const QString& key, bool value) const;

    bool adjustQuantity() const { return m_adjustQuantity; }
    bool manageItems() const { return m_manageItems; }
    bool manageFolders() const { return m_manageFolders; }
    bool manageImages() const { return m_manageImages; }
    bool transfer() const { return m_transfer; }
    bool inviteMembers() const { return m_inviteMembers; }
    bool viewHistory() const { return m_viewHistory; }
    bool manageTeam() const { return m_manageTeam; }

    friend bool operator==(const MemberPermissions&, const MemberPermissions&) = default;

private:
    bool* flagFor(const QString& key);

    bool m_adjustQuantity = true;
    bool m_manageItems = false;
    bool m_manageFolders = false;
    bool m_manageImages = false;
    bool m_transfer = false;
    bool m_inviteMembers = false;
    bool m_viewHistory = true;
    bool m_manageTeam = false;
};

Q_DECLARE_METATYPE(MemberPermissions)
