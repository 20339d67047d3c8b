/*
 * Finds items in a window's visual tree for a test, and polls until they are ready to use. collect
 * gathers the matches and findItem picks one of them; require and currentPage repeat their check
 * through waitUntil until it holds or the time is up. The event loop runs between two checks, so
 * loading and animations go on during a wait. Failures leave as std::runtime_error, except that
 * findItem answers null.
 */
#include "window_helpers.h"

#include <QDeadlineTimer>
#include <QTest>

namespace corvane::test {

namespace {
void collect(QQuickItem* root, const QString& name, QList<QQuickItem*>& out) {
    if (!root)
        return;
    if (root->objectName() == name)
        out.append(root);
    for (QQuickItem* child : root->childItems())
        collect(child, name, out);
}

template <typename Fn>
bool waitUntil(Fn fn, int timeoutMs) {
    // The condition is tested before the deadline, so a timeout of 0 still gets one try and a
    // condition that comes true in the last pause counts.
    QDeadlineTimer deadline(timeoutMs);
    while (!fn()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}
}  // namespace

QQuickItem* findItem(QQuickItem* root, const QString& name) {
    QList<QQuickItem*> found;
    collect(root, name, found);
    for (QQuickItem* item : found) {
        if (item->isVisible())
            return item;
    }
    return found.value(0, nullptr);
}

QQuickItem* require(QQuickItem* root, const QString& name, int timeoutMs) {
    QQuickItem* item = nullptr;
    const bool shown = waitUntil(
        [&] {
            // Looked up again in each round, because the item may appear late or be replaced while
            // waiting.
            item = findItem(root, name);
            return item && item->isVisible();
        },
        timeoutMs);
    if (!shown)
        throw std::runtime_error((item ? "item not visible: " : "no item named ") + name.toStdString());
    return item;
}

QQuickItem* currentPage(QQuickWindow* window, int timeoutMs) {
    if (!window)
        throw std::runtime_error("no window");
    // The stack has to exist already; only its becoming idle is waited for.
    QQuickItem* stack = findItem(window->contentItem(), QStringLiteral("pageStack"));
    if (!stack)
        throw std::runtime_error("the window has no page stack");
    QQuickItem* page = nullptr;
    const bool idle = waitUntil(
        [&] {
            // A busy stack counts as having no page, which keeps the wait going through a
            // transition.
            page = stack->property("busy").toBool() ? nullptr : stack->property("currentItem").value<QQuickItem*>();
            return page != nullptr;
        },
        timeoutMs);
    if (!idle)
        throw std::runtime_error("the page stack shows no page or stays busy");
    return page;
}

void type(QQuickItem* input, const QString& text) {
    if (!input)
        throw std::runtime_error("typing into a missing field");
    input->forceActiveFocus();
    for (const QChar ch : text)
        QTest::keyClick(input->window(), ch.toLatin1());
}

}  // namespace corvane::test
