// Moving items on the home screen: dragged onto a folder card, or through the move sheet.
#include "features/items/home_screen.h"

#include "core/qml_property.h"
#include "core/router/router.h"
#include "core/services/dialogs.h"
#include "core/services/notices.h"
#include "core/services/services.h"
#include "data/sidebar/sidebar_providers.h"
#include "data/cart/cart_provider.h"
#include "data/folders/folder_tree.h"
#include "data/orgs/org_provider.h"
#include "data/feature_flags.h"
#include "core/state/settled.h"
#include "data/stock/adjust_request.h"
#include "data/reports/inventory_import_export.h"

#include <QJsonObject>
#include <QPointer>

#include <QSet>

#include <functional>
#include <utility>
#include <vector>

namespace corvane {

// Carries an item to another folder by two routes, a drop on a folder card and the move sheet,
// which both end in moveItem. On either route an empty folder id means "out of any folder" and is
// turned into an empty optional before the move. moveItem writes through the repository, refreshes
// the lists and then announces the result.
void HomeScreenState::setDraggingItemId(const QString& id) {
    assignProperty(this, draggingItemId_, id, &HomeScreenState::draggingItemIdChanged);
}

void HomeScreenState::itemDropped(const QString& itemId, const QString& folderId) {
    // Cleared before the checks, so the drag state ends even when the move is refused.
    setDraggingItemId(QString());
    if (!mayMoveItems() || itemId.isEmpty())
        return;
    std::optional<QString> target;
    if (!folderId.isEmpty())
        target = folderId;
    spawn(moveItem(itemId, target));
}

void HomeScreenState::moveTapped(const QString& itemId) {
    if (const auto item = shownItem(itemId); item && mayMoveItems())
        spawn(showMoveSheet(*item));
}

QCoro::Task<> HomeScreenState::showMoveSheet(InventoryItem item) {
    // The tiles are built from whatever folders are loaded; with none the sheet gets an empty
    // list.
    const auto& foldersValue = container().read(foldersProvider);
    QList<InventoryFolder> folders;
    if (foldersValue.hasValue())
        folders = foldersValue.value();
    const Alive alive(this);
    QVariantMap args;
    args.insert(QStringLiteral("title"), QStringLiteral("Move “") + item.name() + QStringLiteral("” to…"));
    args.insert(QStringLiteral("folders"), flatFolderTiles(folders));
    const QString sheet = QStringLiteral("features/items/MoveItemSheet.qml");
    const QVariant answer = co_await uiServices().dialogs->open(sheet, args);
    // An invalid answer means the sheet was dismissed and nothing moves. A valid but empty one is
    // a real choice, the place outside all folders, so the two must stay apart.
    if (!alive || !answer.isValid())
        co_return;
    std::optional<QString> target;
    if (!answer.toString().isEmpty())
        target = answer.toString();
    const QString itemId = item.id();
    co_await moveItem(itemId, target);
}

QCoro::Task<> HomeScreenState::moveItem(QString itemId, std::optional<QString> folderId) {
    const Alive alive(this);
    state::Container* c = &container();
    const auto step = [c, itemId, folderId]() -> QCoro::Task<> {
        auto repo = c->read(itemsRepositoryProvider);
        co_await repo->moveItemToFolder(folderId, itemId);
    };
    // A failure is reported under "Move failed: " and skips both the refresh and the success
    // notice.
    if (!co_await noticeOnFailure(step, "Move failed: "))
        co_return;
    co_await refreshAfterWrite(itemId);
    if (!alive)
        co_return;
    // The text follows the target: without a folder the item went to the loose items.
    QString done = QStringLiteral("Item moved to “Items not in a folder”");
    if (folderId)
        done = QStringLiteral("Item moved to folder");
    uiServices().notices->show(done);
}

}  // namespace corvane
