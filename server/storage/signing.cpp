// Signed addresses: signed download URLs (one or many) and the GET through one; signed upload
// addresses and the upload through one.
#include "storage/storage_service.h"

#include "auth/jwt.h"
#include "core/util.h"
#include "db/pool.h"
#include "storage/storage_internal.h"

#include <nlohmann/json.hpp>

#include <set>

namespace corvane::storage {

using nlohmann::json;

namespace {

// Ten years of 365 days, or 315,360,000 seconds. The bound also keeps now + expiresIn in signedUrl
// far from overflowing.
constexpr std::int64_t kMaxExpiresIn = 10LL * 365 * 24 * 3600;

// One answer for a bad signature, another path and the wrong scope, so the reply does not tell
// which check failed.
HttpResponse invalidSignature() {
    return storageError("400", "InvalidSignature", "Invalid JWT", "Invalid signature");
}

// Returns the refusal, or nullopt with out set. A JSON integer is required, so 60.0 and "60" are
// refused. An unsigned value too big for out, such as 18446744073709551615, reads as -1 and falls
// to the lower bound.
std::optional<HttpResponse> readExpiresIn(const json& body, std::int64_t& out) {
    if (!body.contains("expiresIn") || !body["expiresIn"].is_number_integer())
        return invalid("body/expiresIn must be an integer");
    out = body["expiresIn"].get<std::int64_t>();
    if (out < 1) return invalid("body/expiresIn must be >= 1");
    if (out > kMaxExpiresIn) return invalid("body/expiresIn is too large");
    return std::nullopt;
}

constexpr std::size_t kMaxPathsPerRequest = 1000;
// Signed upload addresses live as long as the hosted service's.
constexpr std::int64_t kUploadUrlSeconds = 2 * 3600;

}  // namespace

// The right to read is checked here, when the address is made, and not again by getSigned, so an
// address already handed out works until it expires or the object is gone.
HttpResponse StorageService::sign(const HttpRequest& r, const Target& t, const CallerInfo& caller) {
    json body;
    if (auto err = parseObjectBody(r, body)) return *err;
    std::int64_t expiresIn = 0;
    if (auto err = readExpiresIn(body, expiresIn)) return *err;

    auto lease = pool_.acquire();
    PGconn* conn = lease.get();
    db::Transaction tx(conn);
    if (!accessTo(conn, caller, t.segments).read) return notFound();
    std::string name = t.name();
    auto row = db::exec(conn, "SELECT 1 FROM corvane_storage.objects WHERE bucket_id = $1 AND name = $2",
                        {t.bucket.c_str(), name.c_str()});
    tx.commit();
    if (row.rows() == 0) return notFound();
    return HttpResponse::json(200, json{{"signedURL", signedUrl(t.bucket, name, expiresIn)}}.dump());
}

HttpResponse StorageService::getSigned(const HttpRequest& r, const Target& t) {
    auto token = queryValue(r.query, "token");
    if (!token || token->empty()) return storageError("400", "InvalidRequest", "Bad Request", "querystring must have required property 'token'");
    auto v = jwt::verify(*token, options_.jwtSecret, unixNow(), true);
    if (v.failure == jwt::Failure::Expired)
        return storageError("400", "ExpiredToken", "ExpiredToken", "The provided token has expired.");
    if (!v) return invalidSignature();
    // The token is bound to one object: signed for "b/a.txt", it is refused on "b/c.txt". The text
    // compared must be built just as signedUrl builds its url claim, or good addresses stop
    // working.
    if (!v.payload.contains("url") || !v.payload["url"].is_string() ||
        v.payload["url"].get<std::string>() != t.bucket + "/" + t.name())
        return invalidSignature();
    // An upload address's token opens no download.
    if (v.payload.contains("scope") && v.payload["scope"] != "download") return invalidSignature();
    return serve(r, t, r.method != "HEAD");
}

std::string StorageService::signedUrl(const std::string& bucket, const std::string& name, std::int64_t expiresIn) const {
    std::int64_t now = unixNow();
    std::string url = bucket + "/" + name;
    std::string token = jwt::sign(json{{"url", url}, {"iat", now}, {"exp", now + expiresIn}, {"scope", "download"}},
                                  options_.jwtSecret);
    return "/object/sign/" + url + "?token=" + token;
}

HttpResponse StorageService::signMany(const HttpRequest& r, const std::string& bucket, const CallerInfo& caller) {
    json body;
    if (auto err = parseObjectBody(r, body)) return *err;
    std::int64_t expiresIn = 0;
    if (auto err = readExpiresIn(body, expiresIn)) return *err;
    if (!body.contains("paths") || !body["paths"].is_array()) return invalid("body/paths must be an array");
    if (body["paths"].size() > kMaxPathsPerRequest)
        return invalid("body/paths must have at most " + std::to_string(kMaxPathsPerRequest) + " items");
    // Checked for the whole list before a connection is leased, so the string conversions further
    // down cannot throw halfway through the batch.
    for (const auto& p : body["paths"])
        if (!p.is_string()) return invalid("body/paths must hold strings");

    auto lease = pool_.acquire();
    PGconn* conn = lease.get();
    db::Transaction tx(conn);
    RightsCache rights(conn, caller);
    json readable = json::array();
    // Stays index for index with paths, with nullopt holding the place of a malformed or
    // unreadable one, while readable is the shorter list for the query. One query can then serve
    // the batch, and answers still come out in the caller's order, repeats included.
    std::vector<std::optional<std::string>> names;  // per path: the object name when readable
    for (const auto& p : body["paths"]) {
        auto segments = nameSegments(p.get<std::string>());
        if (segments && rights.of(*segments).read) {
            names.push_back(joinPath(*segments));
            readable.push_back(*names.back());
        } else {
            names.push_back(std::nullopt);
        }
    }
    std::string readableJson = readable.dump();
    auto rows = db::exec(conn,
                         "SELECT name FROM corvane_storage.objects WHERE bucket_id = $1 AND name IN"
                         " (SELECT jsonb_array_elements_text($2::jsonb))",
                         {bucket.c_str(), readableJson.c_str()});
    tx.commit();
    std::set<std::string> existing;
    for (int i = 0; i < rows.rows(); ++i) existing.insert(rows.text(i, 0));
    json out = json::array();
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The caller gets its own spelling back as path, while the address is signed for the
        // joined name that was looked up in the table.
        const std::string path = body["paths"][i];
        if (names[i] && existing.count(*names[i]))
            out.push_back({{"error", nullptr}, {"path", path}, {"signedURL", signedUrl(bucket, *names[i], expiresIn)}});
        else
            out.push_back({{"error", "Either the object does not exist or you do not have access to it"},
                           {"path", path},
                           {"signedURL", nullptr}});
    }
    return HttpResponse::json(200, out.dump());
}

HttpResponse StorageService::createUploadUrl(const HttpRequest& r, const Target& t, const CallerInfo& caller) {
    if (caller.role != "authenticated" && caller.role != "service_role") return denied();
    bool upsert = toLower(trim(r.header("x-upsert"))) == "true";
    std::string name = t.name();
    {
        auto lease = pool_.acquire();
        PGconn* conn = lease.get();
        db::Transaction tx(conn);
        if (!accessTo(conn, caller, t.segments).write) return denied();
        // An early answer that spares a pointless upload, not the final word: an object can appear
        // before the address is used, and the conflict clause in store catches that.
        if (!upsert) {
            auto row = db::exec(conn, "SELECT 1 FROM corvane_storage.objects WHERE bucket_id = $1 AND name = $2",
                                {t.bucket.c_str(), name.c_str()});
            if (row.rows() > 0) return duplicate();
        }
        // Spent tokens are kept until they would have expired anyway.
        db::exec(conn, "DELETE FROM corvane_storage.spent_upload_tokens WHERE expires_at < now()");
        tx.commit();
    }
    std::int64_t now = unixNow();
    std::string url = t.bucket + "/" + name;
    // uploadSigned is given no caller, so the token carries what it needs: role and owner for the
    // rights check, upsert so that the uploader cannot change it, and jti as the key under which
    // store marks the token spent. Signed at 1000, it expires at 8200.
    json claims = {{"url", url},           {"scope", "upload"},          {"upsert", upsert}, {"jti", randomUuid()},
                   {"role", caller.role},  {"owner", callerSub(caller)}, {"iat", now},       {"exp", now + kUploadUrlSeconds}};
    std::string token = jwt::sign(claims, options_.jwtSecret);
    return HttpResponse::json(200, json{{"url", "/object/upload/sign/" + url + "?token=" + token}}.dump());
}

HttpResponse StorageService::uploadSigned(const HttpRequest& r, const Target& t) {
    auto token = queryValue(r.query, "token");
    if (!token || token->empty())
        return storageError("400", "InvalidRequest", "Bad Request", "querystring must have required property 'token'");
    auto v = jwt::verify(*token, options_.jwtSecret, unixNow(), true);
    if (v.failure == jwt::Failure::Expired)
        return storageError("400", "ExpiredToken", "ExpiredToken", "The provided token has expired.");
    if (!v) return invalidUploadToken("Invalid upload signature");
    const json& p = v.payload;
    // Missing claims and claims that are not strings both read as empty, so the comparisons below
    // refuse them without a throw.
    auto text = [&](const char* key) { return p.contains(key) && p[key].is_string() ? p[key].get<std::string>() : ""; };
    // The token names one path and was made for uploads; a download token or an access token is no upload token.
    if (text("scope") != "upload" || text("url") != t.bucket + "/" + t.name() || text("jti").empty())
        return invalidUploadToken("Invalid upload signature");
    Upload up;
    if (auto err = readUpload(r, options_.maxObjectBytes, up)) return *err;
    // The upload runs with the rights of the user who asked for the address, checked again now.
    CallerInfo owner{text("role"), json{{"role", text("role")}, {"sub", text("owner")}}.dump()};
    // The claim counts when it is the JSON value true; absent or of another type, it means no
    // overwrite.
    bool upsert = p.contains("upsert") && p["upsert"] == true;
    // exp goes along so that the spent row carries the token's own expiry, which the cleanup in
    // createUploadUrl compares with now().
    return store(t, up, owner, upsert, text("jti"), p["exp"].get<std::int64_t>());
}

}  // namespace corvane::storage
