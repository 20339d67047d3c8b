#include "storage/storage_service.h"

#include "auth/jwt.h"
#include "core/json_limits.h"
#include "core/text.h"
#include "core/util.h"
#include "db/pool.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

namespace corvane::storage {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const std::set<std::string> kBuckets = {"item-images"};
constexpr std::int64_t kMaxExpiresIn = 10LL * 365 * 24 * 3600;

// Hosted storage answers every error but 500 with HTTP 400 and the real status as a string.
HttpResponse storageError(const std::string& statusCode, const std::string& code, const std::string& error,
                          const std::string& message) {
    json body = {{"statusCode", statusCode}, {"error", error}, {"message", message}};
    if (!code.empty()) body["code"] = code;
    return HttpResponse::json(statusCode == "500" ? 500 : 400, body.dump());
}
HttpResponse notFound() { return storageError("404", "NoSuchKey", "not_found", "Object not found"); }
HttpResponse bucketNotFound() { return storageError("404", "NoSuchBucket", "Bucket not found", "Bucket not found"); }
HttpResponse denied() {
    return storageError("403", "AccessDenied", "Unauthorized", "new row violates row-level security policy");
}
HttpResponse invalid(const std::string& message) {
    return storageError("400", "InvalidRequest", "Bad Request", message);
}
HttpResponse invalidSignature() {
    return storageError("400", "InvalidSignature", "Invalid JWT", "Invalid signature");
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isUuid(const std::string& s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (s[i] != '-') return false;
        } else if (hexValue(s[i]) < 0) {
            return false;
        }
    }
    return true;
}

// A header value we store and later send back: printable ASCII only, bounded.
bool safeHeaderValue(const std::string& v) {
    if (v.empty() || v.size() > 200) return false;
    for (unsigned char c : v)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}

bool validMime(const std::string& v) {
    if (!safeHeaderValue(v)) return false;
    auto slash = v.find('/');
    return slash != std::string::npos && slash > 0 && slash + 1 < v.size() && v.find(' ') != 0;
}

std::string joinPath(const std::vector<std::string>& segments) {
    std::string out;
    for (auto& s : segments) out += (out.empty() ? "" : "/") + s;
    return out;
}

std::string callerSub(const CallerInfo& caller) {
    auto claims = parseJsonBounded(caller.claimsJson.empty() ? "{}" : caller.claimsJson);
    if (claims.is_object() && claims.contains("sub") && claims["sub"].is_string()) return claims["sub"];
    return {};
}

struct Access {
    bool read = false;
    bool write = false;
};

// The caller's rights on an inventory's folder, decided by the same membership functions the
// row-level policies use, with the caller's claims as request settings.
Access accessTo(PGconn* conn, const CallerInfo& caller, const std::vector<std::string>& segments) {
    if (caller.role == "service_role") return {true, true};
    if (caller.role != "authenticated" || segments.empty() || !isUuid(segments[0])) return {};
    std::string sub = callerSub(caller);
    if (!isUuid(sub)) return {};
    std::string jobMaterials = segments.size() > 2 && segments[1] == "job-materials" ? "true" : "false";
    db::exec(conn,
                      "SELECT set_config('request.jwt.claims', $1, true), set_config('request.jwt.claim.sub', $2, true)",
                      {caller.claimsJson.c_str(), sub.c_str()});
    auto a = db::exec(conn,
                      "SELECT private.is_member($1::uuid),"
                      " private.has_permission($1::uuid, 'manage_items')"
                      " OR private.has_permission($1::uuid, 'manage_images')"
                      " OR ($2::boolean AND private.is_member($1::uuid))",
                      {segments[0].c_str(), jobMaterials.c_str()});
    return {a.text(0, 0) == "t", a.text(0, 1) == "t"};
}

struct Transaction {
    PGconn* conn;
    bool done = false;
    explicit Transaction(PGconn* c) : conn(c) { db::execScript(conn, "BEGIN"); }
    void commit() {
        db::execScript(conn, "COMMIT");
        done = true;
    }
    ~Transaction() {
        if (!done) PQclear(PQexec(conn, "ROLLBACK"));
    }
};

struct Upload {
    std::string bytes;
    std::string contentType;
    std::string cacheControl;
    std::optional<json> metadata;
};

std::string headerParam(const std::string& header, const std::string& name) {
    std::string lower = toLower(header);
    std::size_t pos = 0;
    while ((pos = lower.find(name + "=", pos)) != std::string::npos) {
        if (pos == 0 || lower[pos - 1] == ';' || lower[pos - 1] == ' ') {
            std::string v = header.substr(pos + name.size() + 1);
            if (!v.empty() && v[0] == '"') {
                auto end = v.find('"', 1);
                return v.substr(1, end == std::string::npos ? std::string::npos : end - 1);
            }
            return trim(v.substr(0, v.find(';')));
        }
        pos += name.size();
    }
    return {};
}

// multipart/form-data as storage clients send it: a `cacheControl` field, an optional
// `metadata` field and the file part (any other part; supabase-js leaves its name empty).
std::optional<std::string> parseMultipart(const std::string& body, const std::string& contentType, Upload& out) {
    std::string boundary = headerParam(contentType, "boundary");
    if (boundary.empty() || boundary.size() > 200) return "multipart body without a boundary";
    std::string delim = "--" + boundary;
    std::size_t pos = body.find(delim);
    if (pos == std::string::npos) return "malformed multipart body";
    bool haveFile = false;
    for (;;) {
        pos += delim.size();
        if (body.compare(pos, 2, "--") == 0) break;
        if (body.compare(pos, 2, "\r\n") != 0) return "malformed multipart body";
        pos += 2;
        auto headersEnd = body.find("\r\n\r\n", pos);
        if (headersEnd == std::string::npos) return "malformed multipart body";
        std::string headers = body.substr(pos, headersEnd - pos);
        auto dataStart = headersEnd + 4;
        auto next = body.find("\r\n" + delim, dataStart);
        if (next == std::string::npos) return "malformed multipart body";
        std::string data = body.substr(dataStart, next - dataStart);
        std::string disposition, partType;
        std::istringstream lines(headers);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string key = toLower(trim(line.substr(0, colon)));
            if (key == "content-disposition") disposition = trim(line.substr(colon + 1));
            if (key == "content-type") partType = trim(line.substr(colon + 1));
        }
        std::string name = headerParam(disposition, "name");
        bool isFile = disposition.find("filename") != std::string::npos;
        if (!isFile && name == "cacheControl") {
            out.cacheControl = trim(data);
        } else if (!isFile && name == "metadata") {
            auto m = parseJsonBounded(data);
            if (!m.is_object()) return "metadata must be a JSON object";
            out.metadata = m;
        } else if (!haveFile) {
            haveFile = true;
            out.bytes = std::move(data);
            if (!partType.empty()) out.contentType = partType;
        }
        pos = next + 2;
    }
    if (!haveFile) return "multipart body without a file";
    return std::nullopt;
}

json objectRow(const db::Result& r, int i) {
    // id, name, bucket_id, owner, created_at, updated_at, size, content_type, cache_control, etag, user_metadata
    json row = {{"id", r.text(i, 0)},
                {"name", r.text(i, 1)},
                {"bucket_id", r.text(i, 2)},
                {"owner", r.isNull(i, 3) ? json(nullptr) : json(r.text(i, 3))},
                {"created_at", r.text(i, 4)},
                {"updated_at", r.text(i, 5)},
                {"last_accessed_at", r.text(i, 5)},
                {"metadata",
                 {{"size", std::stoll(r.text(i, 6))},
                  {"mimetype", r.text(i, 7)},
                  {"cacheControl", r.text(i, 8)},
                  {"eTag", r.text(i, 9)}}}};
    row["user_metadata"] = r.isNull(i, 10) ? json(nullptr) : json::parse(r.text(i, 10), nullptr, false);
    return row;
}

const char* kObjectColumns =
    "id::text, name, bucket_id, owner::text, to_char(created_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'),"
    " to_char(updated_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), size, content_type, cache_control,"
    " etag, user_metadata::text";

bool writeAll(int fd, const std::string& data) {
    std::size_t off = 0;
    while (off < data.size()) {
        ssize_t n = ::write(fd, data.data() + off, data.size() - off);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        off += std::size_t(n);
    }
    return true;
}

std::string contentDispositionName(const std::string& name) {
    std::string ascii;
    for (unsigned char c : name) ascii += (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') ? char(c) : '_';
    return "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + percentEncode(name);
}

}  // namespace

struct StorageService::Target {
    std::string bucket;
    std::vector<std::string> segments;  // the object name's segments, decoded
    std::string name() const { return joinPath(segments); }
};

std::optional<std::vector<std::string>> splitObjectPath(std::string_view encoded) {
    std::vector<std::string> out;
    if (encoded.empty()) return std::nullopt;
    std::size_t start = 0;
    for (;;) {
        auto slash = encoded.find('/', start);
        std::string_view raw = encoded.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        std::string seg;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '%') {
                if (i + 2 >= raw.size()) return std::nullopt;
                int hi = hexValue(raw[i + 1]), lo = hexValue(raw[i + 2]);
                if (hi < 0 || lo < 0) return std::nullopt;
                seg += char(hi * 16 + lo);
                i += 2;
            } else {
                seg += raw[i];
            }
        }
        if (seg.empty() || seg == "." || seg == ".." || seg.size() > 255 || !validUtf8(seg)) return std::nullopt;
        for (unsigned char c : seg)
            if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return std::nullopt;
        out.push_back(std::move(seg));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    if (out.size() > 32) return std::nullopt;
    return out;
}

void applySchema(PGconn* conn, const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file);
    std::stringstream ss;
    ss << in.rdbuf();
    db::execScript(conn, "SELECT pg_advisory_lock(7243002)");
    try {
        db::execScript(conn, ss.str());
    } catch (const std::exception& e) {
        PQclear(PQexec(conn, "SELECT pg_advisory_unlock(7243002)"));
        throw std::runtime_error("storage_schema.sql failed: " + std::string(e.what()));
    }
    db::execScript(conn, "SELECT pg_advisory_unlock(7243002)");
}

StorageService::StorageService(Options options, db::Pool& pool) : options_(std::move(options)), pool_(pool) {
    // Parts of uploads cut short by a stop are never renamed into place; drop them.
    for (auto& b : kBuckets) {
        fs::path tmp = fs::path(options_.dataDir) / "storage" / b / ".tmp";
        std::error_code ec;
        fs::remove_all(tmp, ec);
        fs::create_directories(tmp);
    }
}

// Files are named by object id, not by path: the disk layout never depends on client text.
std::string StorageService::filePath(const std::string& bucket, const std::string& id) const {
    return (fs::path(options_.dataDir) / "storage" / bucket / id.substr(0, 2) / id).string();
}

HttpResponse StorageService::handle(const HttpRequest& r, const std::string& subpath, const CallerInfo& caller) {
    // subpath: "/object/...".
    std::string path = subpath;
    auto parseTarget = [&](std::string_view rest, Target& t) -> std::optional<HttpResponse> {
        auto slash = rest.find('/');
        t.bucket = std::string(rest.substr(0, slash));
        if (!kBuckets.count(t.bucket)) return bucketNotFound();
        if (slash == std::string_view::npos) return invalid("The object name is missing");
        auto segments = splitObjectPath(rest.substr(slash + 1));
        if (!segments) return invalid("Invalid key: the object name is not allowed");
        t.segments = std::move(*segments);
        return std::nullopt;
    };
    try {
        const std::string m = r.method;
        if (startsWith(path, "/object/sign/")) {
            Target t;
            if (auto err = parseTarget(std::string_view(path).substr(13), t)) return *err;
            if (m == "POST") return sign(r, t, caller);
            if (m == "GET" || m == "HEAD") return getSigned(r, t);
        } else if (startsWith(path, "/object/authenticated/")) {
            Target t;
            if (auto err = parseTarget(std::string_view(path).substr(22), t)) return *err;
            if (m == "GET" || m == "HEAD") return getAuthenticated(r, t, caller);
        } else if (startsWith(path, "/object/")) {
            std::string_view rest = std::string_view(path).substr(8);
            if (m == "DELETE" && rest.find('/') == std::string_view::npos) {
                if (!kBuckets.count(std::string(rest))) return bucketNotFound();
                return remove(r, std::string(rest), caller);
            }
            Target t;
            if (auto err = parseTarget(rest, t)) return *err;
            if (m == "POST") return upload(r, t, caller, toLower(trim(r.header("x-upsert"))) == "true");
            if (m == "PUT") return upload(r, t, caller, true);
            if (m == "GET" || m == "HEAD") return getAuthenticated(r, t, caller);
        }
        return storageError("404", "NotFound", "Not Found", "Route " + m + ":/storage/v1" + path + " not found");
    } catch (const std::exception& e) {
        std::cerr << "storage: " << e.what() << "\n";
        return storageError("500", "InternalError", "internal", "Internal Server Error");
    }
}

HttpResponse StorageService::upload(const HttpRequest& r, const Target& t, const CallerInfo& caller, bool upsert) {
    if (caller.role != "authenticated" && caller.role != "service_role") return denied();
    Upload up;
    std::string contentType = trim(r.header("content-type"));
    if (startsWith(toLower(contentType), "multipart/form-data")) {
        if (auto err = parseMultipart(r.body, contentType, up)) return invalid(*err);
        if (!up.cacheControl.empty() && up.cacheControl.find('=') == std::string::npos)
            up.cacheControl = "max-age=" + up.cacheControl;
    } else {
        up.bytes = r.body;
        up.contentType = contentType;
        up.cacheControl = trim(r.header("cache-control"));
        std::string meta = r.header("x-metadata");
        if (!meta.empty()) {
            std::string decoded;
            auto text = base64UrlDecode(meta);  // accepts both alphabets after normalising
            if (!text) {
                std::string normal = meta;
                for (auto& c : normal) c = c == '+' ? '-' : c == '/' ? '_' : c;
                while (!normal.empty() && normal.back() == '=') normal.pop_back();
                text = base64UrlDecode(normal);
            }
            auto m = text ? parseJsonBounded(*text) : json();
            if (!m.is_object()) return invalid("x-metadata must be base64 of a JSON object");
            up.metadata = m;
        }
    }
    if (up.contentType.empty()) up.contentType = "application/octet-stream";
    if (up.cacheControl.empty()) up.cacheControl = "no-cache";
    if (!validMime(up.contentType)) return storageError("415", "InvalidMimeType", "invalid_mime_type", "Invalid content type");
    if (!safeHeaderValue(up.cacheControl)) return invalid("Invalid cache-control value");
    if (up.bytes.size() > options_.maxObjectBytes)
        return storageError("413", "EntityTooLarge", "Payload too large", "The object exceeded the maximum allowed size");

    // Bytes first, to a temporary file in the bucket folder; renamed into place only once the
    // row is written, inside the same transaction, so readers never see a partial object.
    fs::path tmpDir = fs::path(options_.dataDir) / "storage" / t.bucket / ".tmp";
    fs::create_directories(tmpDir);
    fs::path tmp = tmpDir / (randomToken(12) + ".part");
    {
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) throw std::runtime_error("cannot create " + tmp.string());
        bool ok = writeAll(fd, up.bytes) && ::fsync(fd) == 0;
        ::close(fd);
        if (!ok) {
            fs::remove(tmp);
            throw std::runtime_error("cannot write " + tmp.string());
        }
    }
    struct TmpGuard {
        fs::path p;
        ~TmpGuard() {
            std::error_code ec;
            fs::remove(p, ec);
        }
    } guard{tmp};

    auto lease = pool_.acquire();
    PGconn* conn = lease.get();
    Transaction tx(conn);
    Access access = accessTo(conn, caller, t.segments);
    if (!access.write) return denied();

    std::string name = t.name();
    std::string owner = caller.role == "authenticated" ? callerSub(caller) : "";
    std::string size = std::to_string(up.bytes.size());
    std::string etag = "\"" + sha256Hex(up.bytes).substr(0, 32) + "\"";
    std::string meta = up.metadata ? up.metadata->dump() : "";
    std::vector<const char*> params = {t.bucket.c_str(),        name.c_str(), owner.empty() ? nullptr : owner.c_str(),
                                       up.contentType.c_str(),  up.cacheControl.c_str(), size.c_str(),
                                       etag.c_str(),            up.metadata ? meta.c_str() : nullptr};
    std::string sql =
        "INSERT INTO corvane_storage.objects(bucket_id, name, owner, content_type, cache_control, size, etag, user_metadata)"
        " VALUES ($1, $2, $3::uuid, $4, $5, $6::bigint, $7, $8::jsonb) ON CONFLICT (bucket_id, name) ";
    sql += upsert ? "DO UPDATE SET owner = excluded.owner, content_type = excluded.content_type,"
                    " cache_control = excluded.cache_control, size = excluded.size, etag = excluded.etag,"
                    " user_metadata = excluded.user_metadata, updated_at = now()"
                  : "DO NOTHING";
    sql += " RETURNING id::text";
    auto row = db::exec(conn, sql, params);
    if (row.rows() == 0)
        return storageError("409", "KeyAlreadyExists", "Duplicate", "The resource already exists");
    std::string id = row.text(0, 0);
    fs::path target = filePath(t.bucket, id);
    fs::create_directories(target.parent_path());
    fs::rename(tmp, target);
    tx.commit();
    return HttpResponse::json(200, json{{"Id", id}, {"Key", t.bucket + "/" + name}}.dump());
}

HttpResponse StorageService::remove(const HttpRequest& r, const std::string& bucket, const CallerInfo& caller) {
    JsonProblem problem;
    auto body = parseJsonBounded(r.body, &problem);
    if (problem == JsonProblem::TooDeep) return invalid("body nests arrays and objects too deeply");
    if (!body.is_object() || !body.contains("prefixes") || !body["prefixes"].is_array())
        return invalid("body must have a \"prefixes\" array");
    if (body["prefixes"].size() > 1000) return invalid("at most 1000 names per request");
    if (caller.role != "authenticated" && caller.role != "service_role")
        return HttpResponse::json(200, "[]");

    auto lease = pool_.acquire();
    PGconn* conn = lease.get();
    Transaction tx(conn);
    // Names that cannot exist or that the caller may not remove are left out, as row-level
    // security leaves them out on a hosted project.
    std::map<std::string, bool> writable;  // by inventory segment
    json names = json::array();
    for (auto& p : body["prefixes"]) {
        if (!p.is_string()) return invalid("prefixes must be strings");
        std::string name = p.get<std::string>();
        while (!name.empty() && name.front() == '/') name.erase(0, 1);
        // Names arrive decoded; escape '%' so the splitter sees them as they are.
        std::string encoded;
        for (char c : name) encoded += c == '%' ? std::string("%25") : std::string(1, c);
        auto segments = splitObjectPath(encoded);
        if (!segments) continue;
        auto it = writable.find((*segments)[0]);
        if (it == writable.end()) it = writable.emplace((*segments)[0], accessTo(conn, caller, *segments).write).first;
        // The job-materials exception depends on the name, so it is checked per name.
        bool ok = it->second || (segments->size() > 2 && (*segments)[1] == "job-materials" &&
                                 accessTo(conn, caller, *segments).write);
        if (ok) names.push_back(joinPath(*segments));
    }
    std::string namesJson = names.dump();
    auto rows = db::exec(conn,
                         std::string("DELETE FROM corvane_storage.objects WHERE bucket_id = $1 AND name IN"
                                     " (SELECT jsonb_array_elements_text($2::jsonb)) RETURNING ") +
                             kObjectColumns,
                         {bucket.c_str(), namesJson.c_str()});
    tx.commit();
    json out = json::array();
    for (int i = 0; i < rows.rows(); ++i) {
        out.push_back(objectRow(rows, i));
        std::error_code ec;
        fs::remove(filePath(bucket, rows.text(i, 0)), ec);
    }
    return HttpResponse::json(200, out.dump());
}

HttpResponse StorageService::sign(const HttpRequest& r, const Target& t, const CallerInfo& caller) {
    JsonProblem problem;
    auto body = parseJsonBounded(r.body.empty() ? "{}" : r.body, &problem);
    if (problem == JsonProblem::TooDeep) return invalid("body nests arrays and objects too deeply");
    if (!body.is_object() || !body.contains("expiresIn") || !body["expiresIn"].is_number_integer())
        return invalid("body/expiresIn must be an integer");
    std::int64_t expiresIn = body["expiresIn"].get<std::int64_t>();
    if (expiresIn < 1) return invalid("body/expiresIn must be >= 1");
    if (expiresIn > kMaxExpiresIn) return invalid("body/expiresIn is too large");

    auto lease = pool_.acquire();
    PGconn* conn = lease.get();
    Transaction tx(conn);
    if (!accessTo(conn, caller, t.segments).read) return notFound();
    std::string name = t.name();
    auto row = db::exec(conn, "SELECT 1 FROM corvane_storage.objects WHERE bucket_id = $1 AND name = $2",
                        {t.bucket.c_str(), name.c_str()});
    tx.commit();
    if (row.rows() == 0) return notFound();
    std::int64_t now = unixNow();
    std::string url = t.bucket + "/" + name;
    std::string token = jwt::sign(json{{"url", url}, {"iat", now}, {"exp", now + expiresIn}}, options_.jwtSecret);
    return HttpResponse::json(200, json{{"signedURL", "/object/sign/" + url + "?token=" + token}}.dump());
}

HttpResponse StorageService::getSigned(const HttpRequest& r, const Target& t) {
    auto token = queryValue(r.query, "token");
    if (!token || token->empty()) return storageError("400", "InvalidRequest", "Bad Request", "querystring must have required property 'token'");
    auto v = jwt::verify(*token, options_.jwtSecret, unixNow(), true);
    if (v.failure == jwt::Failure::Expired)
        return storageError("400", "ExpiredToken", "ExpiredToken", "The provided token has expired.");
    if (!v) return invalidSignature();
    if (!v.payload.contains("url") || !v.payload["url"].is_string() ||
        v.payload["url"].get<std::string>() != t.bucket + "/" + t.name())
        return invalidSignature();
    return serve(r, t, r.method != "HEAD");
}

HttpResponse StorageService::getAuthenticated(const HttpRequest& r, const Target& t, const CallerInfo& caller) {
    {
        auto lease = pool_.acquire();
        Transaction tx(lease.get());
        if (!accessTo(lease.get(), caller, t.segments).read) return notFound();
        tx.commit();
    }
    return serve(r, t, r.method != "HEAD");
}

HttpResponse StorageService::serve(const HttpRequest& r, const Target& t, bool withBody) {
    std::string name = t.name();
    std::string id, contentType, cacheControl, etag, updated;
    {
        auto lease = pool_.acquire();
        auto row = db::exec(lease.get(),
                            "SELECT id::text, content_type, cache_control, etag, extract(epoch FROM updated_at)::bigint"
                            " FROM corvane_storage.objects WHERE bucket_id = $1 AND name = $2",
                            {t.bucket.c_str(), name.c_str()});
        if (row.rows() == 0) return notFound();
        id = row.text(0, 0);
        contentType = row.text(0, 1);
        cacheControl = row.text(0, 2);
        etag = row.text(0, 3);
        updated = row.text(0, 4);
    }
    HttpResponse out;
    out.headers.emplace_back("Content-Type", contentType);
    out.headers.emplace_back("Cache-Control", cacheControl);
    out.headers.emplace_back("ETag", etag);
    out.headers.emplace_back("Last-Modified", httpDate(std::stoll(updated)));
    // Objects are served from the API's origin: never let a browser sniff or run them.
    out.headers.emplace_back("X-Content-Type-Options", "nosniff");
    out.headers.emplace_back("Content-Security-Policy", "default-src 'none'; img-src 'self'; sandbox");
    if (auto download = queryValue(r.query, "download"))
        out.headers.emplace_back("Content-Disposition",
                                 contentDispositionName(download->empty() ? t.segments.back() : *download));
    std::string ifNoneMatch = r.header("if-none-match");
    if (!ifNoneMatch.empty() && ifNoneMatch == etag) {
        out.status = 304;
        return out;
    }
    std::ifstream in(filePath(t.bucket, id), std::ios::binary);
    if (!in) return notFound();
    std::stringstream ss;
    ss << in.rdbuf();
    // HEAD: the HTTP layer sends the length of the body and not the body.
    (void)withBody;
    out.body = ss.str();
    return out;
}

}  // namespace corvane::storage
