#pragma once

// Starts a flow that nobody awaits (a QML call, a timer, a signal). A failure escaping the
// flow is shown as a notice and logged, instead of vanishing with the dropped task or, once
// it reaches the event loop, ending the process.
//
//   Q_INVOKABLE void submit() { spawn(save()); }

#include <QCoro/QCoroTask>

#include <exception>

namespace corvane {

void spawn(QCoro::Task<> flow);

// What spawn does with an escaped failure: the notice and the log line.
void reportFlowFailure(std::exception_ptr error);

}  // namespace corvane
