#include "core/supabase_client.h"

#include <memory>
#include <stdexcept>

namespace corvane {

namespace {
std::unique_ptr<SupabaseClient>& instance() {
    static std::unique_ptr<SupabaseClient> client;
    return client;
}
}  // namespace

void initializeSupabase(const QString& url, const QString& anonKey) {
    instance() = std::make_unique<SupabaseClient>(QUrl(url), anonKey);
}

bool isSupabaseInitialized() {
    return instance() != nullptr;
}

SupabaseClient& supabase() {
    if (!instance())
        throw std::logic_error("the backend client is used before start-up created it");
    return *instance();
}

}  // namespace corvane
