/*
 * Reads jobs and their material lines from backend rows. Each fromMap wraps the row in a
 * FieldReader that names the record in its errors, then copies field by field. How strictly a date
 * is read varies: schedule dates never fail on a wrong type, while creation and update times must
 * parse.
 */
#include "shared/models/job.h"

#include "shared/models/field_reader.h"

namespace {
// Lenient: a value that is not text, or text that does not parse, gives none.
QDateTime looseDate(const FieldReader& r, const char* key) {
    // The type is checked before toString, which would also turn a number such as 20250101 into
    // text and pass it to the date parser.
    const QVariant v = r.value(key);
    if (isJsonNull(v) || v.typeId() != QMetaType::QString)
        return {};
    return parseIsoDateTime(v.toString());
}
}  // namespace

Job Job::fromMap(const QVariantMap& map) {
    const FieldReader r(map, "Job");
    Job j;
    j.m_id = r.requiredText("id");
    j.m_organizationId = r.requiredText("organization_id");
    j.m_name = r.requiredText("name");
    j.m_customerName = r.optionalText("customer_name");
    j.m_address = r.optionalText("address");
    j.m_notes = r.optionalText("notes");
    j.m_scheduledStart = looseDate(r, "scheduled_start");
    j.m_scheduledEnd = looseDate(r, "scheduled_end");
    // A row without a status counts as open, matching the member's default.
    j.m_status = r.textOr("status", QStringLiteral("open"));
    j.m_createdBy = r.optionalText("created_by");
    j.m_createdAt = r.strictDateTime("created_at");
    j.m_updatedAt = r.strictDateTime("updated_at");
    // Present and not null, it must be text; unparseable text gives none.
    j.m_closedAt = r.lenientDateTime("closed_at");
    return j;
}

JobMaterialLine JobMaterialLine::fromMap(const QVariantMap& map) {
    const FieldReader r(map, "JobMaterialLine");
    JobMaterialLine l;
    l.m_id = r.requiredText("id");
    l.m_jobId = r.requiredText("job_id");
    l.m_organizationId = r.requiredText("organization_id");
    l.m_itemId = r.optionalText("item_id");
    // The name is required though the item id is not, so a line can be shown without an item to
    // look up.
    l.m_itemName = r.requiredText("item_name");
    l.m_itemSku = r.optionalText("item_sku");
    l.m_quantity = r.int32Or("quantity", 0);
    l.m_unitPriceCents = r.optionalInt("unit_price_cents");
    l.m_unitCostCents = r.optionalInt("unit_cost_cents");
    l.m_source = r.textOr("source", QStringLiteral("inventory"));
    l.m_note = r.optionalText("note");
    l.m_imagePath = r.optionalText("image_path");
    l.m_createdBy = r.optionalText("created_by");
    l.m_createdAt = r.strictDateTime("created_at");
    return l;
}
