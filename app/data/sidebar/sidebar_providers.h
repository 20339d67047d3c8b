#pragma once
// The catalog values the inventory sidebar shows per inventory. The home screen, the folder
// pictures and the manage-items screen read the same figures.

#include "core/state/providers.h"
#include "data/folders/folder_statistics.h"
#include "data/items/home_catalog.h"
#include "data/items/paged_items.h"
#include "shared/models/folder.h"
#include "shared/models/item.h"

#include <QList>
#include <QString>

namespace corvane {

// Top-level items of one inventory, names Z before A, the first 2000.
extern const state::Family<state::FutureProvider<QList<InventoryItem>>, QString> sidebarItemsForOrgProvider;
// Every folder of one inventory.
extern const state::Family<state::FutureProvider<QList<InventoryFolder>>, QString> sidebarFoldersForOrgProvider;
// Every folder's exact figures (items, low, subfolders over its subtree; its own items) and
// the loose items, from one backend aggregate. Refreshed with the folders.
extern const state::Family<state::FutureProvider<FolderStatistics>, QString> folderStatisticsForOrgProvider;

// The items directly in one folder, read page by page as the sidebar shows them, keyed by
// `sidebarFolderKey`.
inline constexpr int sidebarFolderPageSize = 100;
extern const state::Family<state::NotifierProvider<PagedItemsNotifier>, QString> sidebarFolderItemsProvider;
QString sidebarFolderKey(const QString& organizationId, const QString& folderId);

// After a write to an inventory's items, stock or folders: every catalog value that shows it
// loads again, wherever it is shown (home, sidebar, item pages), so a writer need not know
// who reads. An empty id stands for every inventory. The home list is refreshed in place
// (its loaded pages stay); `touched` names the items the write changed, when known.
void invalidateCatalog(state::Container& container, const QString& organizationId = {},
                       const TouchedItems& touched = std::nullopt);
// After a write to folders alone (created, renamed, moved, deleted, pictured).
void invalidateFolders(state::Container& container, const QString& organizationId = {});

}  // namespace corvane
