#include "features/orgs/create_inventory_dialog.h"

#include "core/alive.h"
#include "core/qml_property.h"
#include "core/router/router.h"
#include "core/services/dialogs.h"
#include "core/services/services.h"
#include "core/sidebar/sidebar_providers.h"
#include "core/state/container.h"
#include "features/auth/auth_provider.h"
#include "features/items/home_catalog.h"
#include "features/orgs/org_flows.h"
#include "features/orgs/org_provider.h"

#include <stdexcept>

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

void CreateInventoryDialogState::setName(const QString& name) {
    assignProperty(this, name_, name, &CreateInventoryDialogState::nameChanged);
}

void CreateInventoryDialogState::setBusy(bool busy) {
    assignProperty(this, busy_, busy, &CreateInventoryDialogState::busyChanged);
}

void CreateInventoryDialogState::setErrorText(const QString& text) {
    assignProperty(this, errorText_, text, &CreateInventoryDialogState::errorTextChanged);
}

QCoro::Task<> CreateInventoryDialogState::create() {
    if (busy_)
        co_return;
    const QString name = name_.trimmed();
    if (name.isEmpty()) {
        setErrorText(QStringLiteral("Enter a name"));
        co_return;
    }
    state::Container* c = state::Container::global();
    if (!c)
        co_return;
    setBusy(true);
    setErrorText(QString());
    const Alive alive(this);
    QString organizationId;
    std::exception_ptr failure;
    try {
        auto orgs = c->read(orgRepositoryProvider);
        const QJsonObject created = co_await orgs->createOrganization(name);
        organizationId = created.value(QStringLiteral("id")).toString();
        if (organizationId.isEmpty())
            throw std::runtime_error("The new inventory has no id.");
        const std::optional<QString> selected = organizationId;
        co_await c->notifier(selectedOrgIdProvider).select(selected);
        co_await reloadMemberships(*c);
        // A new inventory opens on its folder overview, whatever was shown before.
        c->notifier(catalogScopeProvider).set(CatalogScope::overview());
        c->invalidate(foldersProvider);
        c->invalidateFamily(sidebarItemsForOrgProvider.name());
        c->invalidateFamily(sidebarFoldersForOrgProvider.name());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    setBusy(false);
    if (failure) {
        setErrorText(corvane::errorText(failure));
        co_return;
    }
    emit created(organizationId);
    if (alive)
        c->notifier(routerProvider).go(QStringLiteral("/home"));
}

}  // namespace corvane
