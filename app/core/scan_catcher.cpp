#include "core/scan_catcher.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace corvane {

namespace {

bool isReturn(const QKeyEvent* event) {
    const int key = event->key();
    const auto mods = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    return (key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::NoModifier;
}

// Keys that edit or move rather than type, even though some carry a text.
bool isEditingKey(int key) {
    switch (key) {
    case Qt::Key_Escape:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return true;
    default:
        return false;
    }
}

// Modifier keys arrive as keys of their own (a scanner holds Shift for every capital): they
// neither type nor break a scan.
bool isModifierKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

bool isTextEditor(const QQuickItem* item) {
    return item && (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"));
}

// A dialog, sheet or menu (Qt Quick Controls puts their contents under a popup item).
bool isInPopup(const QQuickItem* item) {
    for (const QQuickItem* p = item; p; p = p->parentItem()) {
        if (p->inherits("QQuickPopupItem") || p->inherits("QQuickOverlay"))
            return true;
    }
    return false;
}

bool isWithin(const QQuickItem* item, const QQuickItem* container) {
    return item && container && (item == container || container->isAncestorOf(item));
}

}  // namespace

ScanCatcher::ScanCatcher(QObject* parent) : QObject(parent) {
    holdTimer_.setSingleShot(true);
    connect(&holdTimer_, &QTimer::timeout, this, [this] {
        release();
        detector_.interrupt();
    });
}

ScanCatcher::~ScanCatcher() {
    if (window_)
        window_->removeEventFilter(this);
}

void ScanCatcher::setEnabled(bool enabled) {
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    if (!enabled_) {
        release();
        detector_.interrupt();
    }
    emit enabledChanged();
}

QQuickItem* ScanCatcher::field() const {
    return field_.data();
}

void ScanCatcher::setField(QQuickItem* field) {
    if (field == field_)
        return;
    field_ = field;
    emit fieldChanged();
}

void ScanCatcher::setTakeFrom(const QVariantList& items) {
    takeFrom_ = items;
    emit takeFromChanged();
}

void ScanCatcher::retime(const ScanBurstTiming& timing) {
    detector_ = ScanBurstDetector(timing);
    emit timingChanged();
}

void ScanCatcher::setMaxGapMs(int ms) {
    ScanBurstTiming timing = detector_.timing();
    if (ms <= 0 || ms == timing.maxGapMs)
        return;
    timing.maxGapMs = ms;
    retime(timing);
}

void ScanCatcher::setMinLength(int length) {
    ScanBurstTiming timing = detector_.timing();
    if (length <= 0 || length == timing.minLength)
        return;
    timing.minLength = length;
    retime(timing);
}

void ScanCatcher::setHoldMs(int ms) {
    if (ms <= 0 || ms == holdMs_)
        return;
    holdMs_ = ms;
    emit timingChanged();
}

void ScanCatcher::componentComplete() {
    attach();
}

void ScanCatcher::attach() {
    page_ = qobject_cast<QQuickItem*>(parent());
    if (!page_)
        return;
    connect(page_, &QQuickItem::windowChanged, this, [this](QQuickWindow* window) { setWindow(window); });
    setWindow(page_->window());
}

void ScanCatcher::setWindow(QQuickWindow* window) {
    if (window == window_)
        return;
    release();
    detector_.interrupt();
    if (window_)
        window_->removeEventFilter(this);
    disconnect(windowConnection_);
    window_ = window;
    if (window_) {
        window_->installEventFilter(this);
        windowConnection_ =
            connect(window_, &QQuickWindow::activeFocusItemChanged, this, &ScanCatcher::focusMoved);
    }
}

void ScanCatcher::focusMoved() {
    if (replaying_)
        return;
    // Moved by the program while keys were held (a page opened, a field focused when an
    // answer came): they belong where they were typed, not where the focus is now. Nor does a
    // run go on across two places.
    if (!held_.empty()) {
        if (heldFor_)
            release(heldFor_);
        else
            drop();  // typed where nothing had the focus: they had nowhere to go
    }
    detector_.interrupt();
}

bool ScanCatcher::isTakeFrom(const QQuickItem* item) const {
    for (const QVariant& v : takeFrom_) {
        if (isWithin(item, qobject_cast<QQuickItem*>(v.value<QObject*>())))
            return true;
    }
    return false;
}

ScanCatcher::Mode ScanCatcher::modeFor() const {
    if (!enabled_ || !window_ || !page_ || !page_->isVisible())
        return Mode::off;
    const QQuickItem* focus = window_->activeFocusItem();
    if (isInPopup(focus))
        return Mode::off;
    if (isWithin(focus, field_))
        return Mode::observe;
    if (isTextEditor(focus) && !isTakeFrom(focus))
        return Mode::off;
    return Mode::hold;
}

bool ScanCatcher::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_ || replaying_)
        return false;
    if (event->type() == QEvent::KeyPress)
        return handlePress(static_cast<QKeyEvent*>(event), modeFor());
    if (event->type() == QEvent::KeyRelease)
        return handleRelease(static_cast<QKeyEvent*>(event));
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        // A click may move the focus: what was typed before it goes where it was typed, and
        // never runs into the keys typed after it.
        release();
        detector_.interrupt();
        return false;
    default:
        break;
    }
    if (event->type() == QEvent::FocusOut) {
        // The window lost the keyboard: what is held back is a person's, deliver it.
        release();
        detector_.interrupt();
    }
    return false;
}

bool ScanCatcher::handlePress(QKeyEvent* event, Mode mode) {
    if (isModifierKey(event->key()))
        return false;
    // A new press of a key whose release was due to be dropped: that release was lost.
    dropReleases_.remove(event->key());
    if (mode == Mode::off) {
        release();
        detector_.interrupt();
        return false;
    }
    const qint64 ts = static_cast<qint64>(event->timestamp());
    if (isReturn(event)) {
        const std::optional<QString> code = detector_.finish(ts);
        if (!code) {
            release();
            return false;
        }
        drop();
        dropReleases_.insert(event->key());
        emit scanned(*code);
        return true;
    }
    const QString text = event->text();
    const auto mods = event->modifiers();
    // A shortcut (Ctrl+…) only joins a run already under way (a scanner's group separator);
    // on its own it goes through at once.
    const bool typed = !text.isEmpty() && !isEditingKey(event->key()) && !event->isAutoRepeat() &&
                       !(mods & (Qt::AltModifier | Qt::MetaModifier)) &&
                       (!(mods & Qt::ControlModifier) || detector_.continues(ts));
    if (!typed) {
        release();
        detector_.interrupt();
        return false;
    }
    if (!held_.empty() && !detector_.continues(ts)) {
        // A pause: the held keys were a person's. They go first, and may move the focus
        // (the home screen's "/" puts it in the search field).
        release();
        mode = modeFor();
        if (mode == Mode::off) {
            detector_.interrupt();
            return false;
        }
    }
    detector_.character(ts, text);
    if (mode == Mode::observe) {
        release();
        return false;
    }
    if (held_.empty())
        heldFor_ = window_->activeFocusItem();
    hold(event);
    heldDown_.insert(event->key());
    holdTimer_.start(holdMs_);
    return true;
}

bool ScanCatcher::handleRelease(QKeyEvent* event) {
    const int key = event->key();
    if (dropReleases_.remove(key))
        return true;
    if (heldDown_.contains(key)) {
        heldDown_.remove(key);
        hold(event);
        return true;
    }
    return false;
}

void ScanCatcher::hold(const QKeyEvent* event) {
    held_.emplace_back(event->clone());
}

void ScanCatcher::release(QPointer<QQuickItem> target) {
    holdTimer_.stop();
    heldDown_.clear();
    heldFor_.clear();
    if (held_.empty())
        return;
    std::vector<std::unique_ptr<QKeyEvent>> events;
    events.swap(held_);
    if (!window_)
        return;
    const QPointer<ScanCatcher> self(this);
    const QPointer<QQuickWindow> window(window_);
    // Through the window (shortcuts, parents' key handlers) when the focus is still where the
    // keys were typed; straight to that item when the focus has left it.
    const bool direct = !target.isNull();
    replaying_ = true;
    for (const auto& e : events) {
        if (!window || (direct && !target))
            break;  // the place they were typed is gone
        QCoreApplication::sendEvent(direct ? static_cast<QObject*>(target.data()) : window.data(), e.get());
        if (!self)
            return;
    }
    replaying_ = false;
}

void ScanCatcher::drop() {
    holdTimer_.stop();
    held_.clear();
    for (const int key : std::as_const(heldDown_))
        dropReleases_.insert(key);
    heldDown_.clear();
    heldFor_.clear();
}

}  // namespace corvane
