/*
 * Drives the application's window through mouse, key and wheel events, and reads back what it
 * shows. Items are looked up by object name or by text, and lookups are polled because pages,
 * popups and notices appear over time. Clicks pass through pointOn(), which waits until the target
 * holds still and scrolls it into view. A failed check or timeout throws, so nested helpers unwind
 * to the test body, which has to catch the exception.
 */
#include "window_driver.h"

#include "window_helpers.h"

#include "core/services/notices.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QWheelEvent>

namespace corvane::test {

// Throws instead of using QFAIL, which would only return from the function it stands in and let
// the callers carry on.
void check(bool ok, const QString& what) {
    if (!ok)
        throw std::runtime_error(what.toStdString());
}

void waitTrue(const std::function<bool()>& fn, const QString& what, int timeoutMs) {
    check(QTest::qWaitFor(fn, timeoutMs), QStringLiteral("timed out waiting: ") + what);
}

// Accepts null, so a lookup result can be passed in directly. An item of zero height counts as not
// shown even when it is visible.
bool shown(QQuickItem* item) {
    return item && item->isVisible() && item->height() > 0;
}

// Appends matches depth first, a parent before its children, so the first hit is the outermost
// one. A hidden item ends its branch, since its children cannot be visible either.
void collectShown(QQuickItem* root, const std::function<bool(QQuickItem*)>& match, QList<QQuickItem*>& out) {
    if (!root || !root->isVisible())
        return;
    if (match(root))
        out.append(root);
    for (QQuickItem* child : root->childItems())
        collectShown(child, match, out);
}

QQuickItem* WindowDriver::page() const { return currentPage(win, kWindowWait); }

QQuickItem* WindowDriver::find(const QString& name) const {
    if (QQuickItem* item = findItem(root(), name))
        return item;
    // A dialog, sheet or menu is a popup, not an item: what it draws in is its content's
    // parent (shown while the popup is open).
    // Declared popups hang off the window or their page, created ones off the dialog host.
    QList<QObject*> named = win->findChildren<QObject*>(name);
    named += root()->findChildren<QObject*>(name);
    for (QObject* o : named) {
        if (!o->inherits("QQuickPopup"))
            continue;
        // A popup whose content has no parent is passed over, so another of the same name later in
        // the list can still be found.
        if (auto* content = o->property("contentItem").value<QQuickItem*>(); content && content->parentItem())
            return content->parentItem();
    }
    return nullptr;
}

QQuickItem* WindowDriver::need(const QString& name) const {
    QQuickItem* item = nullptr;
    // The lookup runs again on each poll, so an item created or replaced during the wait is picked
    // up.
    waitTrue([&] { return shown(item = find(name)); }, QStringLiteral("%1 shown").arg(name));
    return item;
}

QString WindowDriver::textOf(const QString& name) const {
    QQuickItem* item = find(name);
    return item ? item->property("text").toString() : QString();
}

void WindowDriver::waitPage(const QString& name) {
    waitEq([&] { return page()->objectName(); }, name, QStringLiteral("the page shown"));
}

// A positive `dy` scrolls towards the top; 120 is one notch of an ordinary wheel.
void WindowDriver::wheel(QPoint at, int dy) {
    QWheelEvent e(at, win->mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                  false);
    // Flickable measures the wheel's speed from the events' times.
    static QElapsedTimer clock;
    // One clock serves all calls in the process, so event times never run backwards between
    // drivers.
    if (!clock.isValid())
        clock.start();
    e.setTimestamp(quint64(clock.elapsed()) + 1000);
    QGuiApplication::sendEvent(win, &e);
}

// Returns a scene point to click on `item`; a negative local.x() asks for the centre, so an item
// of 100 by 40 gives local (50, 20).
QPoint WindowDriver::pointOn(QQuickItem* item, QPointF local) {
    QPoint at, before(-1, -1);
    const QPointer<QQuickItem> guard(item);
    waitTrue(
        [&] {
            // Waiting runs the event loop, which may delete the item, so the guard is tested
            // before each use.
            if (!guard || !shown(item) || !item->isEnabled())
                return false;
            const QPointF p = local.x() < 0 ? QPointF(item->width() / 2, item->height() / 2) : local;
            at = item->mapToScene(p).toPoint();
            // Two polls in a row must agree, or a click could miss an item still moving: readings
            // of y 300, 310, 310 pass on the third.
            const bool still = at == before;
            before = at;
            if (!still) {
                QTest::qWait(30);
                return false;
            }
            // Seen: inside the window and inside every clipping ancestor (a scrolled list's
            // viewport), not under a title bar.
            QRectF view(QPointF(0, 0), win->size());
            for (QQuickItem* a = item->parentItem(); a; a = a->parentItem()) {
                if (a->clip())
                    view &= a->mapRectToScene(QRectF(0, 0, a->width(), a->height()));
            }
            // Only the vertical position decides whether to scroll. With a view from y 50 to 800,
            // a point at 900 turns the wheel by -120 and one at 20 by +120; a point outside
            // sideways just keeps waiting.
            if (at.y() >= view.top() && at.y() < view.bottom())
                return view.contains(at);
            // Below or above the fold: the wheel in the page's right margin (where no card
            // takes it) scrolls it in.
            wheel(QPoint(win->width() - 24, win->height() / 2), at.y() < view.top() ? 120 : -120);
            // Forgets the old reading, so the point must settle again after the scroll.
            before = QPoint(-1, -1);
            QTest::qWait(30);
            return false;
        },
        QStringLiteral("%1 shown, enabled and inside the window").arg(guard ? item->objectName() : QStringLiteral("an item")));
    return at;
}

void WindowDriver::clickOn(QQuickItem* item) {
    check(item != nullptr, QStringLiteral("clicking a missing item"));
    QTest::mouseClick(win, Qt::LeftButton, Qt::NoModifier, pointOn(item));
}

// The text must be Latin-1, because toLatin1() gives 0 for other characters.
void WindowDriver::keys(const QString& text, int delayMs) {
    for (const QChar ch : text)
        QTest::keyClick(win, ch.toLatin1(), Qt::NoModifier, delayMs);
}

void WindowDriver::key(int key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(win, Qt::Key(key), modifiers);
}

void WindowDriver::typeInto(QQuickItem* field, const QString& text, int delayMs) {
    clickOn(field);
    waitTrue([&] { return field->hasActiveFocus(); }, field->objectName() + QStringLiteral(" focused"), 5000);
    // Selects the old content so that the typed text replaces it. With an empty `text` nothing is
    // typed and the old content stays.
    QTest::keyClick(win, Qt::Key_A, Qt::ControlModifier);
    keys(text, delayMs);
}

QQuickItem* WindowDriver::needText(const QString& text, const char* kind) {
    QQuickItem* found = nullptr;
    waitTrue(
        [&] {
            QList<QQuickItem*> hits;
            collectShown(
                root(),
                [&](QQuickItem* i) {
                    // inherits() also accepts types derived from `kind`, which covers components
                    // that QML builds on it.
                    if (!i->inherits(kind))
                        return false;
                    if (i->property("text").toString() == text)
                        return true;
                    // A delegate that draws its label itself.
                    QList<QQuickItem*> labels;
                    collectShown(
                        i,
                        [&](QQuickItem* l) {
                            return l->inherits("QQuickText") && l->property("text").toString() == text;
                        },
                        labels);
                    return !labels.isEmpty();
                },
                hits);
            // Null when nothing matched, which keeps the poll going.
            found = hits.value(0, nullptr);
            return found != nullptr;
        },
        QStringLiteral("a %1 “%2”").arg(QString::fromLatin1(kind), text));
    return found;
}

// Empty while the bar is hidden, even if its text item still holds the last message.
QString WindowDriver::notice() const {
    return shown(find(QStringLiteral("snackBar"))) ? textOf(QStringLiteral("snackBarText")) : QString();
}

void WindowDriver::waitNotice(const QString& text) {
    waitEq([&] { return notice(); }, text, QStringLiteral("the notice"));
}

void WindowDriver::dismissNotice() {
    clickOn(QStringLiteral("snackBarClose"));
    waitTrue([&] { return !shown(find(QStringLiteral("snackBar"))); }, QStringLiteral("the notice gone"));
}

// Dismisses through the host, so it also works when no bar is up to click, unlike dismissNotice().
void WindowDriver::clearNotice() {
    NoticeHost::instance()->dismiss();
    waitTrue([&] { return notice().isEmpty(); }, QStringLiteral("the earlier notice gone"));
}

bool WindowDriver::noticeOnTop() const {
    QQuickItem* bar = find(QStringLiteral("snackBar"));
    // A bar still fading in blends with what is behind it, and its pixels would not match its
    // colour.
    if (!shown(bar) || bar->opacity() < 1)
        return false;
    const QColor expected = bar->property("color").value<QColor>();
    const QImage picture = win->grabWindow();
    const qreal dpr = picture.devicePixelRatio();
    // Two points on the bar's left part, clear of its rounded corners and of the text.
    for (const QPointF local : {QPointF(4, bar->height() / 2), QPointF(10, 5)}) {
        // Scene positions are in logical units and the picture in device pixels: at a ratio of 2,
        // scene point (10, 5) is pixel (20, 10).
        const QPointF at = bar->mapToScene(local) * dpr;
        const QColor seen = picture.pixelColor(at.toPoint());
        const int distance = qAbs(seen.red() - expected.red()) + qAbs(seen.green() - expected.green()) +
                             qAbs(seen.blue() - expected.blue());
        // The sum over three channels leaves room for small rendering differences: 8 off in each
        // still passes, 9 in each does not.
        if (distance > 24)
            return false;
    }
    return true;
}

void WindowDriver::homeMenu(const QString& value) {
    // A click that lands while a closing dialog's transition still runs opens nothing (as
    // for a person, who clicks again).
    QPointer<QObject> menu;
    // Up to three clicks: the first two wait 2 seconds each, the last waits kWindowWait, and then
    // check() throws.
    for (int attempt = 1;; ++attempt) {
        clickOn(QStringLiteral("homeMoreOptions"));
        const bool opened = QTest::qWaitFor(
            [&] {
                // Looked up until it exists, then kept; the QPointer turns null if the menu is
                // destroyed.
                if (!menu)
                    menu = page()->findChild<QObject*>(QStringLiteral("homeMenu"));
                return menu && menu->property("opened").toBool();
            },
            attempt < 3 ? 2000 : kWindowWait);
        if (opened)
            break;
        check(attempt < 3, menu ? QStringLiteral("timed out waiting: the menu open") : QStringLiteral("no home menu"));
    }
    // The entries are homeMenu_<value>; sign-out has a name of its own.
    clickOn(value == QLatin1String("signout") ? QStringLiteral("homeSignOut") : QStringLiteral("homeMenu_") + value);
    // Gone with its page after sign-out.
    waitTrue([&] { return !menu || !menu->property("visible").toBool(); }, QStringLiteral("the menu closed"));
}

void WindowDriver::choose(const QString& comboName, const QString& label) {
    clickOn(comboName);
    clickOn(needText(label, "QQuickMenuItem"));
    // Waits for the combo to show the label, so the next step does not run ahead of the selection.
    waitEq([&] { return find(comboName)->property("displayText").toString(); }, label, comboName);
}

}  // namespace corvane::test
