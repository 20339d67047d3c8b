/*
 * Queues callbacks between hold() and release(), and runs them directly at other times.
 */
#include "core/startup.h"

#include <QList>
#include <QPointer>
#include <QTimer>

#include <utility>

namespace corvane::startup {

namespace {

struct Held {
    QPointer<QObject> context;
    std::function<void()> fn;
};

bool held = false;

QList<Held>& queue() {
    static QList<Held> q;
    return q;
}

}  // namespace

void hold() {
    held = true;
}

void release() {
    if (!held)
        return;
    held = false;
    const QList<Held> pending = std::exchange(queue(), {});
    for (const Held& h : pending) {
        // Checked here because the context may have gone while the work was held; the timer drops
        // the call if it goes before firing.
        if (h.context)
            QTimer::singleShot(0, h.context, h.fn);
    }
}

void whenShown(QObject* context, std::function<void()> fn) {
    if (!held) {
        fn();
        return;
    }
    queue().append({context, std::move(fn)});
}

}  // namespace corvane::startup
