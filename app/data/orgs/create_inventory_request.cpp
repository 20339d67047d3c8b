/*
 * Hands a fixed QML path to the dialog service and waits until that call finishes.
 */
#include "data/orgs/create_inventory_request.h"

#include "core/services/dialogs.h"
#include "core/services/services.h"

namespace corvane {

QCoro::Task<void> showCreateInventoryDialog() {
    co_await uiServices().dialogs->open(QStringLiteral("features/orgs/CreateInventoryDialog.qml"));
}

}  // namespace corvane
