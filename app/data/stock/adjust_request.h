#pragma once
// The stock sheet as the screens of other areas open it: by its name through the dialog
// service, so the home cards and the item page never include the sheet's state.

#include "shared/models/item.h"

#include <QCoro/QCoroTask>

namespace corvane {

enum class AdjustMode { Add, Remove, Correct };

// How the sheet closed: nothing changed, the change was applied, or it waits on this device
// until the server answers again (the sheet has said so).
enum class AdjustOutcome { Cancelled, Applied, Queued };

// Opens the sheet for `item` (an item that holds stock itself).
QCoro::Task<AdjustOutcome> openAdjustQuantitySheet(InventoryItem item, AdjustMode mode);
// The same; true when it closed after a change, applied or waiting.
QCoro::Task<bool> showAdjustQuantitySheet(InventoryItem item, AdjustMode mode);

}  // namespace corvane
