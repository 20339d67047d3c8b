/*
 * Maps provider names to functions that build the provider for an argument; registering a name
 * again replaces its entry.
 */
#include "core/state/registry.h"

#include <QHash>

namespace corvane::state {

namespace {
struct Entry {
    ProviderResolver resolver;
    bool family = false;
};
QHash<QString, Entry>& registry() {
    // Built on first use, so providers defined as globals elsewhere can register during static
    // initialisation in whatever order that runs.
    static QHash<QString, Entry> entries;
    return entries;
}
}  // namespace

void registerProvider(const QString& name, ProviderResolver resolver, bool family) {
    registry().insert(name, Entry{std::move(resolver), family});
}

std::shared_ptr<const ProviderBase> resolveProvider(const QString& name, const QVariant& arg) {
    const auto it = registry().constFind(name);
    if (it == registry().constEnd())
        return nullptr;
    return it->resolver(arg);
}

bool isFamily(const QString& name) {
    return registry().value(name).family;
}

QStringList registeredProviderNames() {
    QStringList names = registry().keys();
    names.sort();
    return names;
}

}  // namespace corvane::state
