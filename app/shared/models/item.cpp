/*
 * Builds an item from one backend row through FieldReader, where a field that breaks its rule
 * throws before any item is returned, and turns optional cents into money text or a value for QML.
 */
#include "shared/models/item.h"

#include "shared/models/field_reader.h"

QString moneyText(std::optional<qint64> cents)
{
    if (!cents)
        return QStringLiteral("—");
    // Integer arithmetic: exact for every amount, and no "-0.00".
    const bool negative = *cents < 0;
    // Negated as unsigned because the lowest qint64 has no positive counterpart. For -205 the
    // magnitude is 205, split into 2 and a zero-padded 05: "$-2.05".
    const quint64 magnitude = negative ? quint64(0) - quint64(*cents) : quint64(*cents);
    return QStringLiteral("$%1%2.%3")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(magnitude / 100)
        .arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

InventoryItem InventoryItem::fromMap(const QVariantMap& map)
{
    const FieldReader r(map, "InventoryItem");
    InventoryItem item;
    item.m_id = r.requiredText("id");
    item.m_organizationId = r.requiredText("organization_id");
    item.m_folderId = r.optionalText("folder_id");
    item.m_parentItemId = r.optionalText("parent_item_id");
    item.m_name = r.requiredText("name");
    item.m_description = r.optionalText("description");
    item.m_sku = r.optionalText("sku");
    item.m_tags = r.textList("tags");
    item.m_priceCents = r.optionalInt("price_cents");
    item.m_costCents = r.optionalInt("cost_cents");
    item.m_currency = r.textOr("currency", QStringLiteral("USD"));
    item.m_sourceOfPurchase = r.optionalText("source_of_purchase");
    item.m_imagePath = r.optionalText("image_path");
    // A missing or null count reads as 0, but one of the wrong type or outside int still throws.
    item.m_quantity = r.int32Or("quantity", 0);
    item.m_minQuantity = r.int32Or("min_quantity", 0);
    item.m_deletedAt = r.lenientDateTime("deleted_at");
    item.m_variationCount = r.int32Or("variation_count", 0);
    item.m_variationQuantity = r.int32Or("variation_quantity", 0);
    return item;
}

QVariant InventoryItem::priceCentsValue() const
{
    // QML sees a nullptr variant as null, where an invalid QVariant would be undefined. A price of
    // 0 stays a number.
    return m_priceCents ? QVariant(*m_priceCents) : QVariant::fromValue(nullptr);
}

QVariant InventoryItem::costCentsValue() const
{
    return m_costCents ? QVariant(*m_costCents) : QVariant::fromValue(nullptr);
}
