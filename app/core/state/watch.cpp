/*
 * Binds a QML element to one shared value of the global container. A change of provider or
 * argument ends in resubscribe(), which drops the old subscription, resolves the name, listens to
 * the node and announces the new state. Later changes arrive through that listener, which
 * refreshes the light snapshot and discards the converted value.
 */
#include "core/state/watch.h"

#include "core/state/registry.h"

#include <QQmlEngine>
#include <QQmlInfo>

namespace corvane::state {

Watch::Watch(QObject* parent) : QObject(parent) {}

void Watch::setProvider(const QString& name) {
    if (name == provider_)
        return;
    provider_ = name;
    emit providerChanged();
    resubscribe();
}

void Watch::setArg(const QVariant& arg) {
    if (arg == arg_)
        return;
    arg_ = arg;
    emit argChanged();
    resubscribe();
}

void Watch::componentComplete() {
    complete_ = true;
    resubscribe();
}

QObject* Watch::notifier() const {
    Container* container = Container::global();
    if (!container || key_.isEmpty() || !container->contains(key_))
        return nullptr;
    QObject* object = nullptr;
    // Only nodes this element keeps alive are asked; the key is current.
    const auto provider = resolveProvider(provider_, arg_);
    if (provider)
        object = container->ensure(*provider)->notifierObject();
    // The container's node owns the notifier, so the QML engine must not garbage-collect it.
    if (object)
        QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
}

void Watch::resubscribe() {
    // Properties are assigned one at a time during creation; waiting for componentComplete()
    // avoids subscribing with a provider whose argument is still to come.
    if (!complete_)
        return;
    subscription_.reset();
    key_.clear();
    snapshot_ = Snapshot();
    node_ = nullptr;
    value_.reset();
    Container* container = Container::global();
    if (provider_.isEmpty() || !container) {
        announce();
        return;
    }
    // A family member waits for its argument.
    if (isFamily(provider_) && (!arg_.isValid() || arg_.isNull())) {
        announce();
        return;
    }
    const auto provider = resolveProvider(provider_, arg_);
    if (!provider) {
        qmlWarning(this) << "no shared value named " << provider_;
        announce();
        return;
    }
    Node* node = container->ensure(*provider);
    key_ = provider->key();
    // The subscription keeps the node alive for as long as node_ is set.
    subscription_ = container->listenNode(node, [this, node]() {
        snapshot_ = node->snapshot(false);
        value_.reset();
        announce();
    });
    // The listener covers later changes only, so the current state is taken and announced here.
    node_ = node;
    snapshot_ = node->snapshot(false);
    announce();
}

QVariant Watch::value() const {
    if (!node_)
        return {};
    // Converted at most once per change: three bindings reading a long list share one conversion.
    if (!value_)
        value_ = node_->snapshot().value;
    return *value_;
}

void Watch::invalidate() {
    if (Container* container = Container::global(); container && !key_.isEmpty())
        container->invalidateKey(key_);
}

}  // namespace corvane::state
