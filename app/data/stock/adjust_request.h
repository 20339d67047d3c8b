#pragma once
// The stock sheet as the screens of other areas open it: by its name through the dialog
// service, so the home cards and the item page never include the sheet's state.

#include "shared/models/item.h"

#include <QCoro/QCoroTask>

namespace corvane {

enum class AdjustMode { Add, Remove, Correct };

// What the notice says after a change in `mode`: "Stock added", "Stock removed", "Stock corrected".
QString adjustDoneText(AdjustMode mode);

// How the sheet closed: after a change applied (with its event, for the notice's "Undo"), after
// a change that waits on this device until the server answers again (the sheet has said so),
// or with nothing changed.
struct AdjustOutcome {
    bool applied = false;
    bool queued = false;
    QString eventId;
    bool changed() const { return applied || queued; }
};

// Opens the sheet for `item` (an item that holds stock itself); completes when it closes.
QCoro::Task<AdjustOutcome> showAdjustQuantitySheet(InventoryItem item, AdjustMode mode);

}  // namespace corvane
