#pragma once
// What a hosted project's API gateway does in front of the services: the `apikey` check,
// the caller's role from the bearer token, routing by path prefix, the local outbox page and
// health. Plain C++ (no Beast); runs on a worker thread.
#include "core/config.h"
#include "core/secrets.h"
#include "http/types.h"

#include <functional>
#include <string>
#include <vector>

namespace rest {
class RestService;
}
namespace corvane::db {
class Pool;
struct Health;
}
namespace corvane::auth {
class AuthService;
}

namespace corvane {

// Who calls, from a verified token (bearer or, without one, the apikey).
struct CallerInfo {
    std::string role;        // anon, authenticated, service_role
    std::string claimsJson;  // the verified JWT payload
};

// A service mounted under a prefix, e.g. "/storage/v1". Gets the path after the prefix.
using ServiceHandler =
    std::function<HttpResponse(const HttpRequest& request, const std::string& subpath, const CallerInfo& caller)>;

class Gateway {
public:
    Gateway(const Config& config, const Secrets& secrets, db::Pool& pool, auth::AuthService& auth,
            rest::RestService* rest);

    // Mounts a further service (storage, functions, ...). Mount before serving.
    void mount(std::string prefix, ServiceHandler handler);

    // The embedded database's state: while it is down, answers say so (503, Retry-After).
    void setHealth(db::Health* health) { health_ = health; }

    HttpResponse handle(const HttpRequest& request);

private:
    HttpResponse answer(const HttpRequest& request);
    HttpResponse route(const HttpRequest& request);
    HttpResponse unavailable(const std::string& path) const;
    HttpResponse handleRest(const HttpRequest& request, const std::string& subpath, const CallerInfo& caller);
    HttpResponse outboxPage(const HttpRequest& request);
    CallerInfo apiKeyCaller(const std::string& key) const;

    const Config& config_;
    const Secrets& secrets_;
    db::Pool& pool_;
    auth::AuthService& auth_;
    rest::RestService* rest_;
    db::Health* health_ = nullptr;
    std::vector<std::pair<std::string, ServiceHandler>> services_;
};

// Removes `apikey` parameters from a raw query string (they belong to the gateway).
std::string stripApiKey(const std::string& rawQuery);

}  // namespace corvane
