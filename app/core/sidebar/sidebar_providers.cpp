/*
 * Loads an inventory's items and folders through the items repository, as two provider families
 * keyed by organization id.
 */
#include "core/sidebar/sidebar_providers.h"

#include "features/items/items_repository.h"

namespace corvane {

// The ref and the id are taken by value, so they live in the coroutine's frame and stay valid
// across co_await.
const state::Family<state::FutureProvider<QList<InventoryItem>>, QString> sidebarItemsForOrgProvider{
    QStringLiteral("sidebarItemsForOrgProvider"),
    [](state::Ref ref, QString organizationId) -> QCoro::Task<QList<InventoryItem>> {
        auto repo = ref.read(itemsRepositoryProvider);
        ListItemsQuery query;
        query.organizationId = organizationId;
        // A longer catalog is cut off here, so the list's size is no count of the inventory.
        query.limit = 2000;
        query.entireCatalog = true;
        co_return co_await repo->listItems(query);
    }};

const state::Family<state::FutureProvider<QList<InventoryFolder>>, QString> sidebarFoldersForOrgProvider{
    QStringLiteral("sidebarFoldersForOrgProvider"),
    [](state::Ref ref, QString organizationId) -> QCoro::Task<QList<InventoryFolder>> {
        auto repo = ref.read(itemsRepositoryProvider);
        co_return co_await repo->listFolders(organizationId);
    }};

}  // namespace corvane
