#pragma once
// Work the first picture does not need (going live, following the platform's network state)
// waits until the application has drawn its first frame. Outside a start-up (tests, tools)
// nothing is held and such work runs at once.

#include <QObject>

#include <functional>

namespace corvane::startup {

// Holds work handed to whenShown() until release(). The application calls it before it
// builds its window.
void hold();
// Queues the held work on the event loop (each piece only if its context still exists) and
// stops holding. Called at the first frame; calling it again does nothing.
void release();

// Runs `fn` now, or, while a start-up holds, once the first frame is drawn and `context`
// still exists.
void whenShown(QObject* context, std::function<void()> fn);

}  // namespace corvane::startup
