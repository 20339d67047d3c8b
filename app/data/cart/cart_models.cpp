/*
 * Builds the cart types from backend rows and derives the values that CartState offers to QML.
 */
#include "data/cart/cart_models.h"

#include "shared/models/field_reader.h"

namespace corvane {

TransferCart TransferCart::fromMap(const QVariantMap& map) {
    const FieldReader r(map, "TransferCart");
    TransferCart c;
    c.id_ = r.requiredText("id");
    c.organizationId_ = r.requiredText("organization_id");
    c.userId_ = r.requiredText("user_id");
    c.status_ = r.optionalText("status");
    c.jobName_ = r.optionalText("job_name");
    c.targetOrgId_ = r.optionalText("target_org_id");
    c.targetFolderId_ = r.optionalText("target_folder_id");
    return c;
}

TransferCartLine TransferCartLine::fromMap(const QVariantMap& map) {
    const FieldReader r(map, "TransferCartLine");
    TransferCartLine l;
    l.id_ = r.requiredText("id");
    l.cartId_ = r.requiredText("cart_id");
    l.itemId_ = r.requiredText("item_id");
    l.quantity_ = r.int32Or("quantity", 0);
    l.targetFolderId_ = r.optionalText("target_folder_id");
    // The joined item is a nested map. Without it the name and SKU stay null and the stock stays
    // unset, while the line itself remains valid.
    if (const auto item = r.object("items")) {
        const FieldReader ir(*item, "TransferCartLine.items");
        l.itemName_ = ir.optionalText("name");
        l.itemSku_ = ir.optionalText("sku");
        // This "quantity" is the item's stock, not the amount in the cart read above.
        l.itemOnHand_ = ir.optionalInt32("quantity");
    }
    return l;
}

// Adds up quantities, not lines: lines of 2 and 3 give 5, while lineCount() gives 2.
int CartState::itemCount() const {
    int total = 0;
    for (const TransferCartLine& l : lines)
        total += l.quantity();
    return total;
}

QVariantList CartState::linesValue() const {
    QVariantList out;
    for (const TransferCartLine& l : lines)
        out.append(QVariant::fromValue(l));
    return out;
}

CartState CartState::copyWith(std::optional<bool> loadingArg, std::optional<QString> errorArg, bool clearError) const {
    CartState next;
    next.cart = cart;
    next.lines = lines;
    next.loading = loadingArg.value_or(loading);
    // Unlike `loading`, an omitted error is dropped rather than kept, and clearError wins over a
    // given text.
    next.error = clearError || !errorArg ? QString() : *errorArg;
    return next;
}

}  // namespace corvane
