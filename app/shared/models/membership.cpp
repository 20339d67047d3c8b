/*
 * Reads a membership row, settles its permissions from the role, and answers label and permission
 * questions about it.
 */
#include "shared/models/membership.h"

#include "shared/models/field_reader.h"

Membership Membership::fromMap(const QVariantMap& map)
{
    const FieldReader r(map, "Membership");
    Membership m;
    m.m_id = r.requiredText("id");
    m.m_organizationId = r.requiredText("organization_id");
    m.m_userId = r.requiredText("user_id");
    m.m_role = r.requiredText("role");
    if (const auto organization = r.object("organizations")) {
        const QVariant name = organization->value(QStringLiteral("name"));
        // Without this check toString would turn a number such as 5 into the name "5".
        if (!isJsonNull(name) && name.typeId() != QMetaType::QString)
            r.fail("organizations.name", QStringLiteral("must be text or null"));
        m.m_organizationName = isJsonNull(name) ? QString() : name.toString();
    }
    m.m_email = r.optionalText("email");
    m.m_displayName = r.optionalText("display_name");
    m.m_createdAt = r.lenientDateTime("created_at");
    // Needs m_role, so it must come after the role is read. For an admin the stored permissions
    // are not even looked at.
    m.m_permissions = m.isAdmin() ? MemberPermissions::all(true)
                                  : MemberPermissions::fromJson(r.value("permissions"));
    return m;
}

QString Membership::label() const
{
    // A name of only spaces trims to empty and falls through to the e-mail.
    const QString name = m_displayName.trimmed();
    if (!name.isEmpty())
        return name;
    if (!m_email.isEmpty())
        return m_email;
    return QStringLiteral("User");
}

bool permits(const std::optional<Membership>& membership, const QString& key)
{
    // The presence test must come first, since it guards the dereference.
    return membership && membership->can(key);
}
