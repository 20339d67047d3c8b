#include "data/sidebar/sidebar_providers.h"

#include "data/items/home_catalog.h"
#include "data/items/items_repository.h"

namespace corvane {

const state::Family<state::FutureProvider<QList<InventoryItem>>, QString> sidebarItemsForOrgProvider{
    QStringLiteral("sidebarItemsForOrgProvider"),
    [](state::Ref ref, QString organizationId) -> QCoro::Task<QList<InventoryItem>> {
        auto repo = ref.read(itemsRepositoryProvider);
        ListItemsQuery query;
        query.organizationId = organizationId;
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

void invalidateFolders(state::Container& container, const QString& organizationId) {
    container.invalidate(foldersProvider);
    if (organizationId.isEmpty())
        container.invalidateFamily(sidebarFoldersForOrgProvider.name());
    else
        container.invalidate(sidebarFoldersForOrgProvider(organizationId));
}

void invalidateCatalog(state::Container& container, const QString& organizationId, const TouchedItems& touched) {
    refreshHomeCatalogInPlace(container, touched);
    container.invalidate(unfiledItemsProvider);
    if (organizationId.isEmpty())
        container.invalidateFamily(sidebarItemsForOrgProvider.name());
    else
        container.invalidate(sidebarItemsForOrgProvider(organizationId));
    invalidateFolders(container, organizationId);
    container.invalidateFamily(itemProvider.name());
    container.invalidateFamily(itemVariationsProvider.name());
    container.invalidateFamily(itemHistoryProvider.name());
}

}  // namespace corvane
