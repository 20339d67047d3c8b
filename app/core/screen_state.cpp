/*
 * Gives every screen state its navigation and its observable busy, error and info values.
 * Navigation runs through container() to the router, so without a container go(), push() and
 * back() throw as well. The setters hand the field, the new value and the change signal to
 * assignProperty().
 */
#include "core/screen_state.h"

#include "core/qml_property.h"
#include "core/router/router.h"

#include <stdexcept>

namespace corvane {

ScreenState::ScreenState(QObject* parent) : ScreenState(state::Container::global(), parent) {}

ScreenState::ScreenState(state::Container* container, QObject* parent) : QObject(parent), container_(container) {}

ScreenState::~ScreenState() = default;

state::Container& ScreenState::container() const {
    // The QPointer also turns null when the container is destroyed before this state, so that case
    // throws instead of using a dangling pointer.
    if (!container_)
        throw std::logic_error("a screen is used without the application's state container");
    return *container_;
}

Router& ScreenState::router() const {
    return container().notifier(routerProvider);
}

void ScreenState::go(const QString& location) {
    router().go(location);
}

void ScreenState::push(const QString& location) {
    router().push(location);
}

void ScreenState::back() {
    router().pop();
}

void ScreenState::setBusy(bool busy) {
    assignProperty(this, busy_, busy, &ScreenState::busyChanged);
}

void ScreenState::setErrorText(const QString& text) {
    assignProperty(this, errorText_, text, &ScreenState::errorTextChanged);
}

void ScreenState::setInfoText(const QString& text) {
    assignProperty(this, infoText_, text, &ScreenState::infoTextChanged);
}

}  // namespace corvane
