#pragma once
// The auth API under /auth/v1, speaking the hosted service's protocol: sign-up, password and
// refresh-token grants, user read/update, logout, recover and verify links.
#include "auth/rate_limiter.h"
#include "core/config.h"
#include "core/secrets.h"
#include "http/types.h"

#include <libpq-fe.h>
#include <nlohmann/json.hpp>

#include <string>

namespace corvane::db {
class Pool;
}
namespace corvane::mail {
class Outbox;
}

namespace corvane::auth {

class AuthService {
public:
    AuthService(const Config& config, const Secrets& secrets, db::Pool& pool, mail::Outbox& outbox);

    // `subpath` is the path after "/auth/v1", e.g. "/signup". Runs on a worker thread.
    HttpResponse handle(const HttpRequest& request, const std::string& subpath);

    struct Error;  // an answer with the hosted error shape

private:
    HttpResponse signup(const HttpRequest& r);
    HttpResponse token(const HttpRequest& r);
    HttpResponse passwordGrant(const HttpRequest& r, const nlohmann::json& body);
    HttpResponse refreshGrant(const HttpRequest& r, const nlohmann::json& body);
    HttpResponse getUser(const HttpRequest& r);
    HttpResponse putUser(const HttpRequest& r);
    HttpResponse logout(const HttpRequest& r);
    HttpResponse recover(const HttpRequest& r);
    HttpResponse verifyGet(const HttpRequest& r);
    HttpResponse verifyPost(const HttpRequest& r);

    struct Authenticated {
        std::string userId;
        std::string sessionId;
    };
    Authenticated requireUser(const HttpRequest& r, PGconn* conn);
    nlohmann::json newSession(PGconn* conn, const std::string& userId, const std::string& method);
    nlohmann::json sessionFor(PGconn* conn, const std::string& userId, const std::string& sessionId,
                              const std::string& refreshToken);
    nlohmann::json userJson(PGconn* conn, const std::string& userId);
    void sendLinkMail(PGconn* conn, const std::string& userId, const std::string& email, const std::string& kind,
                      const std::string& redirectTo);
    std::string redirectTarget(const HttpRequest& r, const std::string& requested) const;
    HttpResponse errorResponse(const HttpRequest& r, const Error& e) const;

    const Config& config_;
    const Secrets& secrets_;
    db::Pool& pool_;
    mail::Outbox& outbox_;
    RateLimiter limiter_;
};

}  // namespace corvane::auth
