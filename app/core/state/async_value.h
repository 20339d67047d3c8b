#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

namespace corvane::state {

// Text shown for a failure; the application may install its own formatter at start-up.
using ErrorFormatter = std::function<QString(std::exception_ptr)>;
void setErrorFormatter(ErrorFormatter formatter);
QString describeError(std::exception_ptr error);
// The text views show for a failed value (a plain sentence); describeError without one.
void setFailureFormatter(ErrorFormatter formatter);
QString describeFailure(std::exception_ptr error);

// The state of a value that loads asynchronously: loading, failed or loaded. A reload keeps
// the last loaded data beside the loading flag (and beside a new error), so views can keep
// showing it while fresh data is on its way.
template <typename T>
class AsyncValue {
public:
    using ValueType = T;
    AsyncValue() = default;  // loading, no data yet

    static AsyncValue loading() { return AsyncValue(); }
    static AsyncValue data(T value) {
        AsyncValue v;
        v.loading_ = false;
        v.value_ = std::move(value);
        return v;
    }
    static AsyncValue failure(std::exception_ptr error) {
        AsyncValue v;
        v.loading_ = false;
        v.error_ = std::move(error);
        return v;
    }

    // Loading again, keeping the data loaded before.
    AsyncValue reloading() const {
        AsyncValue v;
        v.value_ = value_;
        return v;
    }
    // Failed, keeping the data loaded before.
    AsyncValue failedWith(std::exception_ptr error) const {
        AsyncValue v = failure(std::move(error));
        v.value_ = value_;
        return v;
    }

    bool isLoading() const { return loading_; }
    bool hasValue() const { return value_.has_value(); }
    bool hasError() const { return error_ != nullptr; }
    // True once the first load finished, whichever way.
    bool isSettled() const { return !loading_; }

    const T& value() const {
        if (!value_)
            throw std::logic_error("AsyncValue has no data");
        return *value_;
    }
    const T* valueOrNull() const { return value_ ? &*value_ : nullptr; }
    std::exception_ptr error() const { return error_; }
    QString errorText() const { return error_ ? describeError(error_) : QString(); }

private:
    bool loading_ = true;
    std::optional<T> value_;
    std::exception_ptr error_;
};

template <typename T>
struct IsAsyncValue : std::false_type {};
template <typename T>
struct IsAsyncValue<AsyncValue<T>> : std::true_type {};

}  // namespace corvane::state
