#pragma once

// Drives a loaded application window as a person does: waits for controls to be shown,
// enabled and at rest, clicks their centres, types key by key, reads texts and notices. Every
// wait throws on timeout naming what it waited for (run test bodies in test::guarded).

#include <QDebug>
#include <QPoint>
#include <QPointF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTest>

#include <functional>
#include <stdexcept>

namespace corvane::test {

constexpr int kWindowWait = 20000;  // generous: CI machines are loaded

void check(bool ok, const QString& what);
void waitTrue(const std::function<bool()>& fn, const QString& what, int timeoutMs = kWindowWait);

// Waits for `fn` to return `expected`; on timeout names what was seen last.
template <typename T, typename Fn>
void waitEq(Fn fn, const T& expected, const QString& what, int timeoutMs = kWindowWait) {
    T last{};
    const bool ok = QTest::qWaitFor(
        [&] {
            last = fn();
            return last == expected;
        },
        timeoutMs);
    if (!ok) {
        QString seen;
        QDebug(&seen) << last;
        QString want;
        QDebug(&want) << expected;
        throw std::runtime_error(QStringLiteral("%1: saw %2, wanted %3").arg(what, seen, want).toStdString());
    }
}

bool shown(QQuickItem* item);
// Every shown item under `root` (itself included) that `match` accepts, in tree order.
void collectShown(QQuickItem* root, const std::function<bool(QQuickItem*)>& match, QList<QQuickItem*>& out);

class WindowDriver {
public:
    QQuickWindow* win = nullptr;

    QQuickItem* root() const { return win->contentItem(); }
    // The page on top of the page stack, once no transition runs.
    QQuickItem* page() const;
    QQuickItem* find(const QString& name) const;
    QQuickItem* need(const QString& name) const;
    QString textOf(const QString& name) const;
    void waitPage(const QString& name);

    void wheel(QPoint at, int dy);
    // The centre (or `local`) of the item in the window, once it is shown, enabled, inside the
    // window and at rest; scrolls it into view with the wheel when it is below or above the fold.
    QPoint pointOn(QQuickItem* item, QPointF local = QPointF(-1, -1));
    void clickOn(QQuickItem* item);
    void clickOn(const QString& name) { clickOn(need(name)); }
    // Key by key into the window's focused item, `delayMs` between keys.
    void keys(const QString& text, int delayMs = -1);
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Clicks into a field, selects what it holds and types over it.
    void typeInto(QQuickItem* field, const QString& text, int delayMs = -1);
    void typeInto(const QString& name, const QString& text, int delayMs = -1) { typeInto(need(name), text, delayMs); }
    // The shown control of the class `kind` whose text (or a label inside it) is `text`.
    QQuickItem* needText(const QString& text, const char* kind);
    // The notice shown now ("" when none).
    QString notice() const;
    void waitNotice(const QString& text);
    void dismissNotice();
    // Takes away any notice still showing from an earlier step, so the next one read is new.
    void clearNotice();
    // Whether the notice bar is drawn on top of everything at its place: the window's picture
    // shows the bar's own colour there, not a sheet, a dialog or a dimmed bar.
    bool noticeOnTop() const;
    // Opens the home screen's More options menu and chooses the entry with this value.
    void homeMenu(const QString& value);
    // Opens a drop-down and picks the entry with this label.
    void choose(const QString& comboName, const QString& label);
};

}  // namespace corvane::test
