/*
 * Owns the process's single backend client in a function-local static, built on first access.
 * Start-up must run initializeSupabase before any code calls supabase(), which throws otherwise.
 */
#include "core/supabase_client.h"

#include "core/backend_reachability.h"

#include <QUrl>

#include <memory>
#include <stdexcept>

namespace corvane {

namespace {
std::unique_ptr<supa::Client>& instance() {
    static std::unique_ptr<supa::Client> client;
    return client;
}
}  // namespace

void initializeSupabase(const QString& url, const QString& anonKey, supa::ClientOptions options) {
    // The old client is destroyed before its successor is built, so the two do not exist side by
    // side.
    instance().reset();
    // Every request passes the reachability watch, which drives the offline banner.
    options.transport = BackendReachability::instance().watch(std::move(options.transport), QUrl(url), anonKey);
    instance() = std::make_unique<supa::Client>(QUrl(url), anonKey, std::move(options));
}

bool isSupabaseInitialized() {
    return instance() != nullptr;
}

supa::Client& supabase() {
    if (!instance())
        throw std::logic_error("the backend client is used before start-up created it");
    return *instance();
}

void resetSupabase() {
    instance().reset();
    BackendReachability::instance().detach();
}

}  // namespace corvane
