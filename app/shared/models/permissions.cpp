/*
 * Converts the permission flags between JSON, text keys and bool members. Reading, writing and
 * bulk setting all loop over keys() and reach the member through flagFor, so those two must cover
 * the same keys. Setters by key and by argument return changed copies and leave the original
 * alone.
 */
#include "shared/models/permissions.h"



namespace {

// Text never falls back: "TRUE" gives true, but "yes" or " true" gives false even for a flag that
// is on by default. A number such as 1 gives the fallback.
bool readFlag(const QVariantMap& json, const QString& key, bool fallback)
{
    const QVariant v = json.value(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (v.typeId() == QMetaType::QString)
        return v.toString().toLower() == QLatin1String("true");
    return fallback;
}

}  // namespace

MemberPermissions MemberPermissions::fromJson(const QVariantMap& json)
{
    MemberPermissions p;
    for (const QString& key : keys()) {
        // Dereferenced without a null check, so every entry of keys() needs a branch in flagFor.
        // The flag still holds its default here, which makes it the fallback; keys outside the
        // list are ignored.
        bool* flag = p.flagFor(key);
        *flag = readFlag(json, key, *flag);
    }
    return p;
}

MemberPermissions MemberPermissions::fromJson(const QVariant& json)
{
    if (json.typeId() == QMetaType::QVariantMap)
        return fromJson(json.toMap());
    // A hash is copied into a map so that both kinds of object take the same path through the
    // overload above.
    if (json.typeId() == QMetaType::QVariantHash) {
        QVariantMap map;
        const QVariantHash hash = json.toHash();
        for (auto it = hash.begin(); it != hash.end(); ++it)
            map.insert(it.key(), it.value());
        return fromJson(map);
    }
    // Reached for null, lists and plain text too; a string holding JSON is not parsed.
    return MemberPermissions();
}

MemberPermissions MemberPermissions::all(bool value)
{
    MemberPermissions p;
    // Sets the flags that default to on as well, so all(false) really leaves none set.
    for (const QString& key : keys())
        *p.flagFor(key) = value;
    return p;
}

const QStringList& MemberPermissions::keys()
{
    // This order is the output order of toJsonText. A new permission needs an entry here, a branch
    // in flagFor, a member and a copyWith argument.
    static const QStringList k{PermissionKey::adjustQuantity, PermissionKey::manageItems,
                               PermissionKey::manageFolders, PermissionKey::manageImages,
                               PermissionKey::transfer, PermissionKey::inviteMembers,
                               PermissionKey::viewHistory, PermissionKey::manageTeam};
    return k;
}

QVariantMap MemberPermissions::toJson() const
{
    QVariantMap json;
    for (const QString& key : keys())
        json.insert(key, (*this)[key]);
    return json;
}

QByteArray MemberPermissions::toJsonText() const
{
    QByteArray out("{");
    for (const QString& key : keys()) {
        // Only the opening brace is there before the first key, so a size above 1 means a comma is
        // due. Defaults start as {"adjust_quantity":true,"manage_items":false.
        if (out.size() > 1)
            out += ',';
        // Keys are written without escaping, which holds while they are plain lower-case words and
        // underscores.
        out += '"' + key.toUtf8() + "\":" + ((*this)[key] ? "true" : "false");
    }
    out += '}';
    return out;
}

// Returns a pointer into this object, valid only as long as it lives, or null for an unknown key.
// Matching is exact.
bool* MemberPermissions::flagFor(const QString& key)
{
    if (key == PermissionKey::adjustQuantity)
        return &m_adjustQuantity;
    if (key == PermissionKey::manageItems)
        return &m_manageItems;
    if (key == PermissionKey::manageFolders)
        return &m_manageFolders;
    if (key == PermissionKey::manageImages)
        return &m_manageImages;
    if (key == PermissionKey::transfer)
        return &m_transfer;
    if (key == PermissionKey::inviteMembers)
        return &m_inviteMembers;
    if (key == PermissionKey::viewHistory)
        return &m_viewHistory;
    if (key == PermissionKey::manageTeam)
        return &m_manageTeam;
    return nullptr;
}

bool MemberPermissions::operator[](const QString& key) const
{
    // The cast lets const code share the lookup; the flag is only read through it.
    const bool* flag = const_cast<MemberPermissions*>(this)->flagFor(key);
    return flag && *flag;
}

MemberPermissions MemberPermissions::copyWith(std::optional<bool> adjustQuantity,
                                              std::optional<bool> manageItems,
                                              std::optional<bool> manageFolders,
                                              std::optional<bool> manageImages,
                                              std::optional<bool> transfer,
                                              std::optional<bool> inviteMembers,
                                              std::optional<bool> viewHistory,
                                              std::optional<bool> manageTeam) const
{
    // An empty argument keeps the current flag, while an explicit false clears it.
    MemberPermissions p = *this;
    p.m_adjustQuantity = adjustQuantity.value_or(m_adjustQuantity);
    p.m_manageItems = manageItems.value_or(m_manageItems);
    p.m_manageFolders = manageFolders.value_or(m_manageFolders);
    p.m_manageImages = manageImages.value_or(m_manageImages);
    p.m_transfer = transfer.value_or(m_transfer);
    p.m_inviteMembers = inviteMembers.value_or(m_inviteMembers);
    p.m_viewHistory = viewHistory.value_or(m_viewHistory);
    p.m_manageTeam = manageTeam.value_or(m_manageTeam);
    return p;
}

MemberPermissions MemberPermissions::withKey(const QString& key, bool value) const
{
    MemberPermissions p = *this;
    // The null test makes an unknown key a no-op.
    if (bool* flag = p.flagFor(key))
        *flag = value;
    return p;
}
