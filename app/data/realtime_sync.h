#pragma once
// Live updates: one realtime channel for the selected inventory. Changes to its items,
// quantity events and folders refresh every catalog view 250 ms after the last change; the
// home list in place, with the items the changes named.
// A second channel follows the signed-in user's own membership rows (role, permissions,
// removal, the inventory deleted) and reloads the memberships, as does any refusal of
// rights the backend answers; losing the selected inventory shows a notice and the chooser.

#include "core/state/container.h"
#include "shared/models/membership.h"

#include <supa/client.h>

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QQuickItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

namespace corvane {

// A channel join or removal whose failure only means no live updates (the client joins again
// after a reconnection): it never escapes as an unhandled failure.
QCoro::Task<> joinChannelQuietly(QPointer<supa::RealtimeChannel> channel);
QCoro::Task<> removeChannelQuietly(QPointer<supa::RealtimeClient> realtime, QPointer<supa::RealtimeChannel> channel);

// The channel, its subscription key and the pending refresh, and the rules that move them.
// Lives as long as the wrapper that shows the application.
class RealtimeSyncState : public QObject {
    Q_OBJECT
public:
    static constexpr int refreshDelayMs = 250;

    // `client` null: the process's backend client, when start-up has created one.
    explicit RealtimeSyncState(state::Container* container, supa::Client* client = nullptr,
                               QObject* parent = nullptr);
    ~RealtimeSyncState() override;

    // Follows the current membership and the feature flags from now on.
    void start();
    // Cancels the pending refresh and removes the channel; nothing happens after this.
    void dispose();

    // "<organization id or none>|<true or false>".
    static QString subscriptionKey(const std::optional<QString>& organizationId, bool realtimeEnabled);
    // Opens the channel for this inventory and flag unless it is already open.
    void ensureSubscribed(const std::optional<QString>& organizationId, bool realtimeEnabled);
    // Restarts the 250 ms wait before a refresh of everything shown.
    void scheduleRefresh();
    // Notes the items `change` touched (a variation's parent among them), then restarts the
    // wait (every change event lands here).
    void changeArrived(const supa::PostgresChange& change);
    // The user's memberships reload 250 ms after the last change to them.
    void scheduleMembershipReload();
    // A refusal of rights: the memberships reload, at most once per `refusalReloadGapMs`.
    void noteRefusal();
    static constexpr int refusalReloadGapMs = 3000;

    // The text told when the selected inventory is no longer among the memberships.
    static QString accessLostText(const QString& organizationName);

    std::optional<QString> currentKey() const { return key_; }
    supa::RealtimeChannel* channel() const { return channel_; }
    supa::RealtimeChannel* membershipChannel() const { return userChannel_; }
    bool refreshPending() const { return refreshTimer_.isActive(); }

signals:
    void channelOpened(const QString& topic);
    void refreshed();
    void membershipsReloaded();

private:
    void rebuild();
    void refresh();
    void reloadAfterOutage();
    void tearDown();
    void followUser();
    void tearDownUser();
    void reloadMemberships();
    void membershipsChanged();
    supa::Client* backend() const;

    QPointer<state::Container> container_;
    supa::Client* client_;
    state::Subscription membershipSub_;
    state::Subscription flagsSub_;
    state::Subscription onlineSub_;
    bool wasOnline_ = true;
    state::Subscription userSub_;
    state::Subscription membershipsSub_;
    QPointer<supa::RealtimeClient> realtime_;
    QPointer<supa::RealtimeChannel> channel_;
    std::optional<QString> key_;
    QTimer refreshTimer_;
    // The items the changes since the last refresh touched; none: unknown.
    std::optional<QSet<QString>> touched_ = QSet<QString>{};
    // The user's own membership rows, keyed like the inventory channel by user and flag.
    QPointer<supa::RealtimeChannel> userChannel_;
    std::optional<QString> userKey_;
    QTimer membershipTimer_;
    QElapsedTimer sinceRefusalReload_;
    // The last settled memberships and whose they were: the selection's loss is told once.
    QList<Membership> knownMemberships_;
    QString knownUser_;
    // The latest values of a rebuild, applied after the next frame.
    std::optional<QString> pendingOrg_;
    bool pendingFlag_ = true;
    bool ensureQueued_ = false;
    bool disposed_ = false;
};

// Wraps the whole application and shows its children unchanged.
class RealtimeSync : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit RealtimeSync(QQuickItem* parent = nullptr);
    ~RealtimeSync() override;
    RealtimeSyncState* syncState() const { return state_; }

protected:
    void componentComplete() override;

private:
    RealtimeSyncState* state_ = nullptr;
};

}  // namespace corvane
