/*
 * Builds a folder from a backend row through FieldReader, which rejects a row lacking its id,
 * organization or name, and hands the sort order to QML.
 */
#include "shared/models/folder.h"

#include "shared/models/field_reader.h"

InventoryFolder InventoryFolder::fromMap(const QVariantMap& map)
{
    const FieldReader r(map, "InventoryFolder");
    InventoryFolder folder;
    folder.m_id = r.requiredText("id");
    folder.m_organizationId = r.requiredText("organization_id");
    folder.m_parentFolderId = r.optionalText("parent_folder_id");
    folder.m_name = r.requiredText("name");
    folder.m_sortOrder = r.optionalInt32("sort_order");
    folder.m_imagePath = r.optionalText("image_path");
    return folder;
}

QVariant InventoryFolder::sortOrderValue() const
{
    // Tests presence, not value, so a sort order of 0 stays 0; a bare QVariant() would reach QML
    // as undefined, not null.
    return m_sortOrder ? QVariant(*m_sortOrder) : QVariant::fromValue(nullptr);
}
