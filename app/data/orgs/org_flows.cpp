/*
 * Carries out the steps for joining, leaving and renaming an inventory. Joining notes the
 * memberships held before, calls the repository, reloads, and compares the two lists to find what
 * to select. Leaving removes the row on the backend first and touches local state only afterwards,
 * so a throw from the repository leaves the container as it was. The text helpers and the name
 * check work on their arguments alone.
 */
#include "data/orgs/org_flows.h"

#include "core/error_text.h"
#include "core/state/providers.h"
#include "core/state/settled.h"
#include "data/members/members_repository.h"
#include "data/orgs/org_provider.h"

namespace corvane {

QCoro::Task<QList<Membership>> reloadMemberships(state::Container& container) {
    // Invalidating first makes the wait cover a fresh load; without it an already settled list
    // could come back.
    container.invalidate(membershipsProvider);
    co_return co_await state::settled(container, membershipsProvider);
}

std::optional<Membership> acceptedMembership(const QList<Membership>& before, const QList<Membership>& after) {
    if (after.isEmpty())
        return std::nullopt;
    // Searches from the back: with A, B before and A, C, B, D after, it returns D without looking
    // at C.
    for (auto it = after.crbegin(); it != after.crend(); ++it) {
        const bool known = std::any_of(before.cbegin(), before.cend(), [&](const Membership& m) {
            return m.organizationId() == it->organizationId();
        });
        if (!known)
            return *it;
    }
    // An invite to an inventory the user already had adds nothing new, so the last entry stands
    // in.
    return after.last();
}

QCoro::Task<void> acceptInviteAndSelect(state::Container& container, QString token) {
    // What the user had before, when it is known; reading it here would only start a load.
    QList<Membership> before;
    // If `before` stays empty, every reloaded membership counts as new and the last one is
    // selected.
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

QCoro::Task<void> leaveInventory(state::Container& container, Membership membership) {
    auto members = container.read(membersRepositoryProvider);
    co_await members->removeMember(membership.id());
    // The selection goes first, so the reloaded list does not read as access taken away.
    const std::optional<QString> selected = container.read(selectedOrgIdProvider);
    // With A selected, leaving B keeps A; leaving A clears it.
    if (!selected || *selected == membership.organizationId())
        co_await container.notifier(selectedOrgIdProvider).select(std::nullopt);
    container.invalidate(membershipsProvider);
}

namespace {
QString quotedOr(const QString& name, const char* fallback) {
    return name.isEmpty() ? QString::fromUtf8(fallback) : QStringLiteral("\u201c%1\u201d").arg(name);
}
}  // namespace

QString leaveQuestionText(const QString& inventoryName) {
    return QStringLiteral("Leave %1? You lose access to it at once; an admin can invite you again.")
        .arg(quotedOr(inventoryName, "this inventory"));
}

ConfirmRequest leaveQuestion(const QString& inventoryName) {
    ConfirmRequest ask;
    ask.title = QStringLiteral("Leave inventory?");
    ask.message = leaveQuestionText(inventoryName);
    ask.confirmLabel = QStringLiteral("Leave");
    ask.destructive = true;
    return ask;
}

QString leaveFailureText(std::exception_ptr failure, const QString& inventoryName) {
    // The case is recognised by a marker inside the error text, so the marker must match the
    // backend's wording.
    if (errorText(failure).contains(QLatin1String("last_admin")))
        return QStringLiteral("You are the last admin of %1. Make someone else an admin on the Team page before "
                              "you leave, or delete the inventory.")
            .arg(quotedOr(inventoryName, "this inventory"));
    return failureSentence(failure);
}

std::optional<QString> checkedInventoryName(const QString& typed, QString* error) {
    const QString name = typed.trimmed();
    if (name.isEmpty()) {
        *error = QStringLiteral("Enter a name.");
        return std::nullopt;
    }
    // QString::size() would count an emoji outside the basic plane as two; here it counts as one.
    // Exactly 120 characters pass.
    if (name.toUcs4().size() > inventoryNameMaxLength) {  // characters, as the backend counts them
        *error = QStringLiteral("That name is too long: use at most %1 characters.").arg(inventoryNameMaxLength);
        return std::nullopt;
    }
    return name;
}

}  // namespace corvane
