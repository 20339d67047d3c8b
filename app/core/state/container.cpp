/*
 * Keeps a graph of shared values, one node per key, built on first use and rebuilt after something
 * they depend on changes. ensure() finds or makes a node and brings it up to date. A change marks
 * the dependents dirty, calls the node's listeners, and then flush() rebuilds dirty nodes that
 * have listeners, while the others wait for their next read. Nodes that nobody listens to, depends
 * on or keeps alive are disposed from the event loop. Each edge is stored at both ends, so code
 * that removes one must update both nodes.
 */
#include "core/state/container.h"

#include <QLoggingCategory>
#include <QScopeGuard>
#include <QTimer>

#include <stdexcept>

namespace corvane::state {

Q_LOGGING_CATEGORY(lcState, "corvane.state")

namespace {
QPointer<Container>& globalContainer() {
    static QPointer<Container> container;
    return container;
}
ErrorFormatter& errorFormatter() {
    static ErrorFormatter formatter;
    return formatter;
}
ErrorFormatter& failureFormatter() {
    static ErrorFormatter formatter;
    return formatter;
}
}  // namespace

void setErrorFormatter(ErrorFormatter formatter) {
    errorFormatter() = std::move(formatter);
}

void setFailureFormatter(ErrorFormatter formatter) {
    failureFormatter() = std::move(formatter);
}

QString describeFailure(std::exception_ptr error) {
    if (error && failureFormatter())
        return failureFormatter()(error);
    return describeError(error);
}

QString describeError(std::exception_ptr error) {
    if (!error)
        return {};
    if (errorFormatter())
        return errorFormatter()(error);
    // An exception_ptr cannot be looked into directly; rethrowing it is how the text is reached.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

// ---- Node / Ref -------------------------------------------------------------------------

void Node::changed() {
    if (container_)
        container_->valueChanged(this);
}

// Disposers run before a rebuild as well as at disposal, so each build registers its own clean-up
// anew.
void Ref::onDispose(std::function<void()> fn) {
    node_->disposers_.push_back(std::move(fn));
}

void Ref::keepAlive() {
    node_->keepAlive_ = true;
}

void Ref::invalidateSelf() {
    container_->invalidateKey(node_->key());
}

// ---- Subscription ---------------------------------------------------------------------------

Subscription::Subscription(Container* container, QString key, int id)
    : container_(container), key_(std::move(key)), id_(id) {}

Subscription::Subscription(Subscription&& other) noexcept
    : container_(other.container_), key_(std::move(other.key_)), id_(other.id_) {
    // The listener now belongs to the new object; without this the old one's destructor would
    // remove it.
    other.container_.clear();
}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        reset();
        container_ = other.container_;
        key_ = std::move(other.key_);
        id_ = other.id_;
        other.container_.clear();
    }
    return *this;
}

Subscription::~Subscription() {
    reset();
}

void Subscription::reset() {
    if (container_)
        container_->removeListener(key_, id_);
    container_.clear();
}

// ---- Container ------------------------------------------------------------------------------

Container::Container(QObject* parent) : QObject(parent) {}

Container::~Container() {
    destroying_ = true;
    // Dispose dependents before what they depend on.
    while (!nodes_.isEmpty()) {
        // With A watching B, A has no dependents and goes first; that empties B's dependents and
        // makes B the next leaf.
        Node* leaf = nullptr;
        for (const auto& node : std::as_const(nodes_)) {
            if (node->dependents_.isEmpty()) {
                leaf = node.get();
                break;
            }
        }
        // No leaf means the remaining nodes depend on each other in a circle; one is taken anyway
        // so the loop can go on.
        if (!leaf)
            leaf = nodes_.begin()->get();
        dispose(leaf);
    }
    if (globalContainer() == this)
        globalContainer().clear();
}

Container* Container::global() {
    return globalContainer();
}

void Container::setGlobal(Container* container) {
    globalContainer() = container;
}

// Takes effect when a node is next made; one already in the container stays as it is.
void Container::overrideProvider(std::shared_ptr<const ProviderBase> replacement) {
    overrides_.insert(replacement->key(), std::move(replacement));
}

Node* Container::ensure(const ProviderBase& provider) {
    auto it = nodes_.find(provider.key());
    Node* node;
    if (it == nodes_.end()) {
        const auto overridden = overrides_.value(provider.key());
        std::shared_ptr<Node> created((overridden ? *overridden : provider).makeNode().release());
        created->container_ = this;
        node = created.get();
        nodes_.insert(provider.key(), std::move(created));
    } else {
        node = it->get();
    }
    ensureFresh(node);
    // Queued even after a plain read: unless someone listens to or watches the node before the
    // event loop gets to it, it is disposed.
    scheduleDisposeCheck(node);
    return node;
}

void Container::ensureFresh(Node* node) {
    if (node->built_ && !node->dirty_)
        return;
    // During a first build built_ is still false, so a value that reads itself through others ends
    // up here instead of recursing without end.
    if (node->building_)
        throw std::logic_error("circular dependency between shared values at " + node->key().toStdString());
    rebuild(node);
}

void Container::runDisposers(Node* node) {
    // Moved out first, so a disposer that registers another does not change the list being walked.
    auto disposers = std::move(node->disposers_);
    node->disposers_.clear();
    for (auto& fn : disposers)
        fn();
}

void Container::rebuild(Node* node) {
    runDisposers(node);
    for (Node* dependency : std::as_const(node->dependencies_)) {
        dependency->dependents_.remove(node);
        // Only queued, not disposed here: a dependency that the coming build watches again has a
        // dependent by the time the queue is checked.
        scheduleDisposeCheck(dependency);
    }
    node->dependencies_.clear();
    const bool wasBuilt = node->built_;
    // Cleared before the build, so a dependency that changes during it can mark this node dirty
    // again and the mark survives.
    node->dirty_ = false;
    node->building_ = true;
    node->buildError_ = nullptr;
    try {
        node->build(Ref(this, node));
    } catch (...) {
        // A failed build is kept as the node's result and counts as built, so it is not tried
        // again until the node is marked dirty.
        node->buildError_ = std::current_exception();
    }
    node->building_ = false;
    node->built_ = true;
    if (wasBuilt)
        notify(node);
}

void Container::markDirty(Node* node) {
    // When D depends on B and C, and both on A, a change of A reaches D through B and stops here
    // when it comes again through C.
    if (node->dirty_)
        return;
    node->dirty_ = true;
    for (Node* dependent : std::as_const(node->dependents_))
        markDirty(dependent);
}

void Container::valueChanged(Node* node) {
    if (node->building_)
        return;  // the build in progress reports the result itself
    // Marked before the listeners run, so a listener that reads a dependent gets it rebuilt, not
    // the old value.
    for (Node* dependent : std::as_const(node->dependents_))
        markDirty(dependent);
    notify(node);
    flush();
}

void Container::notify(Node* node) {
    // Copy: a listener may subscribe or unsubscribe while being called.
    const auto listeners = node->listeners_;
    const QString key = node->key();
    for (const auto& [id, fn] : listeners) {
        // An earlier listener may have caused this node to be disposed, so it is looked up by the
        // copied key before it is touched again.
        auto it = nodes_.find(key);
        if (it == nodes_.end() || it->get() != node)
            return;
        if (!node->listeners_.count(id))
            continue;
        // One failing listener must not keep the others (or the flush in progress) from running.
        try {
            fn();
        } catch (...) {
            const QString text = describeError(std::current_exception());
            qCWarning(lcState) << "a listener of" << key << "failed:" << text;
            emit listenerFailed(key, text);
        }
    }
}

void Container::flush() {
    // A call from within a listener or a build only asks for another round; the outer loop does
    // the work.
    if (flushing_) {
        flushAgain_ = true;
        return;
    }
    flushing_ = true;
    // Rebuilding can throw; if the flag stayed set, later flushes would all return early.
    const auto reset = qScopeGuard([this]() { flushing_ = false; });
    do {
        flushAgain_ = false;
        // Values someone listens to are brought up to date; the rest wait for their next read.
        const auto snapshot = nodes_;
        for (const auto& node : snapshot) {
            // The snapshot keeps its nodes alive while listeners add or drop others; the last test
            // skips those dropped since it was taken.
            if (node->dirty_ && !node->listeners_.empty() && nodes_.value(node->key()) == node)
                ensureFresh(node.get());
        }
        for (const auto& node : std::as_const(nodes_)) {
            if (node->dirty_ && !node->listeners_.empty())
                flushAgain_ = true;
        }
    } while (flushAgain_);
}

void Container::invalidateKey(const QString& key) {
    auto it = nodes_.find(key);
    if (it == nodes_.end())
        return;
    // Holds the node through the rebuild, whose listeners may drop it from the container.
    std::shared_ptr<Node> node = *it;
    if (node->building_)
        throw std::logic_error("a shared value invalidated itself while being created");
    markDirty(node.get());
    if (!node->listeners_.empty() || !node->dependents_.isEmpty())
        ensureFresh(node.get());
    else
        scheduleDisposeCheck(node.get());
    flush();
}

void Container::invalidateFamily(const QString& familyName) {
    // The bracket ends the name: "items" matches "items(a)" but not "itemsByFolder(a)".
    const QString prefix = familyName + QLatin1Char('(');
    const auto keys = nodes_.keys();
    for (const QString& key : keys) {
        if (key.startsWith(prefix))
            invalidateKey(key);
    }
}

void Container::addDependency(Node* dependent, Node* dependency) {
    if (dependent == dependency)
        throw std::logic_error("a shared value watched itself: " + dependent->key().toStdString());
    dependent->dependencies_.insert(dependency);
    dependency->dependents_.insert(dependent);
}

// The listener lasts only as long as the returned Subscription; discarding that removes it at
// once.
Subscription Container::listenNode(Node* node, std::function<void()> fn) {
    const int id = nextListenerId_++;
    node->listeners_.emplace(id, std::move(fn));
    return Subscription(this, node->key(), id);
}

void Container::removeListener(const QString& key, int id) {
    auto it = nodes_.find(key);
    if (it == nodes_.end())
        return;
    (*it)->listeners_.erase(id);
    scheduleDisposeCheck(it->get());
}

bool Container::disposable(const Node* node) const {
    return !node->keepAlive_ && node->listeners_.empty() && node->dependents_.isEmpty() && !node->building_;
}

void Container::scheduleDisposeCheck(Node* node) {
    if (destroying_ || !disposable(node))
        return;
    disposeQueue_.insert(node->key());
    if (disposeScheduled_)
        return;
    disposeScheduled_ = true;
    QTimer::singleShot(0, this, [this]() { collectGarbage(); });
}

void Container::collectGarbage() {
    disposeScheduled_ = false;
    while (!disposeQueue_.isEmpty()) {
        // Disposing a node can free its dependencies, which land in the emptied queue and are
        // taken by the next round.
        const QSet<QString> queue = std::exchange(disposeQueue_, {});
        for (const QString& key : queue) {
            auto it = nodes_.find(key);
            // Checked again, since the node may have gained a listener or a dependent after it was
            // queued.
            if (it != nodes_.end() && disposable(it->get()))
                dispose(it->get());
        }
    }
}

void Container::dispose(Node* node) {
    // Owns the node until the end of this function, as the steps below still use it after it has
    // left the map.
    std::shared_ptr<Node> keep = nodes_.take(node->key());
    runDisposers(node);
    for (Node* dependency : std::as_const(node->dependencies_)) {
        dependency->dependents_.remove(node);
        scheduleDisposeCheck(dependency);
    }
    for (Node* dependent : std::as_const(node->dependents_))
        dependent->dependencies_.remove(node);
    node->dependencies_.clear();
    node->release();
    // From here on changed() does nothing, so a late result for a disposed node reaches nobody.
    node->container_ = nullptr;
}

}  // namespace corvane::state
