/*
 * Loads one inventory's items, folders and folder figures through the items repository, and marks
 * those values stale after a write. The loads are families keyed by organization id. A folder's
 * item pages need two ids but a family takes one argument, so the ids are joined into one string
 * key and split again in the factory. An item write also goes through the folder invalidation,
 * because the folder figures count items.
 */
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

const state::Family<state::FutureProvider<FolderStatistics>, QString> folderStatisticsForOrgProvider{
    QStringLiteral("folderStatisticsForOrgProvider"),
    [](state::Ref ref, QString organizationId) -> QCoro::Task<FolderStatistics> {
        auto repo = ref.read(itemsRepositoryProvider);
        co_return co_await repo->folderStatistics(organizationId);
    }};

QString sidebarFolderKey(const QString& organizationId, const QString& folderId) {
    return organizationId + QLatin1Char('/') + folderId;
}

const state::Family<state::NotifierProvider<PagedItemsNotifier>, QString> sidebarFolderItemsProvider{
    QStringLiteral("sidebarFolderItemsProvider"), [](state::Ref ref, QString key) {
        // The split is at the first slash, so an organization id must not contain one: "org1/f9"
        // gives "org1" and "f9". Without a slash, `indexOf` returns -1, so `mid(0)` takes the
        // whole key as the folder id and the organization stays empty.
        const qsizetype slash = key.indexOf(QLatin1Char('/'));
        ListItemsQuery query;
        query.organizationId = slash > 0 ? key.left(slash) : QString();
        query.folderId = key.mid(slash + 1);
        query.limit = sidebarFolderPageSize;
        return std::make_unique<PagedItemsNotifier>(ref.read(itemsRepositoryProvider), query, false);
    }};

void invalidateFolders(state::Container& container, const QString& organizationId) {
    container.invalidate(foldersProvider);
    // With no id there is no single entry to name, so the families are dropped whole, by name.
    if (organizationId.isEmpty()) {
        container.invalidateFamily(sidebarFoldersForOrgProvider.name());
        container.invalidateFamily(folderStatisticsForOrgProvider.name());
    } else {
        container.invalidate(sidebarFoldersForOrgProvider(organizationId));
        container.invalidate(folderStatisticsForOrgProvider(organizationId));
    }
}

void invalidateCatalog(state::Container& container, const QString& organizationId, const TouchedItems& touched) {
    refreshHomeCatalogInPlace(container, touched);
    container.invalidate(unfiledItemsProvider);
    if (organizationId.isEmpty())
        container.invalidateFamily(sidebarItemsForOrgProvider.name());
    else
        container.invalidate(sidebarItemsForOrgProvider(organizationId));
    // Every open folder's pages (their keys start with the inventory's id).
    container.invalidateFamily(sidebarFolderItemsProvider.name());
    invalidateFolders(container, organizationId);
    // The item families are dropped whole even when an inventory or `touched` items are given.
    container.invalidateFamily(itemProvider.name());
    container.invalidateFamily(itemVariationsProvider.name());
    container.invalidateFamily(itemHistoryProvider.name());
}

}  // namespace corvane
