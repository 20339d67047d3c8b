/*
 * Reloads the user's memberships and, after an invite is accepted, selects the inventory it led
 * to. Accepting notes the known memberships first, then sends the token, waits for a fresh list
 * and compares the two; the order matters because the reload replaces the earlier list.
 */
#include "features/orgs/org_flows.h"

#include "core/state/providers.h"
#include "features/members/members_repository.h"
#include "features/orgs/org_provider.h"

#include <QCoro/QCoroSignal>

#include <memory>

namespace corvane {

namespace {
// Fires once the watched value has settled.
class Settled : public QObject {
    Q_OBJECT
signals:
    void done();
};
}  // namespace

QCoro::Task<QList<Membership>> reloadMemberships(state::Container& container) {
    container.invalidate(membershipsProvider);
    // Declared before the subscription and so destroyed after it: the callback cannot emit through
    // a deleted object.
    auto settled = std::make_unique<Settled>();
    Settled* signal = settled.get();
    // Listening keeps the value alive until it has loaded.
    state::Subscription sub = container.listen(membershipsProvider, [signal](const state::AsyncValue<QList<Membership>>& v) {
        if (!v.isLoading())
            emit signal->done();
    });
    // Waits only while loading is still on; a value that has already settled might send no further
    // signal to end the wait.
    if (container.read(membershipsProvider).isLoading())
        co_await qCoro(signal, &Settled::done);
    const state::AsyncValue<QList<Membership>>& value = container.read(membershipsProvider);
    if (value.hasError())
        std::rethrow_exception(value.error());
    co_return value.value();
}

// Looks from the back for an inventory absent from the earlier list: with A, B before and A, C, B
// after, B is known and C is returned. If nothing is new, the last entry is taken.
std::optional<Membership> acceptedMembership(const QList<Membership>& before, const QList<Membership>& after) {
    if (after.isEmpty())
        return std::nullopt;
    for (auto it = after.crbegin(); it != after.crend(); ++it) {
        const bool known = std::any_of(before.cbegin(), before.cend(), [&](const Membership& m) {
            return m.organizationId() == it->organizationId();
        });
        if (!known)
            return *it;
    }
    return after.last();
}

QCoro::Task<void> acceptInviteAndSelect(state::Container& container, QString token) {
    // What the user had before, when it is known; reading it here would only start a load.
    QList<Membership> before;
    if (container.contains(membershipsProvider.key()))
        before = usableMemberships(container.read(membershipsProvider));
    auto members = container.read(membersRepositoryProvider);
    co_await members->acceptInvite(token);
    const QList<Membership> after = co_await reloadMemberships(container);
    if (const std::optional<Membership> joined = acceptedMembership(before, after)) {
        const std::optional<QString> id = joined->organizationId();
        co_await container.notifier(selectedOrgIdProvider).select(id);
    }
}

}  // namespace corvane

#include "org_flows.moc"
