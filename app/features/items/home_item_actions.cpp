// What the home screen's item cards do: add to the transfer list, adjust stock, rename, and a
// new item in the folder shown.
#include "features/items/home_screen.h"

#include "data/items/paged_items.h"

#include "core/qml_property.h"
#include "core/router/router.h"
#include "core/services/dialogs.h"
#include "core/services/notices.h"
#include "core/services/services.h"
#include "data/sidebar/sidebar_providers.h"
#include "data/cart/cart_provider.h"
#include "data/offline/offline_queue.h"
#include "data/folders/folder_tree.h"
#include "data/orgs/org_provider.h"
#include "data/feature_flags.h"
#include "core/state/settled.h"
#include "data/stock/adjust_request.h"
#include "data/stock/undo.h"
#include "data/reports/inventory_import_export.h"

#include <QJsonObject>
#include <QPointer>

#include <QSet>

#include <functional>
#include <utility>
#include <vector>

namespace corvane {

// Runs what an item card asks for: a tap handler looks the item up among the rows on screen,
// checks the user's right, then spawns a coroutine that does the work. The coroutines take the
// item by value, since the lists may be rebuilt while they wait. After a wait they test an Alive
// guard before touching members, because the screen may have closed meanwhile. The addingToCart_
// and adjusting_ flags drop a second tap while the first is running, so an exit that leaves the
// screen alive has to clear the flag it set.
void HomeScreenState::newItem() {
    Routes::NewItemArgs args;
    // At the root or in the unfiled list the folder is left unset, so the form opens without one.
    if (homeScopeOf(scope_) == HomeScope::Folder)
        args.folderId = scope_.folderId();
    push(Routes::newItem(args));
}

// Searches parents and their variations, so a variation's id works as well as a group's. Returns a
// copy, or nothing when the id is in neither list, in which case the tap handlers do nothing.
std::optional<InventoryItem> HomeScreenState::shownItem(const QString& itemId) const {
    const auto find = [&](const QList<HomeItemGroup>& groups) -> std::optional<InventoryItem> {
        for (const HomeItemGroup& g : groups) {
            if (g.parent().id() == itemId)
                return g.parent();
            for (const InventoryItem& v : g.variations())
                if (v.id() == itemId)
                    return v;
        }
        return std::nullopt;
    };
    state::Container& c = container();
    if (auto found = find(c.read(homeCatalogProvider).groups))
        return found;
    return find(c.read(unfiledItemsProvider).groups);
}

void HomeScreenState::addToCartTapped(const QString& itemId) {
    if (const auto item = shownItem(itemId); item && mayTransfer())
        spawn(addToCart(*item));
}

// A mode from 0 to 2 goes straight to the quantity sheet; another value, such as -1 or 3, becomes
// "not chosen" and adjustItem asks first. The range matters because the number is later cast to
// AdjustMode.
void HomeScreenState::adjustTapped(const QString& itemId, int mode) {
    const auto item = shownItem(itemId);
    if (!item || !mayAdjust())
        return;
    std::optional<int> chosen;
    if (mode >= 0 && mode <= 2)
        chosen = mode;
    spawn(adjustItem(*item, chosen));
}

void HomeScreenState::renameItemTapped(const QString& itemId) {
    if (const auto item = shownItem(itemId); item && mayManageItems())
        spawn(promptRenameItem(*item));
}

QCoro::Task<> HomeScreenState::addToCart(InventoryItem item) {
    // A parent with variations is not added itself, nor is an item with nothing in stock.
    if (item.variationCount() >= 1 || item.quantity() <= 0 || addingToCart_)
        co_return;
    addingToCart_ = true;
    const Alive alive(this);
    state::Container* c = &container();
    const QString itemId = item.id();
    const QString name = item.name();
    bool sent = true;
    // The step captures the container rather than the screen. It writes to sent by reference,
    // which holds because sent lives in this coroutine's frame while the step is awaited.
    const auto step = [c, itemId, name, &sent]() -> QCoro::Task<> {
        sent = co_await c->notifier(cartProvider).addItem(itemId, 1, name);
    };
    const bool added = co_await noticeOnFailure(step, "Could not add to transfer: ");
    if (!alive)
        co_return;
    // Cleared before the result is looked at, so a failed add can be tried again.
    addingToCart_ = false;
    if (!added)
        co_return;
    // The add succeeded but was put in the offline queue, so the notice must not claim it is on
    // the list yet.
    if (!sent) {
        uiServices().notices->show(OfflineQueueNotifier::queuedSentence());
        co_return;
    }
    Notice notice;
    notice.text = QStringLiteral("Added “") + item.name() + QStringLiteral("” to transfer list");
    notice.actionLabel = QStringLiteral("Transfer");
    // The notice can outlast the screen; the pointer turns null when the screen is destroyed and
    // the button then does nothing.
    const QPointer<HomeScreenState> self(this);
    notice.onAction = [self]() {
        if (self)
            self->push(QStringLiteral("/cart"));
    };
    uiServices().notices->show(notice);
}

QCoro::Task<> HomeScreenState::adjustItem(InventoryItem item, std::optional<int> mode) {
    if (adjusting_)
        co_return;  // a double click on a stock button opens one sheet
    // Stock is adjusted on a variation, so a parent opens its own page instead. This comes before
    // adjusting_ is set and needs no reset.
    if (item.variationCount() >= 1) {
        uiServices().notices->show(QStringLiteral("Open a variation to adjust stock on this item."));
        push(Routes::item(item.id()));
        co_return;
    }
    adjusting_ = true;
    const Alive alive(this);
    state::Container* c = &container();
    const bool enabled = co_await quantityAdjustmentsOn(*c);
    if (!alive)
        co_return;
    if (!enabled) {
        adjusting_ = false;
        uiServices().notices->show(QStringLiteral("Quantity adjustments are temporarily disabled."));
        co_return;
    }
    int chosen = mode.value_or(-1);
    if (chosen < 0) {
        QVariantMap args;
        args.insert(QStringLiteral("name"), item.name());
        args.insert(QStringLiteral("quantity"), item.quantity());
        const QString sheet = QStringLiteral("features/items/AdjustModeSheet.qml");
        const QVariant answer = co_await uiServices().dialogs->open(sheet, args);
        if (!alive)
            co_return;
        // A dismissed sheet answers with an invalid value, which becomes -1 and ends the
        // adjustment.
        chosen = answer.isValid() ? answer.toInt() : -1;
        if (chosen < 0 || chosen > 2) {
            adjusting_ = false;
            co_return;
        }
    }
    const AdjustMode adjustMode = static_cast<AdjustMode>(chosen);
    const AdjustOutcome outcome = co_await showAdjustQuantitySheet(item, adjustMode);
    if (!alive)
        co_return;
    // Released before the reload, so another adjustment can start while the lists refresh.
    adjusting_ = false;
    // A change that waits on the device was announced by the sheet; nothing to reload.
    if (!outcome.applied)
        co_return;
    // A local: g++ 12 destroys a conditional's temporary twice inside a coroutine.
    QString touchedId = item.parentItemId();
    // A variation is refreshed through its parent: v1 under p1 refreshes p1, a plain item
    // refreshes itself. The notice below still carries the item's own id.
    if (touchedId.isEmpty())
        touchedId = item.id();
    co_await refreshAfterWrite(touchedId);
    if (!alive)
        co_return;
    showStockChangeNotice(*c, adjustDoneText(adjustMode), outcome.eventId, item.id(), item.organizationId());
}

// Sends only the name, so the update carries no other field. The catalog is invalidated and the
// notice shown only when renameThrough hands a name back.
QCoro::Task<> HomeScreenState::promptRenameItem(InventoryItem item) {
    PromptRequest request;
    request.title = QStringLiteral("Rename item");
    request.label = QStringLiteral("Item name");
    request.text = item.name();
    request.confirmLabel = QStringLiteral("Save");
    request.maxLength = maxItemNameLength;
    state::Container* c = &container();
    const QString itemId = item.id();
    const RenameSend send = [c, itemId](QString name) -> QCoro::Task<> {
        QJsonObject changes;
        changes.insert(QStringLiteral("name"), name);
        auto repo = c->read(itemsRepositoryProvider);
        co_await repo->updateItem(changes, itemId);
    };
    const Alive alive(this);
    const std::optional<QString> name = co_await renameThrough(request, send);
    if (!name || !alive)
        co_return;
    invalidateCatalog(*c, item.organizationId());
    uiServices().notices->show(QStringLiteral("Renamed to \"") + *name + QStringLiteral("\""));
}

}  // namespace corvane
