#pragma once
// The stock sheet as the screens of other areas open it: by its name through the dialog
// service, so the home cards and the item page never include the sheet's state.

#include "shared/models/item.h"

#include <QCoro/QCoroTask>

namespace corvane {

enum class AdjustMode { Add, Remove, Correct };

// Opens the sheet for `item` (an item that holds stock itself) and completes with true when it
// closed after a successful change.
QCoro::Task<bool> showAdjustQuantitySheet(InventoryItem item, AdjustMode mode);

}  // namespace corvane
