/*
 * Serves the home page while no inventory is selected: it accepts a pasted invite token, picks an
 * existing inventory, or hands over to the create dialog or the settings. The selection itself
 * lives in the container, not in this object.
 */
#include "features/orgs/no_inventory_home.h"

#include "core/alive.h"
#include "core/qml_property.h"
#include "core/router/router.h"
#include "core/state/container.h"
#include "data/auth/auth_provider.h"
#include "features/orgs/create_inventory_dialog.h"
#include "data/orgs/org_flows.h"
#include "data/orgs/org_provider.h"

namespace corvane {

void NoInventoryHomeState::setInviteToken(const QString& token) {
    assignProperty(this, inviteToken_, token, &NoInventoryHomeState::inviteTokenChanged);
}

QCoro::Task<> NoInventoryHomeState::accept() {
    if (busy())
        co_return;
    const QString token = inviteToken_.trimmed();
    if (token.isEmpty()) {
        setErrorText(QStringLiteral("Paste an invite token first."));
        co_return;
    }
    // Takes away the message of an earlier acceptance, which would otherwise stand beside a new
    // error.
    setInfoText(QString());
    state::Container& c = container();
    // Selecting the inventory normally replaces this view at once (attempt then stops).
    const auto step = [&c, token]() { return acceptInviteAndSelect(c, token); };
    if (!co_await attempt(step))
        co_return;
    setInfoText(QStringLiteral("Invite accepted."));
    // Cleared only on success, so a failed attempt leaves the token in place for another try.
    setInviteToken(QString());
}

void NoInventoryHomeState::selectInventory(const QString& organizationId) {
    container().notifier(selectedOrgIdProvider).selectOrganization(organizationId);
}

void NoInventoryHomeState::createInventory() {
    spawn(showCreateInventoryDialog());
}

void NoInventoryHomeState::openSettings() {
    push(QStringLiteral("/settings"));
}

}  // namespace corvane
