/*
 * Keeps open views in step with the backend through two realtime channels and a set of state
 * subscriptions. Changes of membership, feature flags or user feed one deferred rebuild, which
 * opens, swaps or removes channels by comparing keys. Row events restart a short timer that ends
 * in a catalog and cart refresh; membership events and refusals restart another that invalidates
 * the memberships. Each settled list is compared with the previous one to notice a lost inventory.
 * Following begins with start(), and after dispose() the guards turn late callbacks into no-ops.
 */
#include "data/realtime_sync.h"

#include "data/feature_flags.h"
#include "core/connectivity_banner.h"
#include "data/sidebar/sidebar_providers.h"
#include "core/startup.h"
#include "core/supabase_client.h"
#include "data/cart/cart_provider.h"
#include "data/items/home_catalog.h"
#include "data/orgs/org_provider.h"
#include "core/error_text.h"
#include "core/router/router.h"
#include "core/services/notices.h"
#include "core/services/services.h"
#include "core/spawn.h"
#include "data/auth/auth_provider.h"

#include <utility>

namespace corvane {

// Channel failures are the client's business (it re-joins on reconnection); a join that
// fails or times out must not escape as an unhandled task.
QCoro::Task<> joinChannelQuietly(QPointer<supa::RealtimeChannel> channel) {
    if (!channel)
        co_return;
    try {
        co_await channel->subscribe();
    } catch (...) {
    }
}

// The guarded pointers are taken by value, so the coroutine holds its own copies while it is
// suspended. If either object is already gone there is nothing left to remove.
QCoro::Task<> removeChannelQuietly(QPointer<supa::RealtimeClient> realtime, QPointer<supa::RealtimeChannel> channel) {
    if (!realtime || !channel)
        co_return;
    try {
        co_await realtime->removeChannel(channel);
    } catch (...) {
    }
}


RealtimeSyncState::RealtimeSyncState(state::Container* container, supa::Client* client, QObject* parent)
    : QObject(parent), container_(container), client_(client) {
    refreshTimer_.setSingleShot(true);
    refreshTimer_.setInterval(refreshDelayMs);
    // A coarse timer may fire up to 5% early; the refresh waits the full pause.
    refreshTimer_.setTimerType(Qt::PreciseTimer);
    connect(&refreshTimer_, &QTimer::timeout, this, &RealtimeSyncState::refresh);
    membershipTimer_.setSingleShot(true);
    membershipTimer_.setInterval(refreshDelayMs);
    connect(&membershipTimer_, &QTimer::timeout, this, &RealtimeSyncState::reloadMemberships);
}

RealtimeSyncState::~RealtimeSyncState() { dispose(); }

void RealtimeSyncState::start() {
    if (disposed_ || !container_)
        return;
    // These callbacks capture a bare `this`. That holds because the subscriptions are members and
    // dispose() resets them before the object goes away.
    membershipSub_ = container_->listen(currentMembershipProvider, [this](const auto&) { rebuild(); });
    flagsSub_ = container_->listen(featureFlagsProvider, [this](const auto&) { rebuild(); });
    // Back online: what the open views show may be stale or failed; they load again.
    wasOnline_ = container_->read(connectivityProvider);
    // Only the step from offline to online triggers a reload; a repeated online value does
    // nothing. The value read just above is the starting point for that comparison.
    onlineSub_ = container_->listen(connectivityProvider, [this](const bool& online) {
        const bool back = online && !wasOnline_;
        wasOnline_ = online;
        if (back)
            reloadAfterOutage();
    });
    userSub_ = container_->listen(currentUserProvider, [this](const auto&) { rebuild(); });
    membershipsSub_ = container_->listen(membershipsProvider, [this](const auto&) { membershipsChanged(); });
    QPointer<RealtimeSyncState> self(this);
    // The observer is registered outside this object, hence the guarded pointer; dispose() clears
    // the registration as well.
    setRefusalObserver([self]() {
        if (self)
            self->noteRefusal();
    });
    // Takes a list that is already loaded as the baseline, so that a later loss has something to
    // be compared with.
    membershipsChanged();
    rebuild();
}

void RealtimeSyncState::dispose() {
    if (disposed_)
        return;
    // The flag goes up first, so anything set off by the steps below already finds the object
    // closed.
    disposed_ = true;
    refreshTimer_.stop();
    membershipTimer_.stop();
    membershipSub_.reset();
    flagsSub_.reset();
    onlineSub_.reset();
    userSub_.reset();
    membershipsSub_.reset();
    setRefusalObserver(nullptr);
    tearDown();
    tearDownUser();
}

// One string covers both inputs, so a single comparison decides whether to resubscribe: "abc|true"
// to "abc|false" is a change although the inventory stays the same.
QString RealtimeSyncState::subscriptionKey(const std::optional<QString>& organizationId, bool realtimeEnabled) {
    return organizationId.value_or(QStringLiteral("none")) + QLatin1Char('|')
           + (realtimeEnabled ? QStringLiteral("true") : QStringLiteral("false"));
}

// Records the newest values on every call but queues at most one pass. If the selection moves from
// A to B to C before that pass runs, only C is subscribed.
void RealtimeSyncState::rebuild() {
    if (disposed_ || !container_)
        return;
    pendingOrg_ = currentOrgIdOf(container_->read(currentMembershipProvider));
    const auto& flags = container_->read(featureFlagsProvider);
    // Loading or failed flags leave live updates on.
    pendingFlag_ = flags.hasValue() ? flags.value().realtimeEnabled : true;
    if (ensureQueued_)
        return;
    ensureQueued_ = true;
    QTimer::singleShot(0, this, [this]() {
        // Going live (a socket, its TLS set-up) waits for the first frame; it draws nothing.
        startup::whenShown(this, [this]() {
            // Cleared before the work, so a change that arrives from here on can queue another
            // pass. The object may have been disposed during the wait, hence the check that
            // follows.
            ensureQueued_ = false;
            if (!disposed_) {
                ensureSubscribed(pendingOrg_, pendingFlag_);
                followUser();
            }
        });
    });
}

supa::Client* RealtimeSyncState::backend() const {
    if (client_)
        return client_;
    return isSupabaseInitialized() ? &supabase() : nullptr;
}

void RealtimeSyncState::ensureSubscribed(const std::optional<QString>& organizationId, bool realtimeEnabled) {
    if (disposed_)
        return;
    const QString key = subscriptionKey(organizationId, realtimeEnabled);
    if (key_ == key)
        return;
    tearDown();
    // Set after tearDown(), which clears it. It is recorded even when live updates are off or no
    // inventory is chosen, so repeating those same values does nothing more.
    key_ = key;
    if (!realtimeEnabled || !organizationId)
        return;
    supa::Client* client = backend();
    if (!client)
        return;

    realtime_ = &client->realtime();
    channel_ = client->channel(QStringLiteral("org-sync-") + *organizationId);
    const QString filter = QStringLiteral("organization_id=eq.") + *organizationId;
    QPointer<RealtimeSyncState> self(this);
    // One channel carries a listener per table, each narrowed to this inventory by the filter. The
    // listeners are added before the join, and they hold a guarded pointer because the channel
    // belongs to the client's side and is removed asynchronously.
    for (const char* table : {"items", "quantity_events", "folders"}) {
        supa::PostgresChangesFilter f;
        f.event = QStringLiteral("*");
        f.schema = QStringLiteral("public");
        f.table = QLatin1String(table);
        f.filter = filter;
        channel_->onPostgresChanges(f, [self](const supa::PostgresChange& change) {
            if (self)
                self->changeArrived(change);
        });
    }
    // Sent before the join is attempted, so it says which channel was set up, not that the join
    // succeeded.
    emit channelOpened(channel_->topic());
    joinChannelQuietly(channel_);
}

void RealtimeSyncState::scheduleRefresh() {
    if (disposed_)
        return;
    touched_.reset();  // no change named: everything shown is read again
    refreshTimer_.start();  // restarting cancels the pending one
}

// Gathers item ids until the refresh timer fires. Once `touched_` is none, nothing more is
// gathered, because "unknown" already covers further ids; refresh() starts a new set.
void RealtimeSyncState::changeArrived(const supa::PostgresChange& change) {
    if (touched_) {
        const auto note = [this](const QJsonObject& record, const char* key) {
            const QJsonValue id = record.value(QLatin1String(key));
            if (id.isString() && !id.toString().isEmpty())
                touched_->insert(id.toString());
        };
        if (change.table == QLatin1String("items")) {
            const qsizetype known = touched_->size();
            // Both versions of the row are read: a variation moved from parent P to parent Q names
            // both parents when the old record carries that field.
            for (const QJsonObject* record : {&change.newRecord, &change.oldRecord}) {
                note(*record, "id");
                note(*record, "parent_item_id");
            }
            // An unchanged size is not proof enough, since an id already in the set adds nothing.
            // Only when both records also lack an id is the change treated as unknown.
            if (touched_->size() == known && !change.newRecord.contains(QLatin1String("id"))
                && !change.oldRecord.contains(QLatin1String("id")))
                touched_.reset();  // a change without its row: any row may have changed
        } else if (change.table == QLatin1String("quantity_events")) {
            // The item the event belongs to is what needs refreshing, not the event's own id.
            // Folder changes match neither branch and only restart the timer.
            note(change.newRecord, "item_id");
        }
    }
    if (!disposed_)
        refreshTimer_.start();
}

void RealtimeSyncState::refresh() {
    state::Container* c = container_.data();
    if (disposed_ || !c)
        return;
    // Takes the gathered ids and leaves an empty set in one step, so changes arriving from here on
    // count towards the next refresh and an unknown state ends here.
    const TouchedItems touched = std::exchange(touched_, QSet<QString>{});
    invalidateCatalog(*c, {}, touched);
    // A cart nobody holds has nothing stale to reload; it loads fresh when first used.
    if (c->contains(cartProvider.key()))
        spawn(c->notifier(cartProvider).refresh());
    emit refreshed();
}

void RealtimeSyncState::reloadAfterOutage() {
    state::Container* c = container_.data();
    if (disposed_ || !c)
        return;
    // Inventories that failed to load while away load again; loaded ones stay as they are.
    if (c->contains(membershipsProvider.key()) && c->read(membershipsProvider).hasError())
        c->invalidate(membershipsProvider);
    // The refresh runs right now, so a pending one is cancelled; otherwise the same work would
    // follow again shortly.
    refreshTimer_.stop();
    refresh();
}

// Keyed by user and flag, not by inventory, so switching inventories leaves this channel open. It
// relies on `pendingFlag_`, which rebuild() sets before this runs.
void RealtimeSyncState::followUser() {
    if (disposed_ || !container_)
        return;
    const std::optional<supa::User> user = container_->read(currentUserProvider);
    const QString key = (user ? user->id : QStringLiteral("none")) + QLatin1Char('|')
                        + (pendingFlag_ ? QStringLiteral("true") : QStringLiteral("false"));
    if (userKey_ == key)
        return;
    tearDownUser();
    userKey_ = key;
    supa::Client* client = backend();
    if (!user || !pendingFlag_ || !client)
        return;
    // Both channels share this pointer and both get it from backend(), so either teardown can use
    // it.
    realtime_ = &client->realtime();
    userChannel_ = client->channel(QStringLiteral("memberships-") + user->id);
    supa::PostgresChangesFilter f;
    f.event = QStringLiteral("*");
    f.schema = QStringLiteral("public");
    f.table = QStringLiteral("memberships");
    f.filter = QStringLiteral("user_id=eq.") + user->id;
    QPointer<RealtimeSyncState> self(this);
    userChannel_->onPostgresChanges(f, [self](const supa::PostgresChange&) {
        if (self)
            self->scheduleMembershipReload();
    });
    emit channelOpened(userChannel_->topic());
    joinChannelQuietly(userChannel_);
}

void RealtimeSyncState::tearDownUser() {
    userKey_.reset();
    QPointer<supa::RealtimeChannel> channel = userChannel_;
    userChannel_ = nullptr;
    if (channel)
        removeChannelQuietly(realtime_, channel);
}

void RealtimeSyncState::scheduleMembershipReload() {
    if (!disposed_)
        membershipTimer_.start();
}

// The first refusal schedules a reload at once. Another 1 second later is dropped, and one 3
// seconds after the first passes. Dropped refusals do not restart the clock, so a steady stream
// still gets through once per gap.
void RealtimeSyncState::noteRefusal() {
    if (disposed_)
        return;
    // A refusal the reload does not cure (a right the memberships already show as missing)
    // must not reload them over and over.
    if (sinceRefusalReload_.isValid() && sinceRefusalReload_.elapsed() < refusalReloadGapMs)
        return;
    sinceRefusalReload_.start();
    scheduleMembershipReload();
}

void RealtimeSyncState::reloadMemberships() {
    state::Container* c = container_.data();
    if (disposed_ || !c)
        return;
    c->invalidate(membershipsProvider);
    // Marks the invalidation, not the arrival of the new list; that is handled by
    // membershipsChanged() through its subscription.
    emit membershipsReloaded();
}

QString RealtimeSyncState::accessLostText(const QString& organizationName) {
    const QString name = organizationName.isEmpty() ? QStringLiteral("this inventory")
                                                    : QStringLiteral("\u201c%1\u201d").arg(organizationName);
    return QStringLiteral("You no longer have access to %1: it was deleted, or you were removed from it.").arg(name);
}

// Compares each settled list with the one before to detect that the selected inventory has gone,
// then tells the user, clears the selection and moves to the home route.
void RealtimeSyncState::membershipsChanged() {
    state::Container* c = container_.data();
    if (disposed_ || !c)
        return;
    const auto& value = c->read(membershipsProvider);
    // A list that is loading or failed says nothing about access. Reading it as a loss would throw
    // the user out of an inventory over a network error.
    if (value.isLoading() || value.hasError() || !value.hasValue())
        return;
    const std::optional<supa::User> user = c->read(currentUserProvider);
    const QString userId = user ? user->id : QString();
    // The baseline counts only for the user it came from. After an account switch it is empty, so
    // the previous user's inventories are not reported as lost.
    const QList<Membership> before = userId == knownUser_ ? knownMemberships_ : QList<Membership>{};
    // The baseline moves on before the checks below can return, so one loss is not announced twice
    // and a selection made later is compared with a current list.
    knownMemberships_ = value.value();
    knownUser_ = userId;
    const std::optional<QString> selected = c->read(selectedOrgIdProvider);
    if (!selected || userId.isEmpty())
        return;
    const auto holds = [&](const QList<Membership>& list) {
        return std::any_of(list.cbegin(), list.cend(), [&](const Membership& m) { return m.organizationId() == *selected; });
    };
    // Only a selection this user held a moment ago: a stale one from another account or an
    // earlier run keeps falling back to the first membership quietly.
    if (!holds(before) || holds(knownMemberships_))
        return;
    QString name;
    for (const Membership& m : before)
        if (m.organizationId() == *selected)
            name = m.organizationName();
    if (Notices* notices = uiServices().notices)
        notices->show(accessLostText(name), 6000);
    // Without clearing, pickCurrentMembership() would quietly fall back to the first remaining
    // inventory. With no selection it returns none. The selection is cleared before the route
    // changes.
    spawn(c->notifier(selectedOrgIdProvider).select(std::nullopt));
    c->notifier(routerProvider).go(QStringLiteral("/home"));
}

void RealtimeSyncState::tearDown() {
    key_.reset();
    // The member is emptied before removal starts, so code running meanwhile sees no open channel,
    // while the local copy still names the one to remove.
    QPointer<supa::RealtimeChannel> channel = channel_;
    channel_ = nullptr;
    if (channel)
        removeChannelQuietly(realtime_, channel);
}

RealtimeSync::RealtimeSync(QQuickItem* parent) : QQuickItem(parent) {}

RealtimeSync::~RealtimeSync() {
    // The state object is a child and is deleted later, by the QObject base. Disposing it here
    // ends its callbacks while the item's own members still exist.
    if (state_)
        state_->dispose();
}

void RealtimeSync::componentComplete() {
    QQuickItem::componentComplete();
    // Without a global container no state object is created, so syncState() can return null. The
    // null client selects the process's backend client.
    if (state::Container* c = state::Container::global()) {
        state_ = new RealtimeSyncState(c, nullptr, this);
        state_->start();
    }
}

}  // namespace corvane
