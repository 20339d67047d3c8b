/*
 * Decides who is calling and which service answers an HTTP request. handle deals with preflights
 * and CORS, answer wraps the call in the state of the database, and route checks the apikey, takes
 * the role from the bearer token and picks a service by path prefix. A service gets the path after
 * its prefix and a CallerInfo with role and claims. Config, secrets, pool and auth service are
 * held by reference and must outlive the gateway. The service list and the health pointer are read
 * without a lock, so mount and setHealth have to be called before requests arrive.
 */
#include "http/gateway.h"

#include "auth/auth_service.h"
#include "auth/jwt.h"
#include "core/util.h"
#include "db/health.h"
#include "db/pool.h"

#ifdef CORVANE_HAVE_REST
#include "rest/rest_service.h"
#endif

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <fstream>
#include <sstream>

namespace corvane {

using nlohmann::json;

namespace {
// An empty hint leaves the key out of the body altogether, so the 404 for an unknown route carries
// just a message.
HttpResponse kongError(int status, const std::string& message, const std::string& hint = {}) {
    json body = {{"message", message}};
    if (!hint.empty()) body["hint"] = hint;
    return HttpResponse::json(status, body.dump());
}

// The message goes into the quoted header value unescaped, so pass fixed text without quotes,
// backslashes or line breaks, as tokenError does.
HttpResponse restJwtError(const std::string& code, const std::string& message) {
    auto out = HttpResponse::json(401, json{{"code", code}, {"message", message}, {"details", nullptr}, {"hint", nullptr}}.dump());
    out.headers.emplace_back("WWW-Authenticate",
                             "Bearer error=\"invalid_token\", error_description=\"" + message + "\"");
    return out;
}

// Why a bearer token was refused.
enum class TokenProblem { Malformed, Expired, BadSignature, BadRole };

// Each service answers a refused token in its own shape, as the hosted services do.
HttpResponse tokenError(const std::string& servicePrefix, TokenProblem problem) {
    // The HTTP status here is 400 while statusCode in the body is the string "403"; the two are
    // set separately.
    if (servicePrefix == "/storage/v1") {
        const char* message = problem == TokenProblem::Expired     ? "jwt expired"
                              : problem == TokenProblem::Malformed ? "jwt malformed"
                              : problem == TokenProblem::BadRole   ? "Invalid JWT role"
                                                                   : "invalid signature";
        return HttpResponse::json(400, json{{"statusCode", "403"}, {"code", "InvalidJWT"}, {"error", "Unauthorized"},
                                            {"message", message}}
                                           .dump());
    }
    if (servicePrefix == "/functions/v1") return HttpResponse::json(401, R"({"code":401,"message":"Invalid JWT"})");
    // Any prefix not handled above gets the REST form, and that includes further services added
    // through mount. BadSignature leaves the switch and ends at the last return.
    switch (problem) {
        case TokenProblem::Expired: return restJwtError("PGRST303", "JWT expired");
        case TokenProblem::Malformed:
            return restJwtError("PGRST301", "JWSError (CompactDecodeError Invalid number of parts: Expected 3 parts; got 1)");
        case TokenProblem::BadRole: return restJwtError("PGRST301", "JWT role is not allowed");
        case TokenProblem::BadSignature: break;
    }
    return restJwtError("PGRST301", "JWSError JWSInvalidSignature");
}

bool isLoopback(const std::string& address) {
    if (address == "localhost") return true;
    in_addr v4{};
    if (::inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    // An IPv6 socket can report an IPv4 peer as ::ffff:127.0.0.1. Byte 12 is the first byte of the
    // embedded IPv4 address.
    if (::inet_pton(AF_INET6, address.c_str(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
    return false;
}

// The name in a Host header without its port: "localhost:54321" -> "localhost",
// "[::1]:80" -> "::1".
std::string hostName(const std::string& host) {
    if (startsWith(host, "[")) {
        auto close = host.find(']');
        // For "[::1]:80" the bracket closes at index 4, so three characters are taken from index
        // 1. An unclosed bracket gives an empty name, which isLoopback refuses.
        return close == std::string::npos ? std::string() : host.substr(1, close - 1);
    }
    // Lower case matters because isLoopback compares with "localhost" exactly.
    return toLower(host.substr(0, host.find(':')));
}

// Both kinds of quotes are replaced too, so the result can stand inside a quoted attribute as well
// as in text.
std::string htmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}
}  // namespace

// Works on the raw text without decoding, so the remaining parameters keep their encoding and
// order. "select=*&apikey=k&&limit=1" becomes "select=*&limit=1": empty parts go as well. A name
// that merely begins with apikey, such as "apikey_id=1", stays.
std::string stripApiKey(const std::string& rawQuery) {
    std::string out;
    std::size_t start = 0;
    // The comparison includes the size itself: after a trailing '&' start equals it, substr gives
    // an empty part and the loop ends at the break.
    while (start <= rawQuery.size()) {
        auto amp = rawQuery.find('&', start);
        std::string part = rawQuery.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        if (!part.empty() && !startsWith(part, "apikey=") && part != "apikey") {
            if (!out.empty()) out += '&';
            out += part;
        }
        if (amp == std::string::npos) break;
        start = amp + 1;
    }
    return out;
}

Gateway::Gateway(const Config& config, const Secrets& secrets, db::Pool& pool, auth::AuthService& auth,
                 rest::RestService* rest)
    : config_(config), secrets_(secrets), pool_(pool), auth_(auth), rest_(rest) {}

// Give the prefix without a trailing slash, since route appends one when it matches. The first
// match in mount order wins, so a longer prefix has to be mounted before a shorter one that
// contains it.
void Gateway::mount(std::string prefix, ServiceHandler handler) {
    services_.emplace_back(std::move(prefix), std::move(handler));
}

// An empty role in the result means the key was refused. The key must equal one of the two
// configured keys and also verify as a JWT, so a user's own access token is not accepted as an
// apikey even though it is signed with the same secret.
CallerInfo Gateway::apiKeyCaller(const std::string& key) const {
    if (secretEquals(key, secrets_.anonKey) || secretEquals(key, secrets_.serviceRoleKey)) {
        auto v = jwt::verify(key, secrets_.jwtSecret, unixNow());
        if (v) return {v.payload.value("role", "anon"), v.payload.dump()};
    }
    return {};
}

// While the database is down every service answers 503 with a Retry-After, each in its own
// error shape, instead of failing request by request.
HttpResponse Gateway::unavailable(const std::string& path) const {
    // Health paths come through here too: /rest/v1/health gets the REST shape, while /health falls
    // to the last branch.
    const std::string message = "The database is restarting. Retry shortly.";
    HttpResponse out;
    if (startsWith(path, "/rest/v1"))
        out = HttpResponse::json(503, json{{"code", "PGRST001"}, {"message", "Database client error. Retrying the connection."},
                                           {"details", message}, {"hint", nullptr}}
                                          .dump());
    else if (startsWith(path, "/auth/v1"))
        out = HttpResponse::json(503, json{{"code", 503}, {"error_code", "unexpected_failure"}, {"msg", message}}.dump());
    else if (startsWith(path, "/storage/v1"))
        out = HttpResponse::json(503, json{{"statusCode", "503"}, {"code", "DatabaseError"}, {"error", "Service Unavailable"},
                                           {"message", message}}
                                          .dump());
    else if (startsWith(path, "/functions/v1"))
        out = HttpResponse::json(503, json{{"error", "database_unavailable"}, {"message", message}}.dump());
    else
        out = HttpResponse::json(503, json{{"status", "unavailable"}, {"name", "corvane-server"}, {"database", "down"}}.dump());
    out.headers.emplace_back("Retry-After", std::to_string(health_ ? health_->retryAfterSeconds.load() : 1));
    return out;
}

// Browsers may call the API from any origin, as on a hosted project: preflights are answered
// without keys, and every answer names the origin as allowed. Not the outbox page: any web
// page the user opens could otherwise read the reset links on it.
HttpResponse Gateway::handle(const HttpRequest& r) {
    if (r.path == "/outbox" || startsWith(r.path, "/outbox/")) return answer(r);
    HttpResponse out;
    // Preflights are answered before the database state is looked at, so they succeed during an
    // outage too.
    if (r.method == "OPTIONS") {
        out.status = 204;
        // A browser refuses to send a cross-origin request with a custom header that is not listed
        // here, so a new client header has to be added to this text.
        out.headers.emplace_back("Access-Control-Allow-Headers",
                                 "apikey, authorization, content-type, prefer, range, x-client-info, accept-profile, "
                                 "content-profile, x-supabase-api-version, x-upsert, cache-control");
        out.headers.emplace_back("Access-Control-Allow-Methods", "GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS");
        // Seconds, so a browser may reuse the preflight answer for up to 24 hours.
        out.headers.emplace_back("Access-Control-Max-Age", "86400");
    } else {
        out = answer(r);
    }
    // Refusals returned by answer get the header as well; without it a script could not read the
    // body of a 401.
    out.headers.emplace_back("Access-Control-Allow-Origin", "*");
    return out;
}

HttpResponse Gateway::answer(const HttpRequest& r) {
    const std::string& path = r.path;
    bool health = path == "/health" || path == "/auth/v1/health" || path == "/rest/v1/health";
    bool needsDatabase = !health && path != "/outbox" && !startsWith(path, "/outbox/");
    // Without a health pointer this test is skipped. The outbox page reads files alone and stays
    // reachable while the database is down.
    if (health_ && (health || needsDatabase) && !health_->up) return unavailable(path);
    if (health) return HttpResponse::json(200, R"({"status":"ok","name":"corvane-server","database":"up"})");
    HttpResponse out;
    try {
        out = route(r);
    } catch (const db::DbError&) {
        // Asks for the current state instead of relying on the stored flag. If the database is up,
        // the exception goes on to the server's worker code, which answers 500.
        if (health_ && !health_->check()) return unavailable(path);
        throw;
    }
    if (health_ && needsDatabase && out.status >= 500) {
        // The watchdog looks only now and then: a failure may be the database just gone.
        if (!health_->check()) return unavailable(path);
        // The database is up but the service itself is not ready, as when handleRest has no
        // engine. Header names are compared in lower case because services choose their own
        // spelling.
        if (out.status == 503) {
            bool has = false;
            for (auto& [k, v] : out.headers) has = has || toLower(k) == "retry-after";
            if (!has) out.headers.emplace_back("Retry-After", "1");
        }
    }
    return out;
}

HttpResponse Gateway::route(const HttpRequest& r) {
    const std::string& path = r.path;
    if (path == "/outbox" || startsWith(path, "/outbox/")) return outboxPage(r);
    // E-mail links are opened by a browser without keys, as on a hosted project.
    if (path == "/auth/v1/verify" && r.method == "GET") return auth_.handle(r, "/verify");
    // Signed storage URLs carry their own token and are opened without keys, as on a hosted project.
    // So do signed upload addresses.
    bool signedGet = (r.method == "GET" || r.method == "HEAD") && startsWith(path, "/storage/v1/object/sign/");
    bool signedUpload = r.method == "PUT" && startsWith(path, "/storage/v1/object/upload/sign/");
    // No key is asked for and the caller is plain anon with empty claims, so the storage handler
    // itself has to check the token in the URL. Without a storage service the request goes on to
    // the key check below.
    if (signedGet || signedUpload)
        for (auto& [prefix, handler] : services_)
            if (prefix == "/storage/v1") return handler(r, path.substr(prefix.size()), CallerInfo{"anon", "{}"});

    std::string key = r.header("apikey");
    // The header wins over the query parameter, and an empty header counts as absent.
    if (key.empty()) key = queryValue(r.query, "apikey").value_or("");
    if (key.empty()) return kongError(401, "No API key found in request", "No `apikey` request header or url param was found.");
    CallerInfo keyCaller = apiKeyCaller(key);
    if (keyCaller.role.empty())
        return kongError(401, "Invalid API key", "Double check your Supabase `anon` or `service_role` API key.");

    // Cutting 8 characters, not 9, keeps the slash: "/auth/v1/token" becomes "/token". The bearer
    // token is not examined here; the auth service gets the request whole.
    if (startsWith(path, "/auth/v1/")) return auth_.handle(r, path.substr(8));

    // Matches whole path segments, so "/storage/v1x" does not belong to "/storage/v1". The result
    // starts with a slash: "/storage/v1" gives "/" and "/storage/v1/object" gives "/object".
    auto servicePath = [&](const std::string& prefix) -> std::optional<std::string> {
        if (path == prefix) return std::string("/");
        if (startsWith(path, prefix + "/")) return path.substr(prefix.size());
        return std::nullopt;
    };

    // The bearer token decides the role; without one the apikey's role applies.
    CallerInfo caller = keyCaller;
    std::string authorization = r.header("authorization");
    // A refused token is remembered instead of answered at once, because the shape of the error
    // depends on the service found below. An unknown path therefore gives 404 even with a bad
    // token.
    std::optional<TokenProblem> problem;
    if (!authorization.empty()) {
        // Another scheme, such as Basic, is an error and does not fall back to the role of the
        // apikey.
        if (authorization.size() < 7 || toLower(authorization.substr(0, 7)) != "bearer ") {
            problem = TokenProblem::Malformed;
        } else {
            auto v = jwt::verify(trim(authorization.substr(7)), secrets_.jwtSecret, unixNow());
            if (v.failure == jwt::Failure::Expired) {
                problem = TokenProblem::Expired;
            } else if (v.failure == jwt::Failure::Malformed) {
                problem = TokenProblem::Malformed;
            } else if (!v) {
                problem = TokenProblem::BadSignature;
            } else {
                // A verified token without a text role counts as anon, even when the apikey is the
                // service_role key.
                std::string role = v.payload.contains("role") && v.payload["role"].is_string()
                                       ? v.payload["role"].get<std::string>()
                                       : "anon";
                if (role != "anon" && role != "authenticated" && role != "service_role")
                    problem = TokenProblem::BadRole;
                else
                    caller = {role, v.payload.dump()};
            }
        }
    }

    if (auto sub = servicePath("/rest/v1")) {
        if (problem) return tokenError("/rest/v1", *problem);
        return handleRest(r, sub->substr(1), caller);
    }
    for (auto& [prefix, handler] : services_) {
        if (auto sub = servicePath(prefix)) {
            if (problem) return tokenError(prefix, *problem);
            return handler(r, *sub, caller);
        }
    }
    return kongError(404, "no Route matched with those values");
}

HttpResponse Gateway::handleRest(const HttpRequest& r, const std::string& subpath, const CallerInfo& caller) {
#ifdef CORVANE_HAVE_REST
    if (rest_) {
        rest::Request req;
        req.method = r.method;
        req.path = subpath;
        req.rawQuery = stripApiKey(r.query);
        req.headers = r.headers;
        req.headers.erase("apikey");
        req.body = r.body;
        // The lease has to live until handle returns, because the engine works on the connection
        // taken from it.
        auto lease = pool_.acquire();
        rest::Response res = rest_->handle(lease.get(), req, rest::Caller{caller.role, caller.claimsJson});
        HttpResponse out;
        out.status = res.status;
        out.headers = std::move(res.headers);
        out.body = std::move(res.body);
        return out;
    }
#endif
    (void)r;
    (void)subpath;
    (void)caller;
    return HttpResponse::json(503, R"({"code":"PGRST000","message":"REST engine not available","details":null,"hint":null})");
}

// A refused caller gets the same 404 as for an unknown route, so the answer does not reveal that
// the page exists. A request without a Host header is refused too.
HttpResponse Gateway::outboxPage(const HttpRequest& r) {
    namespace fs = std::filesystem;
    // Reset links of every user are on this page: only for a server that listens on loopback,
    // asked from this computer by name (a foreign Host would be DNS rebinding).
    if (!isLoopback(config_.host) || !isLoopback(r.remoteAddress) || !isLoopback(hostName(r.header("host"))))
        return kongError(404, "no Route matched with those values");
    fs::path dir = fs::path(config_.dataDir) / "outbox";
    if (startsWith(r.path, "/outbox/")) {
        // Decoding comes before the checks, so an encoded slash is seen as a slash and refused. A
        // file called just ".eml" has no extension in std::filesystem terms and gives 404.
        std::string name = formDecode(r.path.substr(8));
        // Names are our own: letters, digits, '-', '_' and one ".eml"; nothing else is served.
        bool safe = !name.empty() && name.size() < 200 && name.find("..") == std::string::npos;
        for (char c : name) safe = safe && (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.');
        if (!safe || fs::path(name).extension() != ".eml" || !fs::is_regular_file(dir / name))
            return kongError(404, "Not found");
        std::ifstream in(dir / name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        HttpResponse out;
        // As plain text the browser shows the source of the mail and does not render HTML in it.
        out.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
        out.body = ss.str();
        return out;
    }
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code a missing directory yields no entries and the page shows an empty list,
    // where the other constructor would throw.
    for (auto& e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".eml") names.push_back(e.path().filename().string());
    // Sorting through reverse iterators leaves the names in descending order, b.eml before a.eml.
    std::sort(names.rbegin(), names.rend());
    std::string html = "<!doctype html><meta charset=utf-8><title>Outbox</title><h1>Outbox</h1><ul>";
    for (auto& n : names) {
        std::ifstream in(dir / n);
        std::string line, to, subject;
        // Stops at the blank line that ends the mail's headers, "\r" with CRLF endings or empty
        // with LF, so a "Subject: " inside the body is not picked up.
        while (std::getline(in, line) && line != "\r" && !line.empty()) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (startsWith(line, "To: ")) to = line.substr(4);
            if (startsWith(line, "Subject: ")) subject = line.substr(9);
        }
        // The name is percent-encoded for the URL, which the branch above decodes again, and then
        // escaped for the attribute. To and Subject come from the mail and need escaping as well.
        html += "<li><a href=\"/outbox/" + htmlEscape(percentEncode(n)) + "\">" + htmlEscape(n) + "</a> " +
                htmlEscape(to) + " &mdash; " + htmlEscape(subject) + "</li>";
    }
    html += "</ul>";
    HttpResponse out;
    out.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    out.body = html;
    return out;
}

}  // namespace corvane
