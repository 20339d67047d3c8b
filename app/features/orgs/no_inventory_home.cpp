#include "features/orgs/no_inventory_home.h"

#include "core/alive.h"
#include "core/qml_property.h"
#include "core/router/router.h"
#include "core/state/container.h"
#include "features/auth/auth_provider.h"
#include "features/orgs/create_inventory_dialog.h"
#include "features/orgs/org_flows.h"
#include "features/orgs/org_provider.h"

namespace corvane {

void NoInventoryHomeState::setInviteToken(const QString& token) {
    assignProperty(this, inviteToken_, token, &NoInventoryHomeState::inviteTokenChanged);
}

void NoInventoryHomeState::setBusy(bool busy) {
    assignProperty(this, busy_, busy, &NoInventoryHomeState::busyChanged);
}

void NoInventoryHomeState::setErrorText(const QString& text) {
    assignProperty(this, errorText_, text, &NoInventoryHomeState::errorTextChanged);
}

void NoInventoryHomeState::setInfoText(const QString& text) {
    assignProperty(this, infoText_, text, &NoInventoryHomeState::infoTextChanged);
}

QCoro::Task<> NoInventoryHomeState::accept() {
    if (busy_)
        co_return;
    const QString token = inviteToken_.trimmed();
    if (token.isEmpty()) {
        setErrorText(QStringLiteral("Paste an invite token first."));
        co_return;
    }
    state::Container* c = state::Container::global();
    if (!c)
        co_return;
    setBusy(true);
    setErrorText(QString());
    setInfoText(QString());
    const Alive alive(this);
    std::exception_ptr failure;
    try {
        co_await acceptInviteAndSelect(*c, token);
    } catch (...) {
        failure = std::current_exception();
    }
    // Selecting the inventory normally replaces this view at once.
    if (!alive)
        co_return;
    setBusy(false);
    if (failure) {
        setErrorText(corvane::errorText(failure));
        co_return;
    }
    setInfoText(QStringLiteral("Invite accepted."));
    setInviteToken(QString());
}

void NoInventoryHomeState::selectInventory(const QString& organizationId) {
    if (state::Container* c = state::Container::global())
        c->notifier(selectedOrgIdProvider).selectOrganization(organizationId);
}

void NoInventoryHomeState::createInventory() {
    showCreateInventoryDialog();
}

void NoInventoryHomeState::openSettings() {
    if (state::Container* c = state::Container::global())
        c->notifier(routerProvider).push(QStringLiteral("/settings"));
}

}  // namespace corvane
