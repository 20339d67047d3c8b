/*
 * Opens the create-inventory dialog for QML and runs the creation behind it. One attempt makes the
 * inventory, selects it, reloads the memberships and resets the catalog, in that order; only when
 * all of it succeeds are listeners told and the home page opened.
 */
#include "features/orgs/create_inventory_dialog.h"

#include "core/alive.h"
#include "core/qml_property.h"
#include "core/router/router.h"
#include "core/services/dialogs.h"
#include "core/services/services.h"
#include "data/sidebar/sidebar_providers.h"
#include "core/state/container.h"
#include "data/auth/auth_provider.h"
#include "data/items/home_catalog.h"
#include "data/orgs/org_flows.h"
#include "data/orgs/org_provider.h"

#include <stdexcept>

namespace corvane {


namespace {
// The callback is taken by value, so the coroutine keeps its own copy after the QML call has
// returned.
QCoro::Task<> openThenCall(QJSValue onClosed) {
    co_await showCreateInventoryDialog();
    if (onClosed.isCallable())
        onClosed.call();
}
}  // namespace

void OrgDialogs::showCreateInventoryDialog(const QJSValue& onClosed) {
    spawn(openThenCall(onClosed));
}

void CreateInventoryDialogState::setName(const QString& name) {
    assignProperty(this, name_, name, &CreateInventoryDialogState::nameChanged);
}

QCoro::Task<> CreateInventoryDialogState::create() {
    if (busy())
        co_return;
    const QString name = name_.trimmed();
    if (name.isEmpty()) {
        setErrorText(QStringLiteral("Enter a name"));
        co_return;
    }
    state::Container& c = container();
    QString organizationId;
    const auto step = [&]() -> QCoro::Task<> {
        const QJsonObject created = co_await c.read(orgRepositoryProvider)->createOrganization(name);
        organizationId = created.value(QStringLiteral("id")).toString();
        // A missing or non-string id reads as an empty string; throwing here ends the step before
        // anything is selected.
        if (organizationId.isEmpty())
            throw std::runtime_error("The new inventory has no id.");
        const std::optional<QString> selected = organizationId;
        co_await c.notifier(selectedOrgIdProvider).select(selected);
        co_await reloadMemberships(c);
        // A new inventory opens on its folder overview, whatever was shown before.
        c.notifier(catalogScopeProvider).set(CatalogScope::overview());
        invalidateCatalog(c, organizationId);
    };
    const bool ok = co_await attempt(step);
    if (!ok)
        co_return;
    // Handlers of the signal may destroy this object, so it is checked again before navigating.
    const Alive alive(this);
    emit created(organizationId);
    if (alive)
        go(QStringLiteral("/home"));
}

}  // namespace corvane
