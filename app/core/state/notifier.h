#pragma once

// State holders: shared values with operations that replace their state as a whole.

#include "core/state/async_value.h"
#include "core/state/container.h"

#include <QObject>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace corvane::state {

// The QObject side of every notifier, so views can call its invokables.
class NotifierBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // False once the container dropped this notifier (invalidated, re-created or disposed);
    // check it after every co_await before touching the state.
    bool isActive() const { return active_; }

signals:
    void stateChanged();

protected:
    void publish() {
        emit stateChanged();
        if (onChanged_)
            onChanged_();
    }

private:
    template <typename N>
    friend class NotifierNode;
    std::function<void()> onChanged_;
    bool active_ = true;
};

template <typename S>
class Notifier : public NotifierBase {
public:
    using State = S;
    explicit Notifier(S initial = S(), QObject* parent = nullptr) : NotifierBase(parent), state_(std::move(initial)) {}
    const S& state() const { return state_; }

protected:
    void setState(S state) {
        state_ = std::move(state);
        publish();
    }

private:
    template <typename N>
    friend class NotifierNode;
    S state_;
};

// A notifier whose state loads asynchronously. `load` keeps the previous data visible while
// loading, and ignores the result of a load that a newer load has superseded.
template <typename T>
class AsyncNotifier : public Notifier<AsyncValue<T>> {
public:
    using Notifier<AsyncValue<T>>::Notifier;

protected:
    QCoro::Task<> load(std::function<QCoro::Task<T>()> fetch) {
        const quint64 generation = ++generation_;
        QPointer<NotifierBase> self(this);
        this->setState(this->state().reloading());
        std::optional<T> result;
        std::exception_ptr error;
        try {
            result = co_await fetch();
        } catch (...) {
            error = std::current_exception();
        }
        if (!self || !this->isActive() || generation != generation_)
            co_return;
        if (error)
            this->setState(this->state().failedWith(error));
        else
            this->setState(AsyncValue<T>::data(std::move(*result)));
    }

private:
    quint64 generation_ = 0;
};

}  // namespace corvane::state
