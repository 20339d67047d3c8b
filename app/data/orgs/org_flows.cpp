#include "data/orgs/org_flows.h"

#include "core/state/providers.h"
#include "core/state/settled.h"
#include "data/members/members_repository.h"
#include "data/orgs/org_provider.h"

namespace corvane {

QCoro::Task<QList<Membership>> reloadMemberships(state::Container& container) {
    container.invalidate(membershipsProvider);
    co_return co_await state::settled(container, membershipsProvider);
}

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
