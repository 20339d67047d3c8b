#include "features/cart/shop_station_screen.h"

#include "data/offline/offline_queue.h"

#include <supa/errors.h>

#include "data/cart/cart_provider.h"
#include "data/items/barcode_scan.h"
#include "data/items/items_repository.h"
#include "data/cart/transfer_inputs.h"
#include "data/orgs/org_provider.h"

#include <QPointer>

namespace corvane {

int shopStationQuantity(const QString& text) {
    const int value = parseTransferQuantity(text);
    return value > 0 ? value : 1;
}

ShopStationScreenState::ShopStationScreenState(QObject* parent) : ScreenState(parent) {
    start();
}

ShopStationScreenState::ShopStationScreenState(state::Container* container, QObject* parent)
    : ScreenState(container, parent) {
    start();
}

void ShopStationScreenState::start() {
    watch(cartProvider, [this](const CartState&) { emit cartChanged(); });
    watch(currentMembershipProvider, [this](const std::optional<Membership>&) { emit cartChanged(); });
}

void ShopStationScreenState::setQuantityText(const QString& text) {
    if (text == quantityText_)
        return;
    quantityText_ = text;
    emit quantityTextChanged();
}

QString ShopStationScreenState::inventoryName() const {
    const auto& m = container().read(currentMembershipProvider);
    if (m && !m->organizationName().isEmpty())
        return m->organizationName();
    return QStringLiteral("Inventory");
}

int ShopStationScreenState::lineCount() const {
    return container().read(cartProvider).lineCount();
}

int ShopStationScreenState::itemCount() const {
    return container().read(cartProvider).itemCount();
}

QVariantList ShopStationScreenState::previewLines() const {
    QVariantList rows;
    for (const TransferCartLine& line : container().read(cartProvider).lines) {
        if (rows.size() >= previewSize)
            break;
        QStringList parts;
        if (!line.itemSku().isEmpty())
            parts << QStringLiteral("SKU ") + line.itemSku();
        parts << QStringLiteral("Qty %1").arg(line.quantity());
        QVariantMap row;
        row.insert(QStringLiteral("itemId"), line.itemId());
        row.insert(QStringLiteral("title"), line.itemName().isEmpty() ? QStringLiteral("Item") : line.itemName());
        row.insert(QStringLiteral("subtitle"), parts.join(QStringLiteral(" \u00b7 ")));
        rows.append(row);
    }
    return rows;
}

QString ShopStationScreenState::moreText() const {
    const int more = lineCount() - previewSize;
    if (more <= 0)
        return {};
    return QStringLiteral("\u2026and %1 more on Transfer list").arg(more);
}

void ShopStationScreenState::opened() {
    spawn(container().notifier(cartProvider).refresh());
    emit focusCode();
}

void ShopStationScreenState::removeLine(const QString& itemId) {
    // A failure shows as the cart's own error; nothing else on this page changes.
    auto flow = [](QPointer<CartNotifier> notifier, QString id) -> QCoro::Task<> {
        try {
            co_await notifier->removeItem(id);
        } catch (...) {
        }
    };
    QPointer<CartNotifier> notifier(&container().notifier(cartProvider));
    spawn(flow(notifier, itemId));
}

void ShopStationScreenState::openCart() {
    push(QStringLiteral("/cart"));
}

void ShopStationScreenState::setMessage(const QString& text, bool error) {
    message_ = text;
    messageIsError_ = error;
    emit messageChanged();
}

void ShopStationScreenState::finish(const QString& text, bool error) {
    setBusy(false);
    setMessage(text, error);
    emit codeDone();
}

QCoro::Task<> ShopStationScreenState::handleCode(QString raw) {
    const QString code = raw.trimmed();
    if (busy())
        co_return;
    if (code.isEmpty()) {
        emit focusCode();
        co_return;
    }
    const std::optional<Membership> membership = container().read(currentMembershipProvider);
    if (!membership) {
        finish(QStringLiteral("Select an inventory first."), true);
        co_return;
    }
    if (!membership->canTransfer()) {
        finish(QStringLiteral("You do not have permission to transfer stock."), true);
        co_return;
    }
    setBusy(true);
    setMessage(QStringLiteral("Looking up \u201c%1\u201d\u2026").arg(code), false);
    const int quantity = shopStationQuantity(quantityText_);
    state::Container* c = &container();
    QPointer<CartNotifier> notifier(&c->notifier(cartProvider));
    const Alive alive(this);

    // An exact, case-insensitive SKU filter (wildcards taken literally): a short SKU contained
    // in many others is still found.
    ListItemsQuery query;
    query.organizationId = membership->organizationId();
    query.limit = lookupLimit;
    query.entireCatalog = true;
    query.exactSku = code;
    QString failure;
    std::optional<InventoryItem> found;
    bool unreachable = false;
    try {
        auto repo = c->read(itemsRepositoryProvider);
        const QList<InventoryItem> items = co_await repo->listItems(query);
        const QString lower = code.toLower();
        for (const InventoryItem& item : items) {
            if (!item.sku().isEmpty() && item.sku().toLower() == lower) {
                found = item;
                break;
            }
        }
    } catch (const supa::NetworkError&) {
        // Away from the server: the scan waits on this device and is looked up when it is back.
        unreachable = true;
        failure = corvane::failureSentence(std::current_exception());
    } catch (...) {
        failure = corvane::failureSentence(std::current_exception());
    }
    if (!alive)
        co_return;
    if (unreachable && c->notifier(offlineQueueProvider).enqueueScan(query.organizationId, code, quantity)) {
        finish(QStringLiteral("Saved on this device: \u201c%1\u201d \u00d7 %2. It is looked up and added when the "
                              "server answers again.")
                   .arg(code, QString::number(quantity)),
               false);
        co_return;
    }
    if (!failure.isEmpty()) {
        finish(QStringLiteral("Failed: ") + failure, true);
        co_return;
    }
    if (!found) {
        finish(QStringLiteral("No item with SKU \u201c%1\u201d. Create it from inventory first.").arg(code), true);
        co_return;
    }
    if (found->quantity() < quantity) {
        finish(QStringLiteral("Only %1 on hand for %2 (need %3).")
                   .arg(QString::number(found->quantity()), found->name(), QString::number(quantity)),
               true);
        co_return;
    }
    const QString itemId = found->id();
    const QString itemName = found->name();
    bool sent = true;
    try {
        sent = co_await notifier->addItem(itemId, quantity, itemName);
    } catch (...) {
        failure = corvane::failureSentence(std::current_exception());
    }
    if (!alive)
        co_return;
    if (!failure.isEmpty()) {
        finish(QStringLiteral("Failed: ") + failure, true);
        co_return;
    }
    if (!sent) {
        finish(QStringLiteral("Saved on this device: %1 \u00d7 %2. It is added when the server answers again.")
                   .arg(QString::number(quantity), itemName),
               false);
        co_return;
    }
    finish(QStringLiteral("Added %1 \u00d7 %2").arg(QString::number(quantity), found->name()), false);
}

QCoro::Task<> ShopStationScreenState::cameraFlow() {
    if (busy())
        co_return;
    const Alive alive(this);
    const std::optional<QString> code = co_await scanOrEnterBarcode();
    if (!alive)
        co_return;
    if (code && !code->trimmed().isEmpty()) {
        co_await handleCode(*code);
        co_return;
    }
    emit focusCode();
}

}  // namespace corvane
