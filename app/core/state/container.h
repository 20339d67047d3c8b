#pragma once

// The container of shared state values.
//
// A value is described by a provider (see providers.h): a name and a function that creates
// it. The container creates a value the first time it is read, remembers which other values
// its creation watched, and creates it again when one of those changes. `invalidate` drops a
// value so that it is created afresh. Values nobody watches any more are disposed on the next
// turn of the event loop unless their provider keeps them alive.

#include "core/state/async_value.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace corvane::state {

class Container;
class Node;
class NotifierBase;

enum class Lifetime { AutoDispose, KeepAlive };

// What a view sees of a value.
struct Snapshot {
    QVariant value;
    bool loading = false;
    bool hasValue = false;
    QString error;
};

// Turns a value into what QML reads. Lists become JS arrays, optionals null when empty,
// enums numbers; anything else goes through QVariant (records are gadgets).
template <typename T>
QVariant toQml(const T& value);

namespace detail {
template <typename T>
struct IsList : std::false_type {};
template <typename T>
struct IsList<QList<T>> : std::true_type {};
template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
}  // namespace detail

template <typename T>
QVariant toQml(const T& value) {
    if constexpr (std::is_same_v<T, QVariant>) {
        return value;
    } else if constexpr (std::is_enum_v<T>) {
        return QVariant::fromValue(static_cast<int>(value));
    } else if constexpr (detail::IsOptional<T>::value) {
        return value ? toQml(*value) : QVariant::fromValue(nullptr);
    } else if constexpr (detail::IsList<T>::value && !std::is_same_v<T, QStringList>
                         && !std::is_same_v<T, QByteArray>) {
        QVariantList list;
        list.reserve(value.size());
        for (const auto& v : value)
            list.append(toQml(v));
        return list;
    } else if constexpr (std::is_pointer_v<T> && std::is_base_of_v<QObject, std::remove_pointer_t<T>>) {
        return QVariant::fromValue(static_cast<QObject*>(value));
    } else {
        return QVariant::fromValue(value);
    }
}

// Without `withValue` the snapshot leaves `value` empty: turning a list of thousands of
// records into QML values costs time and memory that only a reader of `value` should pay.
template <typename T>
Snapshot snapshotOf(const T& value, bool withValue = true) {
    if constexpr (IsAsyncValue<T>::value) {
        Snapshot s;
        s.loading = value.isLoading();
        s.hasValue = value.hasValue();
        s.error = describeFailure(value.error());
        if (withValue && value.hasValue())
            s.value = toQml(value.value());
        return s;
    } else {
        return Snapshot{withValue ? toQml(value) : QVariant(), false, true, {}};
    }
}

// Handed to a provider's create function. `watch` reads another value and makes this one
// depend on it; call it before the first co_await of an async create function.
class Ref {
public:
    Ref(Container* container, Node* node) : container_(container), node_(node) {}

    template <typename P>
    decltype(auto) watch(const P& provider);
    template <typename P>
    decltype(auto) read(const P& provider);
    // The notifier object of a notifier provider (no dependency).
    template <typename P>
    auto& notifier(const P& provider);

    // Runs when this value is disposed or created again.
    void onDispose(std::function<void()> fn);
    // Stops this value from being disposed when nothing watches it.
    void keepAlive();
    void invalidateSelf();
    Container& container() const { return *container_; }

private:
    Container* container_;
    Node* node_;
};

// One value in the container. Typed subclasses live in providers.h.
class Node {
public:
    Node(QString key, Lifetime lifetime) : key_(std::move(key)), keepAlive_(lifetime == Lifetime::KeepAlive) {}
    virtual ~Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    const QString& key() const { return key_; }
    Snapshot snapshot() const { return snapshot(true); }
    virtual Snapshot snapshot(bool withValue) const = 0;
    virtual QObject* notifierObject() const { return nullptr; }

protected:
    // Creates the value (again). Throwing leaves the node failed; read() rethrows.
    virtual void build(Ref ref) = 0;
    // Releases the value (the node is being disposed).
    virtual void release() = 0;
    void changed();  // the value changed from outside a build (notifier state, async result)
    Container* container() const { return container_; }
    std::exception_ptr buildError_;

private:
    friend class Container;
    friend class Ref;
    QString key_;
    Container* container_ = nullptr;
    QSet<Node*> dependencies_;
    QSet<Node*> dependents_;
    std::map<int, std::function<void()>> listeners_;
    std::vector<std::function<void()>> disposers_;
    bool keepAlive_;
    bool built_ = false;
    bool dirty_ = false;
    bool building_ = false;
};

class ProviderBase {
public:
    ProviderBase(QString key, Lifetime lifetime) : key_(std::move(key)), lifetime_(lifetime) {}
    virtual ~ProviderBase() = default;
    const QString& key() const { return key_; }
    Lifetime lifetime() const { return lifetime_; }
    virtual std::unique_ptr<Node> makeNode() const = 0;

private:
    QString key_;
    Lifetime lifetime_;
};

// Keeps a listener registered; moving transfers it, destruction removes it.
class Subscription {
public:
    Subscription() = default;
    Subscription(Container* container, QString key, int id);
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription();
    void reset();
    bool active() const { return !container_.isNull(); }

private:
    QPointer<Container> container_;
    QString key_;
    int id_ = 0;
};

class Container : public QObject {
    Q_OBJECT
public:
    explicit Container(QObject* parent = nullptr);
    ~Container() override;

    // The application's container, used by views (Watch) and by screen states.
    static Container* global();
    static void setGlobal(Container* container);

    // The value, created when needed. For async providers this is the AsyncValue; for
    // notifier providers the notifier's current state.
    template <typename P>
    decltype(auto) read(const P& provider) {
        return P::get(*ensure(provider));
    }
    template <typename P>
    auto& notifier(const P& provider) {
        return P::notifierOf(*ensure(provider));
    }

    // Calls `fn` with the new value whenever it changes; keeps the value alive meanwhile.
    template <typename P, typename Fn>
    Subscription listen(const P& provider, Fn fn, bool fireImmediately = false) {
        Node* node = ensure(provider);
        Subscription sub = listenNode(node, [node, fn]() { fn(P::get(*node)); });
        if (fireImmediately)
            fn(P::get(*node));
        return sub;
    }

    // Drops the value; it is created afresh now when something watches it, else on next read.
    void invalidate(const ProviderBase& provider) { invalidateKey(provider.key()); }
    void invalidateKey(const QString& key);
    // Invalidates every member of a family (keys "name(arg)").
    void invalidateFamily(const QString& familyName);

    // Replaces how a value is created (tests). Must happen before it is first read.
    void overrideProvider(std::shared_ptr<const ProviderBase> replacement);

    bool contains(const QString& key) const { return nodes_.contains(key); }
    Node* ensure(const ProviderBase& provider);
    Subscription listenNode(Node* node, std::function<void()> fn);
    // Disposes unwatched values now instead of on the next turn of the event loop.
    void collectGarbage();

signals:
    // A listener threw; the others were still called. `text` is the failure's text.
    void listenerFailed(const QString& key, const QString& text);

private:
    friend class Node;
    friend class Ref;
    friend class Subscription;

    void ensureFresh(Node* node);
    void rebuild(Node* node);
    void runDisposers(Node* node);
    void markDirty(Node* node);
    void valueChanged(Node* node);
    void notify(Node* node);
    void flush();
    void addDependency(Node* dependent, Node* dependency);
    void removeListener(const QString& key, int id);
    void scheduleDisposeCheck(Node* node);
    bool disposable(const Node* node) const;
    void dispose(Node* node);

    QHash<QString, std::shared_ptr<Node>> nodes_;
    QHash<QString, std::shared_ptr<const ProviderBase>> overrides_;
    QSet<QString> disposeQueue_;
    bool disposeScheduled_ = false;
    bool flushing_ = false;
    bool destroying_ = false;
    bool flushAgain_ = false;
    int nextListenerId_ = 1;
};

template <typename P>
decltype(auto) Ref::watch(const P& provider) {
    Node* dependency = container_->ensure(provider);
    container_->addDependency(node_, dependency);
    return P::get(*dependency);
}

template <typename P>
decltype(auto) Ref::read(const P& provider) {
    return container_->read(provider);
}

template <typename P>
auto& Ref::notifier(const P& provider) {
    return container_->notifier(provider);
}

}  // namespace corvane::state
