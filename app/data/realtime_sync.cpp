#include "data/realtime_sync.h"

#include "data/feature_flags.h"
#include "data/sidebar/sidebar_providers.h"
#include "core/startup.h"
#include "core/supabase_client.h"
#include "data/cart/cart_provider.h"
#include "data/items/home_catalog.h"
#include "data/orgs/org_provider.h"

#include <utility>

namespace corvane {

namespace {

// Channel failures are the client's business (it re-joins on reconnection); a join that
// fails or times out must not escape as an unhandled task.
QCoro::Task<> joinQuietly(QPointer<supa::RealtimeChannel> channel) {
    if (!channel)
        co_return;
    try {
        co_await channel->subscribe();
    } catch (...) {
    }
}

QCoro::Task<> removeQuietly(QPointer<supa::RealtimeClient> realtime, QPointer<supa::RealtimeChannel> channel) {
    if (!realtime || !channel)
        co_return;
    try {
        co_await realtime->removeChannel(channel);
    } catch (...) {
    }
}

}  // namespace

RealtimeSyncState::RealtimeSyncState(state::Container* container, supa::Client* client, QObject* parent)
    : QObject(parent), container_(container), client_(client) {
    refreshTimer_.setSingleShot(true);
    refreshTimer_.setInterval(refreshDelayMs);
    // A coarse timer may fire up to 5% early; the refresh waits the full pause.
    refreshTimer_.setTimerType(Qt::PreciseTimer);
    connect(&refreshTimer_, &QTimer::timeout, this, &RealtimeSyncState::refresh);
}

RealtimeSyncState::~RealtimeSyncState() { dispose(); }

void RealtimeSyncState::start() {
    if (disposed_ || !container_)
        return;
    membershipSub_ = container_->listen(currentMembershipProvider, [this](const auto&) { rebuild(); });
    flagsSub_ = container_->listen(featureFlagsProvider, [this](const auto&) { rebuild(); });
    rebuild();
}

void RealtimeSyncState::dispose() {
    if (disposed_)
        return;
    disposed_ = true;
    refreshTimer_.stop();
    membershipSub_.reset();
    flagsSub_.reset();
    tearDown();
}

QString RealtimeSyncState::subscriptionKey(const std::optional<QString>& organizationId, bool realtimeEnabled) {
    return organizationId.value_or(QStringLiteral("none")) + QLatin1Char('|')
           + (realtimeEnabled ? QStringLiteral("true") : QStringLiteral("false"));
}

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
            ensureQueued_ = false;
            if (!disposed_)
                ensureSubscribed(pendingOrg_, pendingFlag_);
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
    emit channelOpened(channel_->topic());
    joinQuietly(channel_);
}

void RealtimeSyncState::scheduleRefresh() {
    if (disposed_)
        return;
    touched_.reset();  // no change named: everything shown is read again
    refreshTimer_.start();  // restarting cancels the pending one
}

void RealtimeSyncState::changeArrived(const supa::PostgresChange& change) {
    if (touched_) {
        const auto note = [this](const QJsonObject& record, const char* key) {
            const QJsonValue id = record.value(QLatin1String(key));
            if (id.isString() && !id.toString().isEmpty())
                touched_->insert(id.toString());
        };
        if (change.table == QLatin1String("items")) {
            const qsizetype known = touched_->size();
            for (const QJsonObject* record : {&change.newRecord, &change.oldRecord}) {
                note(*record, "id");
                note(*record, "parent_item_id");
            }
            if (touched_->size() == known && !change.newRecord.contains(QLatin1String("id"))
                && !change.oldRecord.contains(QLatin1String("id")))
                touched_.reset();  // a change without its row: any row may have changed
        } else if (change.table == QLatin1String("quantity_events")) {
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
    const TouchedItems touched = std::exchange(touched_, QSet<QString>{});
    invalidateCatalog(*c, {}, touched);
    // A cart nobody holds has nothing stale to reload; it loads fresh when first used.
    if (c->contains(cartProvider.key()))
        spawn(c->notifier(cartProvider).refresh());
    emit refreshed();
}

void RealtimeSyncState::tearDown() {
    key_.reset();
    QPointer<supa::RealtimeChannel> channel = channel_;
    channel_ = nullptr;
    if (channel)
        removeQuietly(realtime_, channel);
}

RealtimeSync::RealtimeSync(QQuickItem* parent) : QQuickItem(parent) {}

RealtimeSync::~RealtimeSync() {
    if (state_)
        state_->dispose();
}

void RealtimeSync::componentComplete() {
    QQuickItem::componentComplete();
    if (state::Container* c = state::Container::global()) {
        state_ = new RealtimeSyncState(c, nullptr, this);
        state_->start();
    }
}

}  // namespace corvane
