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

NavHistory::NavHistory(state::Container* container) : container_(container) {}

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
    if (loc.isEmpty())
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
