#pragma once

// Providers by name, so that views can watch a value by its name (and a family member by
// its argument).

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

namespace corvane::state {

class ProviderBase;

// For a plain provider the argument is ignored; for a family it selects the member.
using ProviderResolver = std::function<std::shared_ptr<const ProviderBase>(const QVariant& arg)>;

void registerProvider(const QString& name, ProviderResolver resolver, bool isFamily);
// Null when no provider has that name.
std::shared_ptr<const ProviderBase> resolveProvider(const QString& name, const QVariant& arg);
bool isFamily(const QString& name);
// Every registered name, sorted.
QStringList registeredProviderNames();

}  // namespace corvane::state
