/*
 * Holds one notice at a time: a new one replaces the last, and a shared single-shot timer hides it
 * through the same path as dismissing.
 */
#include "core/services/notices.h"

#include <QCoreApplication>
#include <QQmlEngine>

namespace corvane {

NoticeHost::NoticeHost(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &NoticeHost::dismiss);
}

NoticeHost* NoticeHost::instance() {
    static NoticeHost* host = new NoticeHost(qApp);
    return host;
}

NoticeHost* NoticeHost::create(QQmlEngine*, QJSEngine*) {
    NoticeHost* host = instance();
    QQmlEngine::setObjectOwnership(host, QQmlEngine::CppOwnership);
    return host;
}

void NoticeHost::show(const Notice& notice) {
    timer_.stop();
    current_ = notice;
    visible_ = true;
    ++serial_;
    // A label without `expires` leaves the timer stopped; a zero or negative duration becomes 1
    // ms.
    if (current_.actionLabel.isEmpty() || current_.expires)
        timer_.start(qMax(1, current_.durationMs));
    emit changed();
}

void NoticeHost::dismiss() {
    timer_.stop();
    if (!visible_)
        return;
    visible_ = false;
    current_.onAction = nullptr;
    emit changed();
}

void NoticeHost::triggerAction() {
    if (!visible_)
        return;
    // Moved out first because dismiss() clears it; run last so that a notice the action shows
    // stays up.
    auto action = std::move(current_.onAction);
    dismiss();
    if (action)
        action();
}

}  // namespace corvane
