/*
 * Keeps the cart state in step with the backend for the selected inventory. A line change runs
 * through lineOperation(), which reloads the draft through refresh() on success and records the
 * text of a failure; clear() and commit() reload by themselves. The inventory is read anew at the
 * start of each operation. After an await the notifier may be gone, so a QPointer and isActive()
 * are checked before the state is touched.
 */
#include "data/cart/cart_provider.h"

#include "core/error_text.h"
#include "data/offline/offline_queue.h"

#include <supa/errors.h>

#include <QPointer>
#include <QTimer>

#include <stdexcept>

namespace corvane {

CartNotifier::CartNotifier(state::Container* container, std::shared_ptr<CartRepository> repo)
    : container_(container), repo_(std::move(repo)) {
    // Read before listening, so that the listener has a value to compare with and a repeated
    // notice of the same membership starts no reload.
    lastMembership_ = container_->read(currentMembershipProvider);
    membershipSub_ = container_->listen(currentMembershipProvider, [this](const std::optional<Membership>& m) {
        if (m == lastMembership_)
            return;
        lastMembership_ = m;
        spawn(refresh());
    });
    // Puts the first load off until the event loop runs, when construction is over. With `this` as
    // context, the timer does nothing once the notifier is destroyed.
    QTimer::singleShot(0, this, [this]() {
        if (isActive())
            spawn(refresh());
    });
}

std::optional<QString> CartNotifier::orgId() const {
    return currentOrgIdOf(container_->read(currentMembershipProvider));
}

QCoro::Task<void> CartNotifier::refresh() {
    const auto org = orgId();
    if (!org) {
        setState(CartState{});
        co_return;
    }
    QPointer<CartNotifier> self(this);
    // The old lines stay visible while loading; only the flag is raised and the previous error
    // removed.
    setState(state().copyWith(true, std::nullopt, true));
    // This copy lives in the coroutine frame and keeps the repository alive during the await, even
    // if the notifier is destroyed.
    auto repo = repo_;
    const QString organizationId = *org;
    // No structured binding over the awaited pair and no co_return inside the try: g++ 12
    // destroys parts of such coroutine frames twice.
    std::optional<std::pair<TransferCart, QList<TransferCartLine>>> draft;
    std::exception_ptr failure;
    try {
        draft = co_await repo->loadDraft(organizationId);
    } catch (...) {
        failure = std::current_exception();
    }
    // `self` must be tested first: isActive() is a member call and needs a living notifier.
    if (!self || !isActive())
        co_return;
    if (failure) {
        setState(state().copyWith(false, failureSentence(failure)));
        co_return;
    }
    // Starting from a fresh state also resets `loading` and `error`.
    CartState next;
    next.cart = std::move(draft->first);
    next.lines = std::move(draft->second);
    setState(std::move(next));
}

QCoro::Task<void> CartNotifier::lineOperation(QCoro::Task<void> call) {
    QPointer<CartNotifier> self(this);
    try {
        co_await std::move(call);
    } catch (...) {
        // No reload follows a failure: its first step would wipe the error just set.
        if (self && isActive())
            setState(state().copyWith(std::nullopt, failureSentence(std::current_exception())));
        throw;
    }
    if (self && isActive())
        co_await refresh();
}

QCoro::Task<bool> CartNotifier::addItem(QString itemId, int quantity, QString itemName) {
    const auto org = orgId();
    if (!org)
        co_return true;
    // Kept beyond the handler so that the original failure can still be thrown if the queue does
    // not take the addition.
    std::exception_ptr unreachable;
    try {
        co_await lineOperation(repo_->addItem(itemId, *org, quantity));
    } catch (const supa::NetworkError& e) {
        // One that may have arrived is not kept: sending it again could add it twice.
        if (e.mayHaveArrived())
            throw;
        unreachable = std::current_exception();
    }
    if (!unreachable)
        co_return true;
    // The caller thus gets false only for an addition the queue accepted.
    if (!container_->notifier(offlineQueueProvider).enqueueCartAdd(*org, itemId, itemName, quantity))
        std::rethrow_exception(unreachable);
    co_return false;
}

QCoro::Task<void> CartNotifier::setQuantity(QString itemId, int quantity) {
    const auto org = orgId();
    if (!org)
        co_return;
    if (quantity <= 0) {
        co_await removeItem(itemId);
        co_return;
    }
    co_await lineOperation(repo_->setLineQuantity(itemId, *org, quantity));
}

QCoro::Task<void> CartNotifier::setLineFolder(QString itemId, std::optional<QString> folderId) {
    const auto org = orgId();
    if (!org)
        co_return;
    co_await lineOperation(repo_->setLineFolder(itemId, *org, folderId));
}

QCoro::Task<void> CartNotifier::removeItem(QString itemId) {
    const auto org = orgId();
    if (!org)
        co_return;
    co_await lineOperation(repo_->removeLine(itemId, *org));
}

QCoro::Task<void> CartNotifier::clear() {
    const auto org = orgId();
    if (!org)
        co_return;
    QPointer<CartNotifier> self(this);
    auto repo = repo_;
    // Not run through lineOperation(): a failure goes to the caller without setting `error`.
    co_await repo->clear(*org);
    if (self && isActive())
        co_await refresh();
}

QCoro::Task<QJsonObject> CartNotifier::commit(QString jobName, QString targetOrganizationId,
                                              std::optional<QString> jobId) {
    const auto org = orgId();
    if (!org)
        throw std::runtime_error("No inventory selected");
    QPointer<CartNotifier> self(this);
    auto repo = repo_;
    QJsonObject result = co_await repo->commit(jobName, *org, targetOrganizationId, jobId);
    // refresh() turns a load failure into state, so a failed reload cannot hide the result of a
    // commit that succeeded.
    if (self && isActive())
        co_await refresh();
    co_return result;
}

const state::NotifierProvider<CartNotifier> cartProvider{
    QStringLiteral("cartProvider"),
    [](state::Ref ref) {
        return std::make_unique<CartNotifier>(&ref.container(), ref.read(cartRepositoryProvider));
    },
    state::Lifetime::KeepAlive};

}  // namespace corvane
