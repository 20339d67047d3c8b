/*
 * Mirrors the current membership for the home page and carries out its two actions. The
 * constructor subscribes and takes a first reading; after that update() turns each real change
 * into one signal. Navigation goes to the router's notifier and sign-out to the auth repository.
 * Without a global container no inventory is reported and both actions do nothing.
 */
#include "core/router/home_gate.h"

#include "core/router/router.h"
#include "core/services/notices.h"
#include "core/services/services.h"
#include "features/auth/auth_provider.h"
#include "features/orgs/org_provider.h"

namespace corvane {

HomeGateState::HomeGateState(QObject* parent) : QObject(parent) {
    if (state::Container* c = state::Container::global())
        membershipSub_ = c->listen(currentMembershipProvider, [this](const std::optional<Membership>&) { update(); });
    update();
}

void HomeGateState::update() {
    std::optional<Membership> current;
    if (state::Container* c = state::Container::global())
        current = c->read(currentMembershipProvider);
    const bool has = current.has_value();
    QString name;
    if (current)
        name = current->organizationName().isEmpty() ? QStringLiteral("Inventory") : current->organizationName();
    // Both values are compared, so a renamed inventory still signals while a repeated, identical
    // membership does not.
    if (has == hasInventory_ && name == inventoryName_)
        return;
    hasInventory_ = has;
    inventoryName_ = name;
    emit membershipChanged();
}

QString HomeGateState::userEmail() const {
    const auto user = currentAuthUser();
    return user ? user->email : QString();
}

void HomeGateState::push(const QString& location) {
    if (state::Container* c = state::Container::global())
        c->notifier(routerProvider).push(location);
}

QCoro::Task<> HomeGateState::runSignOut() {
    state::Container* c = state::Container::global();
    if (!c)
        co_return;
    try {
        co_await c->read(authRepositoryProvider)->signOut();
    } catch (...) {
        // A failed sign-out becomes a notice here, because signOut() spawns this task and waits
        // for no result.
        uiServices().notices->show(friendlyAuthError(std::current_exception()));
    }
    // The guard takes the user to the sign-in page on the sign-out event.
}

}  // namespace corvane
