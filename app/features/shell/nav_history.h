#pragma once

// Browser-like history of visited locations, walked by the title bars' Back and Forward
// buttons. One history lives for the whole run and survives inventory switches. It holds only
// locations the guard lets through for the current session: a location that would redirect is
// not recorded, entries that start redirecting when the session changes are dropped, and
// signing out starts it afresh so Back never shows the previous account's pages.

#include "core/router/router.h"
#include "core/state/notifier.h"
#include "core/state/providers.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace corvane {

struct NavHistoryState {
    Q_GADGET
    Q_PROPERTY(QStringList entries MEMBER entries)
    Q_PROPERTY(int index MEMBER index)
    Q_PROPERTY(bool navigating MEMBER navigating)
    Q_PROPERTY(bool canGoBack READ canGoBack)
    Q_PROPERTY(bool canGoForward READ canGoForward)

public:
    QStringList entries;  // oldest first
    int index = -1;       // the current entry; -1 while empty
    bool navigating = false;

    bool canGoBack() const { return index >= 1; }
    bool canGoForward() const { return index >= 0 && index < entries.size() - 1; }
    bool operator==(const NavHistoryState&) const = default;
};

class NavHistory : public state::Notifier<NavHistoryState> {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QStringList entries READ entries NOTIFY stateChanged)
    Q_PROPERTY(int index READ index NOTIFY stateChanged)
    Q_PROPERTY(bool navigating READ navigating NOTIFY stateChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY stateChanged)
    Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY stateChanged)

public:
    static constexpr int maxEntries = 80;

    // No default constructor: QML must take the container's instance through create().
    explicit NavHistory(state::Container* container);
    static NavHistory* create(QQmlEngine*, QJSEngine*);

    QStringList entries() const { return state().entries; }
    int index() const { return state().index; }
    bool navigating() const { return state().navigating; }
    bool canGoBack() const { return state().canGoBack(); }
    bool canGoForward() const { return state().canGoForward(); }

    Q_INVOKABLE void record(const QString& location);
    // Jump to the previous / next entry by replacing the router's stack. Without a router,
    // the one of `routerProvider`.
    Q_INVOKABLE void goBack(corvane::Router* router = nullptr);
    Q_INVOKABLE void goForward(corvane::Router* router = nullptr);

private:
    void jumpTo(int index, Router* router);
    Router* routerOr(Router* router) const;
    void sessionChanged(const RouteSession& session);
    bool letThrough(const QString& location) const;

    state::Container* container_;
    quint64 jump_ = 0;
    RouteSession session_;
    state::Subscription sessionSub_;
};

inline const state::NotifierProvider<NavHistory> navHistoryProvider{
    QStringLiteral("navHistoryProvider"),
    [](state::Ref ref) { return std::make_unique<NavHistory>(&ref.container()); }, state::Lifetime::KeepAlive};

// Closes the current page when there is one below it, otherwise goes to "/home": every
// page's back action.
inline void goBackOrHome(Router& router) { router.pop(); }

// Feeds the history from the router: wraps the routed page area once and shows its
// children unchanged. Records each new location while it is shown.
class NavHistoryScope : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit NavHistoryScope(QQuickItem* parent = nullptr);

    // The last location this scope passed on (or saw during a jump).
    QString lastLocation() const { return last_; }

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void attachAfterNextFrame();
    void attach();
    void check();

    state::Subscription routerSub_;
    QPointer<Router> router_;
    QString last_;
};

}  // namespace corvane
