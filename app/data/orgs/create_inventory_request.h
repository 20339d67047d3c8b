#pragma once
// The create-inventory dialog as the first-run home, the sidebar and settings open it: by its
// name through the dialog service.

#include <QCoro/QCoroTask>

namespace corvane {

// Opens the create-inventory dialog and completes when it closes, whichever way.
QCoro::Task<void> showCreateInventoryDialog();

}  // namespace corvane
