/*
 * Turns one backend row into a QuantityEvent by reading its keys through a FieldReader. A read
 * that throws ends the function before the return, so a caller gets a complete event or none.
 */
#include "shared/models/quantity_event.h"

#include "shared/models/field_reader.h"

QuantityEvent QuantityEvent::fromMap(const QVariantMap& map)
{
    const FieldReader r(map, "QuantityEvent");
    QuantityEvent e;
    e.m_id = r.requiredText("id");
    e.m_organizationId = r.optionalText("organization_id");
    e.m_itemId = r.requiredText("item_id");
    e.m_userId = r.requiredText("user_id");
    // The three numbers are taken as sent: no check is made here that before plus delta gives
    // after.
    e.m_delta = r.requiredInt32("delta");
    e.m_quantityBefore = r.requiredInt32("quantity_before");
    e.m_quantityAfter = r.requiredInt32("quantity_after");
    e.m_note = r.optionalText("note");
    e.m_clientRequestId = r.optionalText("client_request_id");
    e.m_createdAt = r.strictDateTime("created_at");
    e.m_itemName = r.optionalText("item_name");
    e.m_itemSku = r.optionalText("item_sku");
    e.m_userDisplayName = r.optionalText("user_display_name");
    e.m_revertsEventId = r.optionalText("reverts_event_id");
    e.m_transferReceiptId = r.optionalText("transfer_receipt_id");
    return e;
}
