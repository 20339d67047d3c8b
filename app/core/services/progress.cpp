/*
 * Turns nested progress scopes into the one overlay state that QML reads. A ProgressScope picks up
 * the installed Progress when it is made and answers its begin() with a single end(), sent by
 * finish() or the destructor, whichever comes first. ProgressHost counts the open scopes and emits
 * changed() after every update, so the bound properties are read again.
 */
#include "core/services/progress.h"

#include "core/services/services.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QQmlEngine>

namespace corvane {

ProgressScope::ProgressScope(const QString& text) : progress_(uiServices().progress) {
    if (progress_)
        progress_->begin(text);
    else
        open_ = false;
}

ProgressScope::~ProgressScope() {
    finish();
}

void ProgressScope::setText(const QString& text) {
    // A scope already finished shows nothing again.
    if (open_)
        progress_->setText(text);
}

void ProgressScope::finish() {
    if (!open_)
        return;
    // Cleared before end() is sent, so the destructor's own finish() returns early and the host's
    // depth drops once per scope.
    open_ = false;
    if (skippable_)
        progress_->setSkip({});
    progress_->end();
}

void ProgressScope::allowSkip(std::function<void()> action) {
    if (!open_)
        return;
    skippable_ = true;
    progress_->setSkip(std::move(action));
}

ProgressHost::ProgressHost(QObject* parent) : QObject(parent) {}

ProgressHost* ProgressHost::instance() {
    static ProgressHost* host = new ProgressHost(QCoreApplication::instance());
    return host;
}

ProgressHost* ProgressHost::create(QQmlEngine*, QJSEngine*) {
    ProgressHost* host = instance();
    // C++ code keeps pointers to this one host, so the QML engine must not own and delete it.
    QJSEngine::setObjectOwnership(host, QJSEngine::CppOwnership);
    return host;
}

void ProgressHost::begin(const QString& text) {
    ++depth_;
    text_ = text;
    emit changed();
}

void ProgressHost::setText(const QString& text) {
    text_ = text;
    emit changed();
}

void ProgressHost::end() {
    if (depth_ > 0)
        --depth_;
    if (depth_ == 0)
        skip_ = {};
    emit changed();
}

void ProgressHost::setSkip(std::function<void()> action) {
    skip_ = std::move(action);
    emit changed();
}

void ProgressHost::skip() {
    // Taken before it runs: the action may end the scope, which clears it.
    std::function<void()> action = std::move(skip_);
    skip_ = {};
    emit changed();
    if (action)
        action();
}

}  // namespace corvane
