#pragma once

// Runs a coroutine to completion from a plain test function.
// QCoro 0.8's waitFor never returns when the task throws, so the task is awaited inside an
// outer task that keeps the exception, and the exception is rethrown here.

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>

namespace corvane::test {

template <typename T>
T wait(QCoro::Task<T> task) {
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        auto outer = [](QCoro::Task<T> inner, std::exception_ptr& err) -> QCoro::Task<> {
            try {
                co_await std::move(inner);
            } catch (...) {
                err = std::current_exception();
            }
        };
        QCoro::waitFor(outer(std::move(task), error));
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        auto outer = [](QCoro::Task<T> inner, std::optional<T>& out, std::exception_ptr& err) -> QCoro::Task<> {
            try {
                out = co_await std::move(inner);
            } catch (...) {
                err = std::current_exception();
            }
        };
        QCoro::waitFor(outer(std::move(task), result, error));
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

}  // namespace corvane::test
