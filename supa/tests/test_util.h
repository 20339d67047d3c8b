#pragma once

// Runs a task to completion on the test's event loop. QCoro::waitFor hangs when
// the task throws, so the exception is captured here and rethrown after.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <stdexcept>

namespace testutil {

inline bool expectingError = false;

template<typename T>
T await(QCoro::Task<T> task, int timeoutMs = 20000)
{
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    auto runner = [&]() -> QCoro::Task<void> {
        try {
            result.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    auto t = runner();
    QDeadlineTimer deadline(timeoutMs);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    if (!done)
        throw std::runtime_error("task timed out");
    if (error) {
        // QtTest aborts on an escaping exception: say what it was first.
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            if (!expectingError)
                qWarning("awaited task failed: %s", e.what());
        } catch (...) {
        }
        std::rethrow_exception(error);
    }
    return std::move(*result);
}

inline void await(QCoro::Task<void> task, int timeoutMs = 20000)
{
    // Same waiting and error reporting as above, through a task with a dummy result.
    auto withResult = [](QCoro::Task<void> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    };
    await(withResult(std::move(task)), timeoutMs);
}

// Expects the task to throw E; returns the error.
template<typename E, typename T>
E awaitError(QCoro::Task<T> task, int timeoutMs = 20000)
{
    expectingError = true;
    try {
        await(std::move(task), timeoutMs);
    } catch (const E &e) {
        expectingError = false;
        return e;
    } catch (const std::exception &e) {
        expectingError = false;
        qWarning("expected another error type, got: %s", e.what());
        throw;
    }
    expectingError = false;
    qWarning("expected an error, the call succeeded");
    throw std::runtime_error("expected an error, the call succeeded");
}

} // namespace testutil
