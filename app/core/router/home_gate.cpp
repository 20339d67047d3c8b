#include "core/router/home_gate.h"

#include "core/router/router.h"
#include "core/services/notices.h"
#include "core/services/services.h"
#include "features/auth/auth_provider.h"

namespace corvane {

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
        uiServices().notices->show(friendlyAuthError(std::current_exception()));
    }
    // The guard takes the user to the sign-in page on the sign-out event.
}

}  // namespace corvane
