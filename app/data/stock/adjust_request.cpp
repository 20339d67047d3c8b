/*
 * Opens the stock sheet by its QML path through the dialog service and turns the sheet's untyped
 * answer into an `AdjustOutcome`. The item and mode go out as a plain map, so no type of the sheet
 * is needed here.
 */
#include "data/stock/adjust_request.h"

#include "core/services/dialogs.h"
#include "core/services/notices.h"
#include "core/services/services.h"
#include "data/offline/offline_queue.h"

#include <QVariantMap>

namespace corvane {

QString adjustDoneText(AdjustMode mode) {
    switch (mode) {
    case AdjustMode::Add:
        return QStringLiteral("Stock added");
    case AdjustMode::Remove:
        return QStringLiteral("Stock removed");
    // Correct shares the last return, which also covers a value outside the enum.
    case AdjustMode::Correct:
        break;
    }
    return QStringLiteral("Stock corrected");
}

QCoro::Task<AdjustOutcome> showAdjustQuantitySheet(InventoryItem item, AdjustMode mode) {
    QVariantMap itemMap;
    itemMap.insert(QStringLiteral("id"), item.id());
    itemMap.insert(QStringLiteral("name"), item.name());
    itemMap.insert(QStringLiteral("sku"), item.sku());
    itemMap.insert(QStringLiteral("quantity"), item.quantity());
    itemMap.insert(QStringLiteral("minQuantity"), item.minQuantity());
    itemMap.insert(QStringLiteral("organizationId"), item.organizationId());
    itemMap.insert(QStringLiteral("priceCents"), item.priceCentsValue());
    itemMap.insert(QStringLiteral("costCents"), item.costCentsValue());
    QVariantMap args;
    args.insert(QStringLiteral("item"), itemMap);
    // The mode crosses as its number (Add 0, Remove 1, Correct 2), so reordering the enum changes
    // what the sheet is told.
    args.insert(QStringLiteral("mode"), static_cast<int>(mode));
    const QString sheet = QStringLiteral("features/stock/AdjustQuantitySheet.qml");
    const QVariant result = co_await uiServices().dialogs->open(sheet, args);
    // The sheet answers {applied, eventId} or {queued}; a plain true is a change without a
    // known event.
    AdjustOutcome outcome;
    // Keys absent from the answer read as false or empty. A sheet closed without any answer gives
    // an invalid QVariant, which lands in the other branch as false: nothing changed.
    if (result.typeId() == QMetaType::QVariantMap) {
        const QVariantMap answer = result.toMap();
        outcome.applied = answer.value(QStringLiteral("applied")).toBool();
        outcome.queued = answer.value(QStringLiteral("queued")).toBool();
        outcome.eventId = answer.value(QStringLiteral("eventId")).toString();
    } else {
        outcome.applied = result.toBool();
    }
    // Said once the sheet has gone, so the notice is not shown over a closing sheet.
    if (outcome.queued)
        uiServices().notices->show(OfflineQueueNotifier::queuedSentence());
    co_return outcome;
}

}  // namespace corvane
