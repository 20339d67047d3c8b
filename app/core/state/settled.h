#pragma once

// Waiting for shared values from a flow.
//
//   container.invalidate(membershipsProvider);
//   const QList<Membership> fresh = co_await state::settled(container, membershipsProvider);
//
//   auto held = state::keep(container, itemProvider(id));  // stays loaded while `held` lives

#include "core/state/container.h"

#include <QObject>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>

#include <memory>

namespace corvane::state {

namespace detail {
// Fires when a watched value has finished loading.
class SettleSignal : public QObject {
    Q_OBJECT
signals:
    void done();
};
}  // namespace detail

// Keeps a value alive, and loading or loaded, for as long as the subscription lives.
template <typename P>
Subscription keep(Container& container, const P& provider) {
    return container.listen(provider, [](const auto&) {});
}

// Waits until an asynchronous value is no longer loading (it starts loading if nothing held
// it), and returns its data or throws its failure. The value is held meanwhile.
template <typename P>
QCoro::Task<typename P::Value::ValueType> settled(Container& container, P provider) {
    auto signal = std::make_unique<detail::SettleSignal>();
    detail::SettleSignal* raw = signal.get();
    Subscription held = container.listen(provider, [raw](const typename P::Value& v) {
        if (!v.isLoading())
            emit raw->done();
    });
    if (container.read(provider).isLoading())
        co_await qCoro(raw, &detail::SettleSignal::done);
    const typename P::Value& value = container.read(provider);
    if (value.hasError())
        std::rethrow_exception(value.error());
    co_return value.value();
}

}  // namespace corvane::state
