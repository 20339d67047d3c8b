/*
 * Answers the auth HTTP calls: handle() picks an endpoint by sub-path and method, and the endpoint
 * checks its input, leases a connection and answers in JSON or with a redirect. Refusals are
 * thrown as Error and become responses in handle(), while Tx undoes uncommitted database work on
 * the way out. Sign-in paths end in newSession(), which stores a session and a hashed refresh
 * token; sessionFor() then builds the signed access token. sendLinkMail() stores the one-time
 * tokens that the verify endpoints consume. Sign-in, mail and code checks share one limiter, kept
 * apart by key prefixes.
 */
#include "auth/auth_service.h"

#include "auth/jwt.h"
#include "auth/password_policy.h"
#include "core/json_limits.h"
#include "core/text.h"
#include "core/url.h"
#include "core/util.h"
#include "db/pool.h"
#include "mail/outbox.h"

#include <regex>

namespace corvane::auth {

using nlohmann::json;

// Thrown by the helpers and endpoints, and turned into a response by errorResponse(). `status` is
// the HTTP status, `code` the machine-readable name, and the members of `extra` are added to the
// top level of the body.
struct AuthService::Error {
    int status;
    std::string code;
    std::string message;
    json extra = json::object();
};

namespace {
using Error = AuthService::Error;

// Timestamps as the hosted service prints them.
#define TS(col) "to_char(" col " AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.US\"Z\"')"
// userJson() reads these columns by position, 0 for the id to 11 for updated_at, so a change of
// order must be made in both places. Timestamps have no coalesce: a NULL stays NULL and the field
// is left out of the answer.
const char* const kUserSelect =
    "SELECT id::text, coalesce(aud, 'authenticated'), coalesce(role, 'authenticated'), coalesce(email, ''), "
    TS("email_confirmed_at") ", " TS("confirmation_sent_at") ", " TS("recovery_sent_at") ", "
    TS("last_sign_in_at") ", coalesce(raw_app_meta_data, '{}')::text, coalesce(raw_user_meta_data, '{}')::text, "
    TS("created_at") ", " TS("updated_at") " FROM auth.users WHERE id = $1::uuid";

// How long a refresh token that was already rotated is still accepted, counted from its rotation.
constexpr int kRefreshReuseSeconds = 10;

// Rolls back unless commit() was reached, so an exception anywhere in an endpoint undoes its
// writes. Declare it after the pool lease: it is then destroyed first, while the connection is
// still held.
class Tx {
public:
    explicit Tx(PGconn* c) : c_(c) { db::execScript(c_, "BEGIN"); }
    ~Tx() {
        // Uses PQexec and ignores the result, because this may run while an exception is unwinding
        // and must not throw another.
        if (!done_) PQclear(PQexec(c_, "ROLLBACK"));
    }
    void commit() {
        db::execScript(c_, "COMMIT");
        // Set after COMMIT, so if that throws, the destructor still sends a ROLLBACK.
        done_ = true;
    }

private:
    PGconn* c_;
    bool done_ = false;
};

// A blank body counts as an empty object, so the caller then names the missing field and doesn't
// report broken JSON.
json parseBody(const HttpRequest& r) {
    if (trim(r.body).empty()) return json::object();
    JsonProblem problem;
    json body = parseJsonBounded(r.body, &problem);
    if (problem == JsonProblem::TooDeep)
        throw Error{400, "bad_json", "Could not parse request body as JSON: nested too deeply"};
    if (body.is_discarded())
        throw Error{400, "bad_json", "Could not parse request body as JSON: invalid character in JSON input"};
    // Arrays and plain values are refused here because the callers look fields up by key.
    if (!body.is_object()) throw Error{400, "bad_json", "Could not parse request body as JSON: expected an object"};
    return body;
}

// Longest accepted value of each field, checked before any other work: limiter keys, bcrypt
// and the database never see more. (Passwords longer than bcrypt's 72 bytes are refused at
// sign-up; a sign-in may still send up to this many.)
constexpr std::size_t kMaxEmailBytes = 320;
constexpr std::size_t kMaxPasswordBytes = 1024;
constexpr std::size_t kMaxTokenBytes = 4096;

const char* kBadEmail = "Unable to validate email address: invalid format";

// Text of an auth field or query value: bounded, well-formed UTF-8 and free of control
// characters. A NUL would end the text early in the database and let one address take many
// spellings.
void checkText(const std::string& value, const std::string& name, std::size_t maxBytes) {
    // An e-mail gets one fixed message whatever is wrong with it; other fields are named in
    // theirs.
    bool email = name == "email";
    if (value.size() > maxBytes)
        throw Error{400, "validation_failed", email ? kBadEmail : name + " is too long"};
    if (!validUtf8(value) || hasControlChar(value))
        throw Error{400, "validation_failed", email ? kBadEmail : name + " contains characters that are not allowed"};
}

// A missing field and a null both give an empty string. A caller that must tell them from "" has
// to look at the body itself, as putUser() does for the password.
std::string stringField(const json& body, const char* name, std::size_t maxBytes) {
    auto it = body.find(name);
    if (it == body.end() || it->is_null()) return {};
    if (!it->is_string())
        throw Error{400, "bad_json", std::string("Could not parse request body as JSON: ") + name + " must be a string"};
    std::string value = it->get<std::string>();
    checkText(value, name, maxBytes);
    return value;
}

// An absent parameter gives an empty string, as in stringField(), and passes the same text checks.
std::string queryText(const HttpRequest& r, const char* name, std::size_t maxBytes = kMaxTokenBytes) {
    std::string value = queryValue(r.query, name).value_or("");
    checkText(value, name, maxBytes);
    return value;
}

// Metadata is stored as jsonb, which cannot hold a NUL anywhere.
void checkMetadata(const json& value) {
    auto bad = [](const std::string& s) { return s.find('\0') != std::string::npos; };
    if (value.is_string() && bad(value.get_ref<const std::string&>()))
        throw Error{400, "validation_failed", "data must not contain NUL characters"};
    // Walks keys as well as values, down through nested objects and arrays. The recursion is
    // bounded because parseBody() has already refused bodies that nest too deeply.
    if (value.is_object())
        for (auto& [k, v] : value.items()) {
            if (bad(k)) throw Error{400, "validation_failed", "data must not contain NUL characters"};
            checkMetadata(v);
        }
    if (value.is_array())
        for (auto& v : value) checkMetadata(v);
}

// Gives the form used for storing, lookups, limiter keys and code hashes. Queries compare it with
// lower(email), so it has to be lower case.
std::string normaliseEmail(const std::string& raw) {
    checkText(raw, "email", kMaxEmailBytes);
    std::string email = toLower(trim(raw));
    static const std::regex pattern(R"(^[^\s@"<>(),;:\\\[\]]+@[A-Za-z0-9.-]+\.[A-Za-z0-9-]{2,}$)");
    // The limit of 255 applies to the trimmed address; the larger limit in checkText() just bounds
    // the raw input.
    if (email.size() > 255 || !std::regex_match(email, pattern))
        throw Error{400, "validation_failed", "Unable to validate email address: invalid format"};
    return email;
}

// The length is counted in bytes, so 25 characters of three bytes each make 75 and are refused.
// The reasons of a weak password travel in `extra` and appear in the answer under "weak_password".
void enforcePolicy(const std::string& password) {
    // bcrypt reads 72 bytes at most; longer passwords would be cut silently.
    if (password.size() > 72) throw Error{422, "validation_failed", "Password cannot be longer than 72 characters"};
    auto check = checkPassword(password);
    if (!check.ok) throw Error{422, "weak_password", check.message, {{"weak_password", {{"reasons", check.reasons}}}}};
}

// Used before text from a token goes into a ::uuid cast. Malformed text would make the cast fail
// in the database and turn a bad token into a 500.
bool isUuid(const std::string& s) {
    static const std::regex pattern("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$");
    return std::regex_match(s, pattern);
}

// Keeps an SQL NULL apart from an empty text, so that userJson() can leave the field out.
std::optional<std::string> nullableText(const db::Result& r, int row, int col) {
    if (r.isNull(row, col)) return std::nullopt;
    return r.text(row, col);
}

HttpResponse jsonResponse(int status, const json& body) { return HttpResponse::json(status, dumpJson(body)); }

// Maps the type a client sends to the kind stored with the one-time token; "email" is another word
// for "signup". An empty result means the type isn't supported, and the callers refuse it.
std::string kindOf(const std::string& type) {
    if (type == "signup" || type == "email") return "signup";
    if (type == "recovery") return "recovery";
    return {};
}
}  // namespace

AuthService::AuthService(const Config& config, const Secrets& secrets, db::Pool& pool, mail::Outbox& outbox)
    : config_(config), secrets_(secrets), pool_(pool), outbox_(outbox) {}

HttpResponse AuthService::handle(const HttpRequest& r, const std::string& subpath) {
    try {
        const std::string& m = r.method;
        if (subpath == "/signup" && m == "POST") return signup(r);
        if (subpath == "/token" && m == "POST") return token(r);
        if (subpath == "/user" && m == "GET") return getUser(r);
        if (subpath == "/user" && m == "PUT") return putUser(r);
        if (subpath == "/logout" && m == "POST") return logout(r);
        if (subpath == "/recover" && m == "POST") return recover(r);
        if (subpath == "/verify" && m == "GET") return verifyGet(r);
        if (subpath == "/verify" && m == "POST") return verifyPost(r);
        // Both answer to any method and use neither the database nor a token.
        if (subpath == "/health" || subpath == "/settings") {
            if (subpath == "/health")
                return jsonResponse(200, {{"name", "corvane-auth"}, {"description", "corvane-server auth API"}});
            return jsonResponse(200, {{"external", {{"email", true}, {"phone", false}}},
                                      {"disable_signup", false},
                                      {"mailer_autoconfirm", !config_.enableConfirmations}});
        }
        throw Error{404, "not_found", "Not Found"};
    } catch (const Error& e) {
        return errorResponse(r, e);
    } catch (const db::DbError& e) {
        // A lost connection (no SQLSTATE, 08xxx, or the server shutting down) is temporary.
        const std::string& s = e.sqlstate;
        if (s.empty() || startsWith(s, "08") || startsWith(s, "57P"))
            return errorResponse(r, Error{503, "unexpected_failure", "The database is not reachable. Retry shortly."});
        // The client gets a general text; the database's own message isn't passed on.
        return errorResponse(r, Error{500, "unexpected_failure", "Database error"});
    } catch (const std::exception& e) {
        return errorResponse(r, Error{500, "unexpected_failure", "Internal server error"});
    }
}

HttpResponse AuthService::errorResponse(const HttpRequest& r, const Error& e) const {
    std::string version = r.header("x-supabase-api-version");
    json body;
    HttpResponse out;
    // Dates written year first compare correctly as text, so "2024-06-01" counts as later than
    // "2024-01-01". Such clients get the newer body with the text code in "code".
    if (!version.empty() && version >= "2024-01-01") {
        body = {{"code", e.code}, {"message", e.message}};
        out.headers.emplace_back("X-Supabase-Api-Version", "2024-01-01");
    } else {
        // In the older body "code" is the numeric status and the text code moves to "error_code".
        // A mix-up would break clients that switch on either.
        body = {{"code", e.status}, {"error_code", e.code}, {"msg", e.message}};
        if (e.status >= 500) body["error_id"] = randomUuid();
    }
    // Added last, so an extra member replaces a standard one of the same name.
    for (auto& [k, v] : e.extra.items()) body[k] = v;
    out.status = e.status;
    out.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    out.headers.emplace_back("x-sb-error-code", e.code);
    out.body = dumpJson(body);
    return out;
}

// ---- users and sessions ----------------------------------------------------------------------

json AuthService::userJson(PGconn* conn, const std::string& userId) {
    // Reads through the caller's connection, so inside an open transaction the answer already
    // shows that transaction's own changes, such as a new last_sign_in_at.
    auto r = db::exec(conn, kUserSelect, {userId.c_str()});
    if (r.rows() == 0) throw Error{404, "user_not_found", "User not found"};
    json u;
    u["id"] = r.text(0, 0);
    u["aud"] = r.text(0, 1);
    u["role"] = r.text(0, 2);
    u["email"] = r.text(0, 3);
    auto confirmed = nullableText(r, 0, 4);
    // Timestamps that aren't set are left out, not sent as null. This one is also repeated as
    // "confirmed_at".
    if (confirmed) u["email_confirmed_at"] = *confirmed;
    u["phone"] = "";
    if (auto v = nullableText(r, 0, 5)) u["confirmation_sent_at"] = *v;
    if (confirmed) u["confirmed_at"] = *confirmed;
    if (auto v = nullableText(r, 0, 6)) u["recovery_sent_at"] = *v;
    if (auto v = nullableText(r, 0, 7)) u["last_sign_in_at"] = *v;
    u["app_metadata"] = json::parse(r.text(0, 8));
    json meta = json::parse(r.text(0, 9));
    // Metadata that isn't an object is replaced by an empty one, since the next line sets a member
    // on it.
    if (!meta.is_object()) meta = json::object();
    // Written over whatever is stored under this key, so the value follows email_confirmed_at and
    // not the user's own data.
    meta["email_verified"] = bool(confirmed);
    u["user_metadata"] = meta;
    json identityData = {{"sub", u["id"]}, {"email", u["email"]}, {"email_verified", bool(confirmed)},
                         {"phone_verified", false}};
    // Built from the user row, not read from a table: one e-mail identity that shares the user's
    // id and timestamps.
    json identity = {{"identity_id", u["id"]}, {"id", u["id"]},          {"user_id", u["id"]},
                     {"identity_data", identityData}, {"provider", "email"}, {"email", u["email"]},
                     {"created_at", r.text(0, 10)}, {"updated_at", r.text(0, 11)}};
    if (u.contains("last_sign_in_at")) identity["last_sign_in_at"] = u["last_sign_in_at"];
    u["identities"] = json::array({identity});
    u["created_at"] = r.text(0, 10);
    u["updated_at"] = r.text(0, 11);
    u["is_anonymous"] = false;
    return u;
}

// Builds the answer for a session that already exists and writes nothing. Used for new sessions
// and for refreshes, where `refreshToken` is the raw value that is handed out once.
json AuthService::sessionFor(PGconn* conn, const std::string& userId, const std::string& sessionId,
                             const std::string& refreshToken) {
    json user = userJson(conn, userId);
    auto s = db::exec(conn, "SELECT amr_method, amr_at FROM corvane_auth.sessions WHERE id = $1::uuid",
                      {sessionId.c_str()});
    std::string method = s.rows() ? s.text(0, 0) : "password";
    // Comes from the session row, so it keeps the time of the original sign-in across refreshes.
    // Without a row the method falls back to "password" and the time to now.
    long long amrAt = s.rows() ? std::stoll(s.text(0, 1)) : unixNow();
    long long now = unixNow();
    // Used for the token's claim and for "expires_at", so both agree. With now = 1000 and an
    // expiry of 3600 both say 4600.
    long long exp = now + config_.jwtExpiry;
    json claims = {{"iss", config_.publicUrl + "/auth/v1"},
                   {"sub", userId},
                   {"aud", "authenticated"},
                   {"exp", exp},
                   {"iat", now},
                   {"email", user["email"]},
                   {"phone", ""},
                   {"app_metadata", user["app_metadata"]},
                   {"user_metadata", user["user_metadata"]},
                   {"role", "authenticated"},
                   {"aal", "aal1"},
                   {"amr", json::array({{{"method", method}, {"timestamp", amrAt}}})},
                   {"session_id", sessionId},
                   {"is_anonymous", false}};
    return {{"access_token", jwt::sign(claims, secrets_.jwtSecret)},
            {"token_type", "bearer"},
            {"expires_in", config_.jwtExpiry},
            {"expires_at", exp},
            {"refresh_token", refreshToken},
            {"user", user}};
}

// Makes three related writes, so the caller should hold a transaction. `method` is stored with the
// session and ends up in the "amr" claim of its access tokens.
json AuthService::newSession(PGconn* conn, const std::string& userId, const std::string& method) {
    std::string sessionId = randomUuid();
    std::string refresh = randomToken(24);
    // The database gets the hash alone; the raw token exists just in the answer and can't be read
    // back later.
    std::string hash = sha256Hex(refresh);
    db::exec(conn, "INSERT INTO corvane_auth.sessions(id, user_id, amr_method) VALUES ($1::uuid, $2::uuid, $3)",
             {sessionId.c_str(), userId.c_str(), method.c_str()});
    db::exec(conn, "INSERT INTO corvane_auth.refresh_tokens(token_hash, session_id) VALUES ($1, $2::uuid)",
             {hash.c_str(), sessionId.c_str()});
    // Done before sessionFor(), so the user object in the answer carries the new sign-in time.
    db::exec(conn, "UPDATE auth.users SET last_sign_in_at = now() WHERE id = $1::uuid", {userId.c_str()});
    return sessionFor(conn, userId, sessionId, refresh);
}

// Checks the header, the signature and expiry, the user and then the session. The lookups make a
// deleted user or a finished session count at once, although the token itself hasn't expired yet.
AuthService::Authenticated AuthService::requireUser(const HttpRequest& r, PGconn* conn) {
    std::string header = r.header("authorization");
    // The scheme and its space are seven characters, compared without regard to case. A header
    // with nothing after them is refused as well.
    if (header.size() < 7 || toLower(header.substr(0, 7)) != "bearer " || trim(header.substr(7)).empty())
        throw Error{401, "no_authorization", "This endpoint requires a valid Bearer token"};
    std::string token = trim(header.substr(7));
    auto v = jwt::verify(token, secrets_.jwtSecret, unixNow());
    if (!v) {
        std::string reason = v.failure == jwt::Failure::Expired ? "token has invalid claims: token is expired"
                                                                 : v.reason;
        throw Error{403, "bad_jwt", "invalid JWT: unable to parse or verify signature, " + reason};
    }
    std::string sub = v.payload.value("sub", "");
    // The subject goes into a ::uuid cast next, so its shape is checked first.
    if (sub.empty() || !isUuid(sub)) throw Error{403, "bad_jwt", "invalid claim: missing sub claim"};
    Authenticated out{sub, {}};
    auto user = db::exec(conn, "SELECT 1 FROM auth.users WHERE id = $1::uuid", {sub.c_str()});
    if (user.rows() == 0) throw Error{403, "user_not_found", "User from sub claim in JWT does not exist"};
    // A token without a session id is accepted and leaves `sessionId` empty; logout() has a rule
    // for that case.
    if (v.payload.contains("session_id") && v.payload["session_id"].is_string()) {
        out.sessionId = v.payload["session_id"].get<std::string>();
        // The shape test comes first, so the query isn't run with malformed text. The session must
        // also belong to the token's user, not merely exist.
        bool found = isUuid(out.sessionId) &&
                     db::exec(conn, "SELECT 1 FROM corvane_auth.sessions WHERE id = $1::uuid AND user_id = $2::uuid",
                              {out.sessionId.c_str(), sub.c_str()})
                             .rows() > 0;
        if (!found) throw Error{403, "session_not_found", "Session from session_id claim in JWT does not exist"};
    }
    return out;
}

// ---- e-mail links ----------------------------------------------------------------------------

std::string AuthService::redirectTarget(const HttpRequest& r, const std::string& requested) const {
    // The query parameter wins over the "redirect_to" header; with neither, the site URL is used.
    std::string raw = requested.empty() ? r.header("redirect_to") : requested;
    if (raw.empty()) return config_.siteUrl;
    // Compared and returned in its parsed, re-encoded form: what was checked is what goes
    // into the Location header. Anything that does not parse gets the site URL.
    auto parsed = parseUrl(raw);
    if (!parsed) return config_.siteUrl;
    // The fragment is dropped because verifyGet() appends its own after "#".
    std::string target = parsed->withoutFragment();
    // Without a star an entry matches itself or anything below it, but the match must end at a
    // boundary. An entry ending in "/app" accepts "/app", "/app/x" and "/app?x", but not "/apple".
    auto matches = [&](std::string allowed) {
        // A trailing star makes it a plain prefix match with no boundary test, so where the star
        // stands decides how much is let through.
        if (!allowed.empty() && allowed.back() == '*') return startsWith(target, allowed.substr(0, allowed.size() - 1));
        while (allowed.size() > 1 && allowed.back() == '/') allowed.pop_back();
        if (!startsWith(target, allowed)) return false;
        if (target.size() == allowed.size()) return true;
        // The target starts with the entry and isn't equal in length, so it is longer and this
        // index exists.
        char next = target[allowed.size()];
        return next == '/' || next == '?' || next == '#' || allowed.back() == '/';
    };
    if (matches(config_.siteUrl)) return target;
    for (auto& a : config_.additionalRedirectUrls)
        if (matches(a)) return target;
    return config_.siteUrl;  // never an open redirect
}

// Runs inside the caller's transaction and throws before its first write when a limit is reached.
// `email` must be in normalised form, because it goes into the limiter key and the code hash.
void AuthService::sendLinkMail(PGconn* conn, const std::string& userId, const std::string& email,
                               const std::string& kind, const std::string& redirectTo) {
    // The interval per address comes first, so a request it refuses doesn't reach the hourly
    // allowance. recover() uses the same key for unknown addresses, which gives both cases the
    // same waiting time.
    if (int wait = limiter_.waitBefore("email:" + email, config_.emailMinIntervalSeconds); wait > 0)
        throw Error{429, "over_email_send_rate_limit",
                    "For security purposes, you can only request this after " + std::to_string(wait) + " seconds."};
    if (!limiter_.allow("email:hourly", config_.emailsPerHour, 3600))
        throw Error{429, "over_email_send_rate_limit", "email rate limit exceeded"};

    // The mail carries two ways in: a long token inside the link and a six-digit code to type.
    // Both are stored as hashes.
    std::string token = randomToken(32);
    std::string code = randomDigits(6);
    std::string tokenHash = sha256Hex(token);
    // Six digits repeat between users, so the address is hashed along with the code and equal
    // codes give different hashes. verifyPost() must build the same "email:code" text.
    std::string codeHash = sha256Hex(email + ":" + code);
    const char* lifetime = kind == "signup" ? "24 hours" : "1 hour";
    // Removes earlier tokens of the same kind, so just the newest mail works. The other kind is
    // left alone: a recovery mail doesn't cancel a pending confirmation.
    db::exec(conn, "DELETE FROM corvane_auth.one_time_tokens WHERE user_id = $1::uuid AND kind = $2",
             {userId.c_str(), kind.c_str()});
    db::exec(conn,
             "INSERT INTO corvane_auth.one_time_tokens(user_id, kind, token_hash, code_hash, expires_at) "
             "VALUES ($1::uuid, $2, $3, $4, now() + $5::interval)",
             {userId.c_str(), kind.c_str(), tokenHash.c_str(), codeHash.c_str(), lifetime});
    // The token and the redirect are percent-encoded. `kind` needs no encoding, as the callers
    // pass "signup" or "recovery", which kindOf() also accepts when the link comes back.
    std::string link = config_.publicUrl + "/auth/v1/verify?token=" + percentEncode(token) + "&type=" + kind +
                       "&redirect_to=" + percentEncode(redirectTo);
    mail::Message m;
    m.to = email;
    if (kind == "signup") {
        m.subject = "Confirm Your Signup";
        m.text = "Follow this link to confirm your user:\n\n" + link + "\n\nAlternatively, enter the code: " + code + "\n";
        db::exec(conn, "UPDATE auth.users SET confirmation_sent_at = now() WHERE id = $1::uuid", {userId.c_str()});
    } else {
        m.subject = "Reset Your Password";
        m.text = "Follow this link to reset the password for your user:\n\n" + link +
                 "\n\nAlternatively, enter the code: " + code + "\n";
        db::exec(conn, "UPDATE auth.users SET recovery_sent_at = now() WHERE id = $1::uuid", {userId.c_str()});
    }
    // Sent last, after the token is stored, and given the caller's connection.
    outbox_.send(conn, m);
}

// ---- endpoints -------------------------------------------------------------------------------

HttpResponse AuthService::signup(const HttpRequest& r) {
    // All input is checked before a connection is leased, so a malformed request doesn't occupy
    // the pool.
    json body = parseBody(r);
    std::string rawEmail = stringField(body, "email", kMaxEmailBytes);
    std::string password = stringField(body, "password", kMaxPasswordBytes);
    if (trim(rawEmail).empty()) throw Error{400, "validation_failed", "To signup, please provide your email"};
    std::string email = normaliseEmail(rawEmail);
    if (password.empty()) throw Error{400, "validation_failed", "Signup requires a valid password"};
    json data = json::object();
    if (body.contains("data") && !body["data"].is_null()) {
        if (!body["data"].is_object())
            throw Error{400, "bad_json", "Could not parse request body as JSON: data must be an object"};
        data = body["data"];
        checkMetadata(data);
    }
    enforcePolicy(password);
    std::string redirect = redirectTarget(r, queryText(r, "redirect_to"));

    auto lease = pool_.acquire();
    PGconn* conn = lease.get();
    Tx tx(conn);
    // Locks an existing account until the transaction ends, so its confirmed state can't change
    // between this check and the mail.
    auto existing = db::exec(conn,
                             "SELECT id::text, email_confirmed_at IS NOT NULL FROM auth.users "
                             "WHERE lower(email) = $1 FOR UPDATE",
                             {email.c_str()});
    if (existing.rows() > 0) {
        std::string id = existing.text(0, 0);
        bool confirmed = existing.text(0, 1) == "t";
        // With confirmations off there is no mail to wait for, so an existing address is reported
        // openly.
        if (!config_.enableConfirmations) throw Error{422, "user_already_exists", "User already registered"};
        if (confirmed) {
            // Do not reveal the account: answer like a fresh, unconfirmed sign-up.
            json fake = userJson(conn, id);
            // The id is new for each answer and the confirmation and sign-in fields are removed,
            // as a fresh sign-up has none. This path has no commit: nothing was written, and the
            // rollback just releases the row lock.
            fake["id"] = randomUuid();
            fake["identities"] = json::array();
            fake.erase("email_confirmed_at");
            fake.erase("confirmed_at");
            fake.erase("last_sign_in_at");
            return jsonResponse(200, fake);
        }
        // An unconfirmed account gets a new link. The password and data of this request are not
        // stored; the first sign-up's values stay.
        sendLinkMail(conn, id, email, "signup", redirect);
        tx.commit();
        return jsonResponse(200, userJson(lease.get(), id));
    }
    std::string id = randomUuid();
    std::string dataText = data.dump();
    // The text is cast to boolean in the SQL. "t" sets email_confirmed_at to now, and "f" leaves
    // it NULL until a link or code is used.
    std::string confirmedFlag = config_.enableConfirmations ? "f" : "t";
    db::exec(conn,
             "INSERT INTO auth.users(id, aud, role, email, encrypted_password, email_confirmed_at, "
             "  raw_app_meta_data, raw_user_meta_data, created_at, updated_at, is_anonymous) "
             "VALUES ($1::uuid, 'authenticated', 'authenticated', $2, extensions.crypt($3, extensions.gen_salt('bf')), "
             "  CASE WHEN $4::boolean THEN now() END, '{\"provider\":\"email\",\"providers\":[\"email\"]}'::jsonb, "
             "  $5::jsonb, now(), now(), false)",
             {id.c_str(), email.c_str(), password.c_str(), confirmedFlag.c_str(), dataText.c_str()});
    // The mail belongs to the same transaction as the new user: if a mail limit throws, the insert
    // is rolled back and the address can sign up again later. The answer is the user without
    // tokens.
    if (config_.enableConfirmations) {
        sendLinkMail(conn, id, email, "signup", redirect);
        tx.commit();
        return jsonResponse(200, userJson(conn, id));
    }
    // With confirmations off the user is signed in at once.
    json session = newSession(conn, id, "password");
    tx.commit();
    return jsonResponse(200, session);
}

HttpResponse AuthService::token(const HttpRequest& r) {
    // A missing grant type arrives as an empty string and is refused as unsupported.
    std::string grant = queryText(r, "grant_type", 64);
    if (grant != "password" && grant != "refresh_token")
        throw Error{400, "validation_failed", "unsupported_grant_type"};
    json body = parseBody(r);
    return grant == "password" ? passwordGrant(r, body) : refreshGrant(r, body);
}

HttpResponse AuthService::passwordGrant(const HttpRequest& r, const json& body) {
    std::string rawEmail = stringField(body, "email", kMaxEmailBytes);
    std::string password = stringField(body, "password", kMaxPasswordBytes);
    if (trim(rawEmail).empty()) throw Error{400, "validation_failed", "missing email or phone"};
    // Trimmed and lowered but not checked against the address pattern, so an odd address ends as
    // wrong credentials and not as a format error.
    std::string email = toLower(trim(rawEmail));
    const int window = config_.signInWindowSeconds;
    // One object for both limits, so the answer doesn't show which of them was reached.
    const Error limited{429, "over_request_rate_limit", "Request rate limit reached"};
    // Failures count per client address too, so one password tried over many accounts runs
    // out as well; checked first, so a flood costs no bcrypt work.
    std::string clientKey = "signin-client:" + clientNetwork(r.remoteAddress);
    // This only looks at the count; failures are added further down, after the password was
    // checked.
    if (limiter_.exhausted(clientKey, config_.signInClientAttempts, window)) throw limited;

    auto lease = pool_.acquire();
    PGconn* conn = lease.get();
    // crypt() takes its salt and cost from the stored hash, so the right password gives that same
    // hash again. An account without a password yields false.
    auto u = db::exec(conn,
                      "SELECT id::text, email_confirmed_at IS NOT NULL, "
                      "  encrypted_password IS NOT NULL AND encrypted_password = extensions.crypt($2, encrypted_password) "
                      "FROM auth.users WHERE lower(email) = $1",
                      {email.c_str(), password.c_str()});
    if (u.rows() == 0) {
        // Same bcrypt work for an unknown address, so timing does not reveal accounts.
        db::exec(conn, "SELECT extensions.crypt($1, extensions.gen_salt('bf'))", {password.c_str()});
    }
    // A known account counts under its id, whatever spelling of the address found it.
    std::string accountKey = u.rows() ? "signin-user:" + u.text(0, 0) : "signin-address:" + email;
    // Tested before the password result is used, so an exhausted account refuses the right
    // password too until the window has room again.
    if (limiter_.exhausted(accountKey, config_.signInAttempts, window)) throw limited;
    // An unknown address and a wrong password take the same path and get the same message. Both
    // are counted for the account and for the client.
    if (u.rows() == 0 || u.text(0, 2) != "t") {
        limiter_.record(accountKey, window);
        limiter_.record(clientKey, window);
        throw Error{400, "invalid_credentials", "Invalid login credentials"};
    }
    // Reported after the password matched, so just someone who knows the password learns that the
    // account is unconfirmed. It doesn't count as a failure.
    if (u.text(0, 1) != "t") throw Error{400, "email_not_confirmed", "Email not confirmed"};
    // The transaction starts here because the steps above only read.
    Tx tx(conn);
    json session = newSession(conn, u.text(0, 0), "password");
    tx.commit();
    return jsonResponse(200, session);
}

HttpResponse AuthService::refreshGrant(const HttpRequest&, const json& body) {
    std::string token = stringField(body, "refresh_token", kMaxTokenBytes);
    if (token.empty()) {
        // Answers in the OAuth form with "error" and "error_description", so it is returned
        // directly and doesn't go through Error.
        HttpResponse out = jsonResponse(400, {{"error", "invalid_request"}, {"error_description", "refresh_token required"}});
        return out;
    }
    std::string hash = sha256Hex(token);
    auto lease = pool_.acquire();
    PGconn* conn = lease.get();
    Tx tx(conn);
    // The lock is on the token row, so two refreshes with one token run one after the other, and
    // the second sees it as revoked. The join means that a token whose session was deleted isn't
    // found.
    auto row = db::exec(conn,
                        "SELECT rt.revoked, rt.session_id::text, s.user_id::text, "
                        "  extract(epoch FROM now() - rt.updated_at)::float8 "
                        "FROM corvane_auth.refresh_tokens rt JOIN corvane_auth.sessions s ON s.id = rt.session_id "
                        "WHERE rt.token_hash = $1 FOR UPDATE OF rt",
                        {hash.c_str()});
    if (row.rows() == 0) throw Error{400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found"};
    std::string sessionId = row.text(0, 1);
    std::string userId = row.text(0, 2);
    if (row.text(0, 0) == "t") {
        // A token rotated 4 seconds ago is still accepted; from 10 seconds on, its return ends the
        // session.
        if (std::stod(row.text(0, 3)) >= kRefreshReuseSeconds) {
            // A rotated token came back: treat the session as stolen and end it.
            db::exec(conn, "DELETE FROM corvane_auth.sessions WHERE id = $1::uuid", {sessionId.c_str()});
            // Must come before the throw: otherwise Tx would roll back the deletion and the
            // session would live on.
            tx.commit();
            throw Error{400, "refresh_token_already_used", "Invalid Refresh Token: Already Used"};
        }
        // Concurrent refreshes by one client within a few seconds are allowed.
    } else {
        // updated_at marks the start of the reuse window. A second use inside the window skips
        // this update, so repeated use doesn't extend it.
        db::exec(conn, "UPDATE corvane_auth.refresh_tokens SET revoked = true, updated_at = now() WHERE token_hash = $1",
                 {hash.c_str()});
    }
    // Each refresh hands out a new token for the same session. After concurrent refreshes the
    // session therefore has more than one unrevoked token.
    std::string fresh = randomToken(24);
    std::string freshHash = sha256Hex(fresh);
    db::exec(conn, "INSERT INTO corvane_auth.refresh_tokens(token_hash, session_id) VALUES ($1, $2::uuid)",
             {freshHash.c_str(), sessionId.c_str()});
    db::exec(conn, "UPDATE corvane_auth.sessions SET updated_at = now() WHERE id = $1::uuid", {sessionId.c_str()});
    // Calls sessionFor() and not newSession(): the session id and the time of the last sign-in
    // stay as they were.
    json session = sessionFor(conn, userId, sessionId, fresh);
    tx.commit();
    return jsonResponse(200, session);
}

HttpResponse AuthService::getUser(const HttpRequest& r) {
    auto lease = pool_.acquire();
    auto who = requireUser(r, lease.get());
    return jsonResponse(200, userJson(lease.get(), who.userId));
}

HttpResponse AuthService::putUser(const HttpRequest& r) {
    auto lease = pool_.acquire();
    PGconn* conn = lease.get();
    // The caller is identified before the body is parsed, so without a valid token the answer is
    // about the token, whatever was sent.
    auto who = requireUser(r, conn);
    json body = parseBody(r);
    std::string password = stringField(body, "password", kMaxPasswordBytes);
    std::string rawEmail = stringField(body, "email", kMaxEmailBytes);
    if (body.contains("data") && !body["data"].is_null() && !body["data"].is_object())
        throw Error{400, "bad_json", "Could not parse request body as JSON: data must be an object"};
    if (body.contains("data")) checkMetadata(body["data"]);
    // Tests for presence, not for a non-empty text, so a password of "" meets the policy and isn't
    // quietly ignored. An empty e-mail, by contrast, counts as not given.
    if (body.contains("password") && !body["password"].is_null()) enforcePolicy(password);
    std::string email = rawEmail.empty() ? "" : normaliseEmail(rawEmail);

    // Password, metadata and e-mail change together or not at all: an address that is already
    // taken also undoes the new password.
    Tx tx(conn);
    if (body.contains("password") && !body["password"].is_null()) {
        auto same = db::exec(conn,
                             "SELECT encrypted_password IS NOT NULL AND encrypted_password = "
                             "extensions.crypt($2, encrypted_password) FROM auth.users WHERE id = $1::uuid FOR UPDATE",
                             {who.userId.c_str(), password.c_str()});
        // The stored hash is compared through crypt(), as at sign-in. The row stays locked, so the
        // comparison still holds when the update runs.
        if (same.rows() && same.text(0, 0) == "t")
            throw Error{422, "same_password", "New password should be different from the old password."};
        db::exec(conn,
                 "UPDATE auth.users SET encrypted_password = extensions.crypt($2, extensions.gen_salt('bf')), "
                 "updated_at = now() WHERE id = $1::uuid",
                 {who.userId.c_str(), password.c_str()});
    }
    if (body.contains("data") && body["data"].is_object()) {
        // Merge per top-level key; a null value removes the key.
        std::string data = body["data"].dump();
        // Stored {"a":1,"b":2} with {"b":null,"c":3} becomes {"a":1,"c":3}. The merge isn't deep:
        // a nested object replaces the stored one as a whole.
        db::exec(conn,
                 "UPDATE auth.users SET raw_user_meta_data = "
                 "  (coalesce(raw_user_meta_data, '{}'::jsonb) || $2::jsonb) "
                 "  - ARRAY(SELECT key FROM jsonb_each($2::jsonb) WHERE value = 'null'::jsonb), "
                 "  updated_at = now() WHERE id = $1::uuid",
                 {who.userId.c_str(), data.c_str()});
    }
    if (!email.empty()) {
        // The user's own row is left out, so sending the current address again isn't an error.
        auto taken = db::exec(conn, "SELECT 1 FROM auth.users WHERE lower(email) = $1 AND id <> $2::uuid",
                              {email.c_str(), who.userId.c_str()});
        if (taken.rows() > 0)
            throw Error{422, "email_exists", "A user with this email address has already been registered"};
        db::exec(conn, "UPDATE auth.users SET email = $2, updated_at = now() WHERE id = $1::uuid",
                 {who.userId.c_str(), email.c_str()});
    }
    tx.commit();
    return jsonResponse(200, userJson(conn, who.userId));
}

HttpResponse AuthService::logout(const HttpRequest& r) {
    std::string scope = queryText(r, "scope", 64);
    // No scope means every session of the user ends, not just the calling one.
    if (scope.empty()) scope = "global";
    if (scope != "global" && scope != "local" && scope != "others")
        throw Error{400, "validation_failed", "Unsupported logout scope \"" + scope + "\""};
    auto lease = pool_.acquire();
    PGconn* conn = lease.get();
    auto who = requireUser(r, conn);
    // A token without a session id can't name "this" session. For it "local" works like "global",
    // and "others" deletes nothing.
    if (scope == "global" || who.sessionId.empty()) {
        if (scope != "others")
            db::exec(conn, "DELETE FROM corvane_auth.sessions WHERE user_id = $1::uuid", {who.userId.c_str()});
    } else if (scope == "local") {
        // Deleting the row is enough to end a session: refreshGrant() joins on it, and
        // requireUser() refuses access tokens that carry its id.
        db::exec(conn, "DELETE FROM corvane_auth.sessions WHERE id = $1::uuid", {who.sessionId.c_str()});
    } else {
        db::exec(conn, "DELETE FROM corvane_auth.sessions WHERE user_id = $1::uuid AND id <> $2::uuid",
                 {who.userId.c_str(), who.sessionId.c_str()});
    }
    HttpResponse out;
    out.status = 204;
    return out;
}

// Sends a recovery link to a known address. The answer is an empty object with status 200 in both
// cases.
HttpResponse AuthService::recover(const HttpRequest& r) {
    json body = parseBody(r);
    std::string rawEmail = stringField(body, "email", kMaxEmailBytes);
    if (trim(rawEmail).empty())
        throw Error{400, "validation_failed", "Password recovery requires an email"};
    std::string email = normaliseEmail(rawEmail);
    std::string redirect = redirectTarget(r, queryText(r, "redirect_to"));
    auto lease = pool_.acquire();
    PGconn* conn = lease.get();
    Tx tx(conn);
    auto u = db::exec(conn, "SELECT id::text FROM auth.users WHERE lower(email) = $1", {email.c_str()});
    if (u.rows() == 0) {
        // Same answer as for a known address, so the endpoint does not reveal accounts.
        if (int wait = limiter_.waitBefore("email:" + email, config_.emailMinIntervalSeconds); wait > 0)
            throw Error{429, "over_email_send_rate_limit",
                        "For security purposes, you can only request this after " + std::to_string(wait) + " seconds."};
        // Nothing was stored or sent here, so the missing commit loses nothing.
        return jsonResponse(200, json::object());
    }
    sendLinkMail(conn, u.text(0, 0), email, "recovery", redirect);
    tx.commit();
    return jsonResponse(200, json::object());
}

// Called by following the link in the mail. A malformed request gets a JSON error, while an
// expired or used link goes back to the site with the error in the fragment.
HttpResponse AuthService::verifyGet(const HttpRequest& r) {
    std::string type = queryText(r, "type", 64);
    std::string token = queryText(r, "token");
    std::string target = redirectTarget(r, queryText(r, "redirect_to"));
    if (type.empty()) throw Error{400, "validation_failed", "Verify requires a verification type"};
    if (token.empty()) throw Error{400, "validation_failed", "Verify requires a token or a token hash"};
    std::string kind = kindOf(type);
    if (kind.empty()) throw Error{400, "validation_failed", "Unsupported verification type"};

    auto redirect = [&](const std::string& fragment) {
        HttpResponse out;
        out.status = 303;
        // Browsers don't send the fragment to the server, so the tokens reach the page's script
        // without appearing in the site's request lines.
        out.headers.emplace_back("Location", target + "#" + fragment);
        return out;
    };
    auto lease = pool_.acquire();
    PGconn* conn = lease.get();
    Tx tx(conn);
    // Looked up by hash, as sendLinkMail() stored it. The kind must match too, so a confirmation
    // link can't be used as a recovery link.
    std::string hash = sha256Hex(token);
    // Deleting the row makes each link single-use.
    auto used = db::exec(conn,
                         "DELETE FROM corvane_auth.one_time_tokens WHERE token_hash = $1 AND kind = $2 "
                         "AND expires_at > now() RETURNING user_id::text",
                         {hash.c_str(), kind.c_str()});
    if (used.rows() == 0)
        return redirect("error=access_denied&error_code=otp_expired&error_description=" +
                        std::string("Email+link+is+invalid+or+has+expired") + "&sb=");
    std::string userId = used.text(0, 0);
    // Following a recovery link also shows that the user reads this mailbox, so it confirms the
    // address as well. coalesce keeps the time of the first confirmation.
    db::exec(conn, "UPDATE auth.users SET email_confirmed_at = coalesce(email_confirmed_at, now()) WHERE id = $1::uuid",
             {userId.c_str()});
    json s = newSession(conn, userId, kind == "recovery" ? "recovery" : "otp");
    // The used-up token and the new session are committed together. If creating the session
    // throws, the rollback brings the token back and the link still works.
    tx.commit();
    // The values are read back from the session object and encoded, since "&" and "=" separate the
    // fields. `type` can go in as it is because kindOf() accepted it, which leaves three fixed
    // words.
    std::string fragment = "access_token=" + percentEncode(s["access_token"].get<std::string>()) +
                           "&expires_at=" + std::to_string(s["expires_at"].get<long long>()) +
                           "&expires_in=" + std::to_string(s["expires_in"].get<int>()) +
                           "&refresh_token=" + percentEncode(s["refresh_token"].get<std::string>()) +
                           "&sb=&token_type=bearer&type=" + type;
    return redirect(fragment);
}

// The same check as verifyGet(), but answered with the session as JSON. It takes either
// "token_hash" or a typed code together with the address; if both are sent, "token_hash" wins.
HttpResponse AuthService::verifyPost(const HttpRequest& r) {
    json body = parseBody(r);
    std::string type = stringField(body, "type", 64);
    std::string tokenHash = stringField(body, "token_hash", kMaxTokenBytes);
    std::string code = stringField(body, "token", kMaxTokenBytes);
    std::string rawEmail = stringField(body, "email", kMaxEmailBytes);
    std::string kind = kindOf(type);
    if (kind.empty()) throw Error{400, "validation_failed", "Verify requires a verification type"};
    if (tokenHash.empty() && code.empty()) throw Error{400, "validation_failed", "Verify requires a token or a token hash"};

    auto lease = pool_.acquire();
    PGconn* conn = lease.get();
    Tx tx(conn);
    db::Result used(nullptr);
    if (!tokenHash.empty()) {
        // The value is hashed here before the lookup, as in verifyGet(), so it matches when it is
        // the token from the link.
        std::string hash = sha256Hex(tokenHash);
        used = db::exec(conn,
                        "DELETE FROM corvane_auth.one_time_tokens WHERE token_hash = $1 AND kind = $2 "
                        "AND expires_at > now() RETURNING user_id::text",
                        {hash.c_str(), kind.c_str()});
    } else {
        // A code is checked together with its address, so the address is required here: an empty
        // one fails this check.
        std::string email = normaliseEmail(rawEmail);
        std::string key = "verify:" + email;
        if (limiter_.exhausted(key, config_.signInAttempts, config_.signInWindowSeconds))
            throw Error{429, "over_request_rate_limit", "Request rate limit reached"};
        // Counts each try before its result is known, unlike sign-in, which counts failures. A
        // six-digit code has a million values, so the number of guesses per address has to stay
        // small.
        limiter_.record(key, config_.signInWindowSeconds);
        // Must be put together exactly as in sendLinkMail(), with the normalised address, or no
        // code would match.
        std::string hash = sha256Hex(email + ":" + code);
        used = db::exec(conn,
                        "DELETE FROM corvane_auth.one_time_tokens WHERE code_hash = $1 AND kind = $2 "
                        "AND expires_at > now() AND user_id = (SELECT id FROM auth.users WHERE lower(email) = $3) "
                        "RETURNING user_id::text",
                        {hash.c_str(), kind.c_str(), email.c_str()});
    }
    if (used.rows() == 0) throw Error{403, "otp_expired", "Token has expired or is invalid"};
    std::string userId = used.text(0, 0);
    db::exec(conn, "UPDATE auth.users SET email_confirmed_at = coalesce(email_confirmed_at, now()) WHERE id = $1::uuid",
             {userId.c_str()});
    // "recovery" or "otp" is stored as the session's method and shows in its access tokens how the
    // user signed in.
    json s = newSession(conn, userId, kind == "recovery" ? "recovery" : "otp");
    tx.commit();
    return jsonResponse(200, s);
}

}  // namespace corvane::auth
