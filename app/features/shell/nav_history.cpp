#include "features/shell/nav_history.h"

#include <QGuiApplication>
#include <QJSEngine>
#include <QPointer>
#include <QQuickWindow>
#include <QTimer>

#include <functional>
#include <memory>

namespace corvane {

namespace {

// A window that stops drawing (hidden or minimised meanwhile) must not hold a jump open.
constexpr int kFrameTimeoutMs = 1000;

// Runs `fn` once after `window` has drawn its next frame; without a drawing window, on the
// next turn of the event loop.
void afterNextFrame(QObject* context, QQuickWindow* window, std::function<void()> fn) {
    auto done = std::make_shared<bool>(false);
    auto once = [done, fn = std::move(fn)]() {
        if (*done)
            return;
        *done = true;
        fn();
    };
    if (window && window->isExposed()) {
        // frameSwapped may come from the render thread: handle it on ours.
        QObject::connect(window, &QQuickWindow::frameSwapped, context, once,
                         Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
        window->update();
        QTimer::singleShot(kFrameTimeoutMs, context, once);
    } else {
        QTimer::singleShot(0, context, once);
    }
}

// The window the user is looking at: the focused Quick window, else any shown one.
QQuickWindow* activeQuickWindow() {
    if (auto* focused = qobject_cast<QQuickWindow*>(QGuiApplication::focusWindow()); focused && focused->isExposed())
        return focused;
    const auto windows = QGuiApplication::topLevelWindows();
    for (QWindow* w : windows) {
        if (auto* quick = qobject_cast<QQuickWindow*>(w); quick && quick->isExposed())
            return quick;
    }
    return nullptr;
}

}  // namespace

// ---- NavHistory ------------------------------------------------------------------------------

NavHistory::NavHistory(state::Container* container) : container_(container) {
    if (container_) {
        session_ = container_->read(routeSessionProvider);
        sessionSub_ = container_->listen(routeSessionProvider, [this](const RouteSession& s) { sessionChanged(s); });
    }
}

bool NavHistory::letThrough(const QString& location) const {
    if (!container_)
        return true;
    const RouteSession session = container_->read(routeSessionProvider);
    return Router::resolve(location, session.signedIn, session.recovery) == location;
}

void NavHistory::sessionChanged(const RouteSession& session) {
    const bool signedOut = session_.signedIn && !session.signedIn;
    session_ = session;
    const NavHistoryState& old = state();
    NavHistoryState next;
    next.navigating = old.navigating;
    if (!signedOut) {
        // Keep what the guard still lets through; the current entry becomes the nearest kept
        // one at or before it. When the current entry itself goes, so does the forward part:
        // the router is leaving it for the new session's page.
        const bool currentStays = old.index >= 0 && letThrough(old.entries.at(old.index));
        const int end = currentStays ? int(old.entries.size()) : old.index + 1;
        for (int i = 0; i < end; ++i) {
            const QString& entry = old.entries.at(i);
            if (!letThrough(entry) || (!next.entries.isEmpty() && next.entries.last() == entry))
                continue;
            next.entries.append(entry);
            if (i <= old.index)
                next.index = int(next.entries.size()) - 1;
        }
        if (next.index < 0 && !next.entries.isEmpty())
            next.index = 0;
    }
    // The router may already stand on the page the new session lands on, reported before
    // this history heard of the change: keep it as the current entry.
    if (next.entries.isEmpty() && container_ && container_->contains(routerProvider.key())) {
        const QString here = container_->read(routerProvider);
        if (!here.isEmpty() && letThrough(here)) {
            next.entries = QStringList{here};
            next.index = 0;
        }
    }
    if (next != old)
        setState(std::move(next));
}

NavHistory* NavHistory::create(QQmlEngine*, QJSEngine*) {
    state::Container* c = state::Container::global();
    if (!c)
        return nullptr;
    NavHistory* history = &c->notifier(navHistoryProvider);
    QJSEngine::setObjectOwnership(history, QJSEngine::CppOwnership);
    return history;
}

void NavHistory::record(const QString& location) {
    if (state().navigating)
        return;
    const QString loc = location.trimmed();
    // A location the guard sends elsewhere only redirects: Back must never land on it.
    if (loc.isEmpty() || !letThrough(loc))
        return;
    NavHistoryState next = state();
    if (next.index >= 0 && next.entries.value(next.index) == loc)
        return;
    // A new visit cuts off the forward part.
    next.entries = next.entries.mid(0, next.index + 1);
    next.entries.append(loc);
    next.index = int(next.entries.size()) - 1;
    if (next.entries.size() > maxEntries) {
        const int dropped = int(next.entries.size()) - maxEntries;
        next.entries.remove(0, dropped);
        next.index -= dropped;
    }
    setState(std::move(next));
}

void NavHistory::goBack(Router* router) {
    if (state().index <= 0)
        return;
    jumpTo(state().index - 1, router);
}

void NavHistory::goForward(Router* router) {
    const NavHistoryState& s = state();
    if (s.index < 0 || s.index >= s.entries.size() - 1)
        return;
    jumpTo(s.index + 1, router);
}

Router* NavHistory::routerOr(Router* router) const {
    if (router)
        return router;
    state::Container* c = container_ ? container_ : state::Container::global();
    if (!c)
        return nullptr;
    try {
        return &c->notifier(routerProvider);
    } catch (...) {
        return nullptr;
    }
}

void NavHistory::jumpTo(int index, Router* router) {
    Router* target = routerOr(router);
    if (!target)
        return;
    NavHistoryState next = state();
    next.index = index;
    next.navigating = true;
    const QString location = next.entries.at(index);
    const quint64 jump = ++jump_;
    // Navigating is set before the router reports the change, so the report records nothing
    // and the forward part stays.
    setState(std::move(next));
    target->go(location);
    afterNextFrame(this, activeQuickWindow(), [this, jump]() {
        // A later jump clears the flag after its own frame.
        if (jump != jump_ || !state().navigating)
            return;
        NavHistoryState done = state();
        done.navigating = false;
        setState(std::move(done));
    });
}

// ---- NavHistoryScope -------------------------------------------------------------------------

NavHistoryScope::NavHistoryScope(QQuickItem* parent) : QQuickItem(parent) {}

void NavHistoryScope::componentComplete() {
    QQuickItem::componentComplete();
    if (window())
        attachAfterNextFrame();
}

void NavHistoryScope::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (!isComponentComplete())
        return;
    if (change == ItemSceneChange && value.window)
        attachAfterNextFrame();
    else if (change == ItemVisibleHasChanged && value.boolValue)
        check();
}

void NavHistoryScope::attachAfterNextFrame() {
    QPointer<NavHistoryScope> self(this);
    afterNextFrame(this, window(), [self]() {
        if (self)
            self->attach();
    });
}

void NavHistoryScope::attach() {
    state::Container* c = state::Container::global();
    if (!c)
        return;
    Router* router = nullptr;
    try {
        router = &c->notifier(routerProvider);
    } catch (...) {
        return;
    }
    if (router != router_ || !routerSub_.active()) {
        // The subscription follows the router value, so a re-created router is followed too.
        routerSub_ = c->listen(routerProvider, [this](const QString&) { check(); });
        router_ = router;
    }
    QPointer<NavHistoryScope> self(this);
    afterNextFrame(this, window(), [self]() {
        if (self)
            self->check();
    });
}

void NavHistoryScope::check() {
    if (!isVisible() || !window() || !routerSub_.active())
        return;
    state::Container* c = state::Container::global();
    if (!c)
        return;
    try {
        const QString location = c->read(routerProvider);
        if (location.isEmpty() || location == last_)
            return;
        last_ = location;
        c->notifier(navHistoryProvider).record(location);
    } catch (...) {
        // Reading the router may fail while it is being rebuilt; the next report catches up.
    }
}

}  // namespace corvane
