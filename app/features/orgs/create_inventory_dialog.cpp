#include "features/orgs/create_inventory_dialog.h"

#include "core/services/dialogs.h"
#include "core/services/services.h"

namespace corvane {

QCoro::Task<void> showCreateInventoryDialog() {
    co_await uiServices().dialogs->open(QStringLiteral("features/orgs/CreateInventoryDialog.qml"));
}

namespace {
QCoro::Task<> openThenCall(QJSValue onClosed) {
    co_await showCreateInventoryDialog();
    if (onClosed.isCallable())
        onClosed.call();
}
}  // namespace

void OrgDialogs::showCreateInventoryDialog(const QJSValue& onClosed) {
    openThenCall(onClosed);
}

}  // namespace corvane
