#pragma once
// The stock sheet as the screens of other areas open it: by its name through the dialog
// service, so the home cards and the item page never include the sheet's state.

#include "shared/models/item.h"

#include <QCoro/QCoroTask>

namespace corvane {

enum class AdjustMode { Add, Remove, Correct };

// How the sheet closed: after a change (with the change's event, for its "Undo"), or not.
struct AdjustOutcome {
    bool applied = false;
    QString eventId;
};

// Opens the sheet for `item` (an item that holds stock itself); completes when it closes.
QCoro::Task<AdjustOutcome> showAdjustQuantitySheet(InventoryItem item, AdjustMode mode);

}  // namespace corvane
