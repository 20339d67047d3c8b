#pragma once
// The catalog lists the inventory sidebar shows per inventory. The home screen, the folder
// pictures and the manage-items screen read the same lists.

#include "core/state/providers.h"
#include "data/items/home_catalog.h"
#include "shared/models/folder.h"
#include "shared/models/item.h"

#include <QList>
#include <QString>

namespace corvane {

// Top-level items of one inventory, names Z before A, the first 2000.
extern const state::Family<state::FutureProvider<QList<InventoryItem>>, QString> sidebarItemsForOrgProvider;
// Every folder of one inventory.
extern const state::Family<state::FutureProvider<QList<InventoryFolder>>, QString> sidebarFoldersForOrgProvider;

// After a write to an inventory's items, stock or folders: every catalog value that shows it
// loads again, wherever it is shown (home, sidebar, item pages), so a writer need not know
// who reads. An empty id stands for every inventory. The home list is refreshed in place
// (its loaded pages stay); `touched` names the items the write changed, when known.
void invalidateCatalog(state::Container& container, const QString& organizationId = {},
                       const TouchedItems& touched = std::nullopt);
// After a write to folders alone (created, renamed, moved, deleted, pictured).
void invalidateFolders(state::Container& container, const QString& organizationId = {});

}  // namespace corvane
