#pragma once
// The catalog lists the inventory sidebar shows per inventory. The home screen, the folder
// pictures and the manage-items screen read the same lists.

#include "core/state/providers.h"
#include "shared/models/folder.h"
#include "shared/models/item.h"

#include <QList>
#include <QString>

namespace corvane {

// Top-level items of one inventory, names Z before A, the first 2000.
extern const state::Family<state::FutureProvider<QList<InventoryItem>>, QString> sidebarItemsForOrgProvider;
// Every folder of one inventory.
extern const state::Family<state::FutureProvider<QList<InventoryFolder>>, QString> sidebarFoldersForOrgProvider;

}  // namespace corvane
