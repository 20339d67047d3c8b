/*
 * Turns the membership providers into the few values the home page binds to, and runs that page's
 * pushes and its sign-out. Both subscriptions lead to the same update(), which reads the two
 * providers afresh, stores the result and signals only on a change. Sign-out is a coroutine behind
 * a flag and goes ahead only after the user confirms.
 */
#include "features/shell/home_gate.h"

#include "core/alive.h"
#include "core/router/router.h"
#include "core/services/dialogs.h"
#include "core/services/notices.h"
#include "core/services/services.h"
#include "data/auth/auth_provider.h"
#include "data/offline/offline_queue.h"
#include "data/orgs/org_provider.h"

namespace corvane {

HomeGateState::HomeGateState(QObject* parent) : QObject(parent) {
    if (state::Container* c = state::Container::global()) {
        membershipSub_ = c->listen(currentMembershipProvider, [this](const std::optional<Membership>&) { update(); });
        membershipsSub_ = c->listen(membershipsProvider, [this](const auto&) { update(); });
    }
    update();
}

void HomeGateState::update() {
    std::optional<Membership> current;
    bool deciding = false;
    if (state::Container* c = state::Container::global()) {
        current = c->read(currentMembershipProvider);
        const auto& memberships = c->read(membershipsProvider);
        // A failed load counts as an answer too, so an error ends the deciding state. Without a
        // container the local flag stays false, and the first update ends deciding as well.
        deciding = !memberships.hasValue() && !memberships.hasError();
    }
    const bool has = current.has_value();
    QString name;
    if (current)
        name = current->organizationName().isEmpty() ? QStringLiteral("Inventory") : current->organizationName();
    // Once decided, a reload of the memberships does not take the page away.
    deciding = deciding && deciding_;
    // One signal serves three properties, so it is sent only when at least one of them differs.
    if (has == hasInventory_ && name == inventoryName_ && deciding == deciding_)
        return;
    deciding_ = deciding;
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
    if (!c || signingOut_)
        co_return;
    // Asked the same way as from the settings, and sent once however often it is chosen.
    signingOut_ = true;
    // The dialog and the request both suspend, and this object may be destroyed meanwhile: members
    // are touched only after asking `alive`.
    const Alive alive(this);
    ConfirmRequest ask;
    ask.title = QStringLiteral("Sign out?");
    ask.message = QStringLiteral("You will need your email and password to sign in again.");
    ask.confirmLabel = QStringLiteral("Sign out");
    const bool out = co_await confirmSignOut(*c, ask);
    if (!alive)
        co_return;
    if (!out) {
        signingOut_ = false;
        co_return;
    }
    try {
        co_await c->read(authRepositoryProvider)->signOut();
    } catch (...) {
        // A failed sign-out ends as a notice, and the flag is released below so it can be tried
        // again.
        uiServices().notices->show(friendlyAuthError(std::current_exception()));
    }
    if (alive)
        signingOut_ = false;
    // The guard takes the user to the sign-in page on the sign-out event.
}

}  // namespace corvane
