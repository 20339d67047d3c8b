#include "data/stock/adjust_request.h"

#include "core/services/dialogs.h"
#include "core/services/notices.h"
#include "core/services/services.h"
#include "data/offline/offline_queue.h"

#include <QVariantMap>

namespace corvane {

QCoro::Task<AdjustOutcome> openAdjustQuantitySheet(InventoryItem item, AdjustMode mode) {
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
    args.insert(QStringLiteral("mode"), static_cast<int>(mode));
    const QString sheet = QStringLiteral("features/stock/AdjustQuantitySheet.qml");
    const QVariant result = co_await uiServices().dialogs->open(sheet, args);
    if (result.toString() == QLatin1String("queued")) {
        // Said once the sheet has gone, so the notice is not shown over a closing sheet.
        uiServices().notices->show(OfflineQueueNotifier::queuedSentence());
        co_return AdjustOutcome::Queued;
    }
    if (result.toBool())
        co_return AdjustOutcome::Applied;
    co_return AdjustOutcome::Cancelled;
}

QCoro::Task<bool> showAdjustQuantitySheet(InventoryItem item, AdjustMode mode) {
    const AdjustOutcome outcome = co_await openAdjustQuantitySheet(std::move(item), mode);
    co_return outcome != AdjustOutcome::Cancelled;
}

}  // namespace corvane
