#pragma once

// Typed providers. Declare each one once, `inline const`, in the header of the code that owns
// it; the name is unique and is how QML's `Watch { provider: "..." }` finds it.
//
//   // A computed value; recomputed when a watched value changes.
//   inline const state::Provider<bool> isAdminProvider{"isAdminProvider", [](state::Ref ref) {
//       return ref.watch(currentMembershipProvider).isAdmin();
//   }};
//
//   // An async value per argument: AsyncValue<InventoryItem> (loading / error / data).
//   // Coroutine lambdas must not capture: take everything as parameters.
//   inline const state::Family<state::FutureProvider<InventoryItem>, QString> itemProvider{
//       "itemProvider", [](state::Ref ref, QString id) -> QCoro::Task<InventoryItem> {
//           ref.watch(selectedOrgIdProvider);  // watch before the first co_await
//           co_return co_await CatalogRepository().getItem(id);
//       }};
//
//   // A state holder with operations; KeepAlive survives while nothing watches it.
//   inline const state::NotifierProvider<ThemeModeNotifier> themeModeProvider{
//       "themeModeProvider", [](state::Ref) { return std::make_unique<ThemeModeNotifier>(preferences()); },
//       state::Lifetime::KeepAlive};
//
// Use from C++ (a screen state): `auto& c = *state::Container::global();`
//   c.read(itemProvider(id)), c.notifier(themeModeProvider).setMode(...),
//   sub_ = c.listen(itemProvider(id), [this](const state::AsyncValue<InventoryItem>& v) {...});
//   after a write: c.invalidate(itemProvider(id)) or c.invalidateFamily("itemProvider").
// Notifiers derive from state::Notifier<S> (setState replaces the state) or
// state::AsyncNotifier<T> (load() keeps old data while reloading, drops superseded results).

#include "core/state/container.h"
#include "core/state/notifier.h"
#include "core/state/registry.h"

#include <QCoro/QCoroTask>

#include <concepts>
#include <type_traits>

namespace corvane::state {

// ---- synchronous values ----------------------------------------------------------------------

template <typename T>
class ValueNode final : public Node {
public:
    ValueNode(QString key, Lifetime lifetime, std::function<T(Ref)> create)
        : Node(std::move(key), lifetime), create_(std::move(create)) {}

    const T& get() const {
        if (buildError_)
            std::rethrow_exception(buildError_);
        return *value_;
    }
    using Node::snapshot;
    Snapshot snapshot(bool withValue) const override {
        if (buildError_)
            return Snapshot{{}, false, false, describeError(buildError_)};
        return snapshotOf(*value_, withValue);
    }

protected:
    void build(Ref ref) override {
        T next = create_(ref);
        value_.reset();
        value_.emplace(std::move(next));
    }
    void release() override { value_.reset(); }

private:
    std::function<T(Ref)> create_;
    std::optional<T> value_;
};

namespace detail {
template <typename P>
std::shared_ptr<const ProviderBase> copyOf(const P& provider) {
    return std::make_shared<const P>(provider);
}
}  // namespace detail

template <typename T>
class Provider final : public ProviderBase {
public:
    using Value = T;
    using Result = T;
    using Create = std::function<T(Ref)>;

    Provider(QString name, Create create, Lifetime lifetime = Lifetime::AutoDispose, bool registered = true)
        : ProviderBase(std::move(name), lifetime), create_(std::make_shared<Create>(std::move(create))) {
        if (registered) {
            auto self = *this;
            registerProvider(key(), [self](const QVariant&) { return detail::copyOf(self); }, false);
        }
    }
    // The same value created differently (for Container::overrideProvider).
    std::shared_ptr<const ProviderBase> overriddenWith(Create create) const {
        return std::make_shared<const Provider>(key(), std::move(create), lifetime(), false);
    }

    std::unique_ptr<Node> makeNode() const override {
        return std::make_unique<ValueNode<T>>(key(), lifetime(), *create_);
    }
    static const T& get(Node& node) { return cast(node).get(); }

private:
    static ValueNode<T>& cast(Node& node) {
        auto* typed = dynamic_cast<ValueNode<T>*>(&node);
        if (!typed)
            throw std::logic_error("shared value of another type: " + node.key().toStdString());
        return *typed;
    }
    std::shared_ptr<Create> create_;
};

// ---- asynchronous values ---------------------------------------------------------------------

template <typename T>
class FutureNode final : public Node {
public:
    FutureNode(QString key, Lifetime lifetime, std::function<QCoro::Task<T>(Ref)> create)
        : Node(std::move(key), lifetime), create_(std::move(create)) {}

    const AsyncValue<T>& get() const { return value_; }
    using Node::snapshot;
    Snapshot snapshot(bool withValue) const override { return snapshotOf(value_, withValue); }

protected:
    void build(Ref ref) override {
        value_ = value_.reloading();
        const quint64 generation = ++generation_;
        run(create_(ref), generation, std::weak_ptr<bool>(alive_));
    }
    void release() override { alive_ = std::make_shared<bool>(true); }

private:
    QCoro::Task<> run(QCoro::Task<T> task, quint64 generation, std::weak_ptr<bool> alive) {
        std::optional<T> result;
        std::exception_ptr error;
        try {
            result = co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        // A disposed node or a newer load makes this result stale.
        if (alive.expired() || generation != generation_)
            co_return;
        value_ = error ? value_.failedWith(error) : AsyncValue<T>::data(std::move(*result));
        changed();
    }

    std::function<QCoro::Task<T>(Ref)> create_;
    AsyncValue<T> value_;
    quint64 generation_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

template <typename T>
class FutureProvider final : public ProviderBase {
public:
    using Value = AsyncValue<T>;
    using Result = QCoro::Task<T>;
    using Create = std::function<QCoro::Task<T>(Ref)>;

    FutureProvider(QString name, Create create, Lifetime lifetime = Lifetime::AutoDispose, bool registered = true)
        : ProviderBase(std::move(name), lifetime), create_(std::make_shared<Create>(std::move(create))) {
        if (registered) {
            auto self = *this;
            registerProvider(key(), [self](const QVariant&) { return detail::copyOf(self); }, false);
        }
    }
    std::shared_ptr<const ProviderBase> overriddenWith(Create create) const {
        return std::make_shared<const FutureProvider>(key(), std::move(create), lifetime(), false);
    }

    std::unique_ptr<Node> makeNode() const override {
        return std::make_unique<FutureNode<T>>(key(), lifetime(), *create_);
    }
    static const AsyncValue<T>& get(Node& node) {
        auto* typed = dynamic_cast<FutureNode<T>*>(&node);
        if (!typed)
            throw std::logic_error("shared value of another type: " + node.key().toStdString());
        return typed->get();
    }

private:
    std::shared_ptr<Create> create_;
};

// ---- notifiers -------------------------------------------------------------------------------

template <typename N>
class NotifierNode final : public Node {
public:
    using State = typename N::State;
    NotifierNode(QString key, Lifetime lifetime, std::function<std::unique_ptr<N>(Ref)> create)
        : Node(std::move(key), lifetime), create_(std::move(create)) {}
    ~NotifierNode() override { drop(); }

    N& notifier() const {
        if (buildError_)
            std::rethrow_exception(buildError_);
        return *notifier_;
    }
    using Node::snapshot;
    Snapshot snapshot(bool withValue) const override {
        if (buildError_)
            return Snapshot{{}, false, false, describeError(buildError_)};
        return snapshotOf(notifier_->state(), withValue);
    }
    QObject* notifierObject() const override { return notifier_.get(); }

protected:
    void build(Ref ref) override {
        std::optional<State> previous;
        if (notifier_)
            previous = notifier_->state();
        drop();
        std::unique_ptr<N> next = create_(ref);
        // A re-created async notifier keeps showing the data of the one it replaces; another
        // notifier may take over what it wants of it.
        if constexpr (IsAsyncValue<State>::value) {
            if (previous && next->state().isLoading() && !next->state().hasValue() && previous->hasValue())
                static_cast<Notifier<State>&>(*next).setState(previous->reloading());
        } else if constexpr (requires(N& n, const State& s) { n.carryOver(s); }) {
            if (previous)
                next->carryOver(*previous);
        }
        notifier_ = std::move(next);
        notifier_->onChanged_ = [this]() { changed(); };
    }
    void release() override { drop(); }

private:
    void drop() {
        if (!notifier_)
            return;
        notifier_->onChanged_ = nullptr;
        notifier_->active_ = false;
        // Its methods may be on the stack (a state change that re-created it): delete later.
        notifier_.release()->deleteLater();
    }

    std::function<std::unique_ptr<N>(Ref)> create_;
    std::unique_ptr<N> notifier_;
};

template <typename N>
class NotifierProvider final : public ProviderBase {
public:
    using State = typename N::State;
    using Value = State;
    using Result = std::unique_ptr<N>;
    using Create = std::function<std::unique_ptr<N>(Ref)>;

    NotifierProvider(QString name, Create create, Lifetime lifetime = Lifetime::AutoDispose, bool registered = true)
        : ProviderBase(std::move(name), lifetime), create_(std::make_shared<Create>(std::move(create))) {
        if (registered) {
            auto self = *this;
            registerProvider(key(), [self](const QVariant&) { return detail::copyOf(self); }, false);
        }
    }
    std::shared_ptr<const ProviderBase> overriddenWith(Create create) const {
        return std::make_shared<const NotifierProvider>(key(), std::move(create), lifetime(), false);
    }

    std::unique_ptr<Node> makeNode() const override {
        return std::make_unique<NotifierNode<N>>(key(), lifetime(), *create_);
    }
    static const State& get(Node& node) { return cast(node).notifier().state(); }
    static N& notifierOf(Node& node) { return cast(node).notifier(); }

private:
    static NotifierNode<N>& cast(Node& node) {
        auto* typed = dynamic_cast<NotifierNode<N>*>(&node);
        if (!typed)
            throw std::logic_error("shared value of another type: " + node.key().toStdString());
        return *typed;
    }
    std::shared_ptr<Create> create_;
};

// ---- families ---------------------------------------------------------------------------------

// The text that tells family members apart.
inline QString familyKey(const QString& arg) { return arg; }
inline QString familyKey(const QVariant& arg) { return arg.toString(); }
template <typename A>
    requires std::is_arithmetic_v<A>
QString familyKey(A arg) {
    return QString::number(arg);
}

// A provider per argument: `itemProvider(itemId)`. Members are independent values keyed
// "name(arg)"; each is created, watched and disposed on its own.
template <typename P, typename Arg>
class Family {
public:
    using Create = std::function<typename P::Result(Ref, Arg)>;

    Family(QString name, Create create, Lifetime lifetime = Lifetime::AutoDispose)
        : name_(std::move(name)), create_(std::make_shared<Create>(std::move(create))), lifetime_(lifetime) {
        auto self = *this;
        registerProvider(name_, [self](const QVariant& arg) {
            return detail::copyOf(self(qvariant_cast<Arg>(arg)));
        }, true);
    }

    P operator()(const Arg& arg) const {
        auto create = create_;
        return P(name_ + QLatin1Char('(') + familyKey(arg) + QLatin1Char(')'),
                 [create, arg](Ref ref) { return (*create)(ref, arg); }, lifetime_, false);
    }
    const QString& name() const { return name_; }

private:
    QString name_;
    std::shared_ptr<Create> create_;
    Lifetime lifetime_;
};

}  // namespace corvane::state
