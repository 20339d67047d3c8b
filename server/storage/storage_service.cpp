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

struct Upload {
    std::string bytes;
    std::string contentType;
    std::string cacheControl;
    std::optional<json> metadata;
};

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
HttpResponse duplicate() { return storageError("409", "KeyAlreadyExists", "Duplicate", "The resource already exists"); }
HttpResponse invalidUploadToken(const std::string& message) {
    return storageError("400", "InvalidUploadSignature", "Invalid upload signature", message);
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
    // Folder covers: "<inventory>/folders/<folder id>/...", written by folder managers too.
    std::string folderCover = segments.size() > 2 && segments[1] == "folders" ? "true" : "false";
    db::exec(conn,
                      "SELECT set_config('request.jwt.claims', $1, true), set_config('request.jwt.claim.sub', $2, true)",
                      {caller.claimsJson.c_str(), sub.c_str()});
    auto a = db::exec(conn,
                      "SELECT private.is_member($1::uuid),"
                      " private.has_permission($1::uuid, 'manage_items')"
                      " OR private.has_permission($1::uuid, 'manage_images')"
                      " OR ($2::boolean AND private.is_member($1::uuid))"
                      " OR ($3::boolean AND private.has_permission($1::uuid, 'manage_folders'))",
                      {segments[0].c_str(), jobMaterials.c_str(), folderCover.c_str()});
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

// A new file of `bytes` in the bucket's temporary folder, synced to disk.
fs::path writeTemporary(const std::string& dataDir, const std::string& bucket, const std::string& bytes) {
    fs::path tmpDir = fs::path(dataDir) / "storage" / bucket / ".tmp";
    fs::create_directories(tmpDir);
    fs::path tmp = tmpDir / (randomToken(12) + ".part");
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + tmp.string());
    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) {
        std::error_code ec;
        fs::remove(tmp, ec);
        throw std::runtime_error("cannot write " + tmp.string());
    }
    return tmp;
}

// Removes a temporary file unless it was renamed into place.
struct TmpGuard {
    fs::path p;
    ~TmpGuard() {
        std::error_code ec;
        fs::remove(p, ec);
    }
};

// The request body as a JSON object (an empty body is an empty object).
std::optional<HttpResponse> parseObjectBody(const HttpRequest& r, json& out) {
    JsonProblem problem;
    out = parseJsonBounded(trim(r.body).empty() ? "{}" : r.body, &problem);
    if (problem == JsonProblem::TooDeep) return invalid("body nests arrays and objects too deeply");
    if (!out.is_object()) return invalid("body must be a JSON object");
    return std::nullopt;
}

std::optional<HttpResponse> readExpiresIn(const json& body, std::int64_t& out) {
    if (!body.contains("expiresIn") || !body["expiresIn"].is_number_integer())
        return invalid("body/expiresIn must be an integer");
    out = body["expiresIn"].get<std::int64_t>();
    if (out < 1) return invalid("body/expiresIn must be >= 1");
    if (out > kMaxExpiresIn) return invalid("body/expiresIn is too large");
    return std::nullopt;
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
        auto bucketOnly = [&](std::string_view rest) -> std::optional<std::string> {
            if (rest.find('/') != std::string_view::npos) return std::nullopt;
            return std::string(rest);
        };
        if (startsWith(path, "/object/sign/")) {
            std::string_view rest = std::string_view(path).substr(13);
            if (auto bucket = bucketOnly(rest); bucket && m == "POST") {
                if (!kBuckets.count(*bucket)) return bucketNotFound();
                return signMany(r, *bucket, caller);
            }
            Target t;
            if (auto err = parseTarget(rest, t)) return *err;
            if (m == "POST") return sign(r, t, caller);
            if (m == "GET" || m == "HEAD") return getSigned(r, t);
        } else if (startsWith(path, "/object/upload/sign/")) {
            Target t;
            if (auto err = parseTarget(std::string_view(path).substr(20), t)) return *err;
            if (m == "POST") return createUploadUrl(r, t, caller);
            if (m == "PUT") return uploadSigned(r, t);
        } else if (startsWith(path, "/object/list/")) {
            auto bucket = bucketOnly(std::string_view(path).substr(13));
            if (bucket && m == "POST") {
                if (!kBuckets.count(*bucket)) return bucketNotFound();
                return list(r, *bucket, caller);
            }
        } else if ((path == "/object/copy" || path == "/object/move") && m == "POST") {
            return copyOrMove(r, caller, path == "/object/move");
        } else if (startsWith(path, "/object/info/")) {
            std::string_view rest = std::string_view(path).substr(13);
            if (startsWith(rest, "authenticated/") || startsWith(rest, "public/")) rest = rest.substr(rest.find('/') + 1);
            Target t;
            if (auto err = parseTarget(rest, t)) return *err;
            if (m == "GET" || m == "HEAD") return info(t, caller);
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

// The bytes, type, cache control and metadata of an upload (raw body or multipart), checked;
// an error answer when they cannot be stored.
static std::optional<HttpResponse> readUpload(const HttpRequest& r, std::size_t maxBytes, Upload& up) {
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
    if (up.bytes.size() > maxBytes)
        return storageError("413", "EntityTooLarge", "Payload too large", "The object exceeded the maximum allowed size");
    return std::nullopt;
}

HttpResponse StorageService::upload(const HttpRequest& r, const Target& t, const CallerInfo& caller, bool upsert) {
    if (caller.role != "authenticated" && caller.role != "service_role") return denied();
    Upload up;
    if (auto err = readUpload(r, options_.maxObjectBytes, up)) return *err;
    return store(t, up, caller, upsert);
}

HttpResponse StorageService::store(const Target& t, const Upload& up, const CallerInfo& caller, bool upsert,
                                   const std::string& uploadTokenId, std::int64_t uploadTokenExp) {
    // Bytes first, to a temporary file in the bucket folder; renamed into place only once the
    // row is written, inside the same transaction, so readers never see a partial object.
    fs::path tmp = writeTemporary(options_.dataDir, t.bucket, up.bytes);
    TmpGuard guard{tmp};

    auto lease = pool_.acquire();
    PGconn* conn = lease.get();
    Transaction tx(conn);
    Access access = accessTo(conn, caller, t.segments);
    if (!access.write) return denied();
    if (!uploadTokenId.empty()) {
        // A signed upload address stores bytes once: its token is spent with the row.
        std::string exp = std::to_string(uploadTokenExp);
        auto spent = db::exec(conn,
                              "INSERT INTO corvane_storage.spent_upload_tokens(id, expires_at)"
                              " VALUES ($1, to_timestamp($2::bigint)) ON CONFLICT DO NOTHING RETURNING 1",
                              {uploadTokenId.c_str(), exp.c_str()});
        if (spent.rows() == 0) return invalidUploadToken("The upload address has been used already");
    }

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
    if (row.rows() == 0) return duplicate();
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
    json body;
    if (auto err = parseObjectBody(r, body)) return *err;
    std::int64_t expiresIn = 0;
    if (auto err = readExpiresIn(body, expiresIn)) return *err;

    auto lease = pool_.acquire();
    PGconn* conn = lease.get();
    Transaction tx(conn);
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
    if (!v.payload.contains("url") || !v.payload["url"].is_string() ||
        v.payload["url"].get<std::string>() != t.bucket + "/" + t.name())
        return invalidSignature();
    // An upload address's token opens no download.
    if (v.payload.contains("scope") && v.payload["scope"] != "download") return invalidSignature();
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

std::string StorageService::signedUrl(const std::string& bucket, const std::string& name, std::int64_t expiresIn) const {
    std::int64_t now = unixNow();
    std::string url = bucket + "/" + name;
    std::string token = jwt::sign(json{{"url", url}, {"iat", now}, {"exp", now + expiresIn}, {"scope", "download"}},
                                  options_.jwtSecret);
    return "/object/sign/" + url + "?token=" + token;
}

namespace {

constexpr std::size_t kMaxPathsPerRequest = 1000;
constexpr std::int64_t kMaxListLimit = 1000;
// Signed upload addresses live as long as the hosted service's.
constexpr std::int64_t kUploadUrlSeconds = 2 * 3600;

// An object name as a JSON body gives it (decoded): its segments, or none when it is not a
// name an object may have. A leading '/' is refused too: names are relative to the bucket.
std::optional<std::vector<std::string>> nameSegments(const std::string& name) {
    std::string encoded;
    for (char c : name) encoded += c == '%' ? std::string("%25") : std::string(1, c);
    return splitObjectPath(encoded);
}

const char* kStamp = "'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'";

std::string stamp(const std::string& column) {
    return "to_char(" + column + " AT TIME ZONE 'UTC', " + kStamp + ")";
}

// Rights per inventory folder, asked once per request and folder.
class RightsCache {
public:
    RightsCache(PGconn* conn, const CallerInfo& caller) : conn_(conn), caller_(caller) {}
    Access of(const std::vector<std::string>& segments) {
        // The job-materials exception depends on the whole name.
        if (segments.size() > 2 && segments[1] == "job-materials") return accessTo(conn_, caller_, segments);
        auto it = byFolder_.find(segments[0]);
        if (it == byFolder_.end()) it = byFolder_.emplace(segments[0], accessTo(conn_, caller_, segments)).first;
        return it->second;
    }

private:
    PGconn* conn_;
    const CallerInfo& caller_;
    std::map<std::string, Access> byFolder_;
};

}  // namespace

HttpResponse StorageService::list(const HttpRequest& r, const std::string& bucket, const CallerInfo& caller) {
    json body;
    if (auto err = parseObjectBody(r, body)) return *err;
    auto stringOr = [&](const char* key, std::string fallback, std::string& out) -> bool {
        if (!body.contains(key) || body[key].is_null()) {
            out = std::move(fallback);
            return true;
        }
        if (!body[key].is_string()) return false;
        out = body[key].get<std::string>();
        return true;
    };
    std::string prefix, search;
    if (!stringOr("prefix", "", prefix)) return invalid("body/prefix must be a string");
    if (!stringOr("search", "", search)) return invalid("body/search must be a string");
    if (search.size() > 1024 || !validUtf8(search) || search.find('\0') != std::string::npos)
        return invalid("body/search must be text of at most 1024 bytes");
    std::int64_t limit = 100, offset = 0;
    if (body.contains("limit") && !body["limit"].is_null()) {
        if (!body["limit"].is_number_integer() || body["limit"].get<std::int64_t>() < 1)
            return invalid("body/limit must be an integer >= 1");
        limit = std::min(body["limit"].get<std::int64_t>(), kMaxListLimit);
    }
    if (body.contains("offset") && !body["offset"].is_null()) {
        if (!body["offset"].is_number_integer() || body["offset"].get<std::int64_t>() < 0)
            return invalid("body/offset must be an integer >= 0");
        offset = body["offset"].get<std::int64_t>();
    }
    // Sort keys map to fixed SQL; the caller's text never reaches the statement.
    static const std::map<std::string, std::string> kSortColumns = {
        {"name", "name"}, {"updated_at", "updated_at"}, {"created_at", "created_at"}, {"last_accessed_at", "updated_at"}};
    std::string sortColumn = "name", sortOrder = "ASC";
    if (body.contains("sortBy") && !body["sortBy"].is_null()) {
        const json& sortBy = body["sortBy"];
        if (!sortBy.is_object()) return invalid("body/sortBy must be an object");
        if (sortBy.contains("column")) {
            auto it = sortBy["column"].is_string() ? kSortColumns.find(sortBy["column"].get<std::string>()) : kSortColumns.end();
            if (it == kSortColumns.end())
                return invalid("body/sortBy/column must be one of name, updated_at, created_at, last_accessed_at");
            sortColumn = it->second;
        }
        if (sortBy.contains("order")) {
            std::string order = sortBy["order"].is_string() ? toLower(sortBy["order"].get<std::string>()) : "";
            if (order != "asc" && order != "desc") return invalid("body/sortBy/order must be asc or desc");
            sortOrder = order == "asc" ? "ASC" : "DESC";
        }
    }

    // The prefix names a folder: "a/b" and "a/b/" list the same level.
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    std::vector<std::string> segments;
    if (!prefix.empty()) {
        auto parsed = nameSegments(prefix);
        if (!parsed) return invalid("Invalid key: the prefix is not allowed");
        segments = std::move(*parsed);
    }
    if (caller.role != "authenticated" && caller.role != "service_role") return HttpResponse::json(200, "[]");

    auto lease = pool_.acquire();
    PGconn* conn = lease.get();
    Transaction tx(conn);
    // Rights first: a folder of an inventory the caller does not belong to lists as empty, as
    // row-level security would leave it; at the top level only the caller's inventories show.
    std::string onlyFolders;  // a text[] literal, or empty for no restriction
    if (segments.empty()) {
        if (caller.role != "service_role") {
            std::string sub = callerSub(caller);
            if (!isUuid(sub)) return HttpResponse::json(200, "[]");
            auto orgs = db::exec(conn,
                                 "SELECT coalesce(array_agg(organization_id::text), '{}')::text FROM public.memberships"
                                 " WHERE user_id = $1::uuid",
                                 {sub.c_str()});
            onlyFolders = orgs.text(0, 0);
        }
    } else if (!accessTo(conn, caller, segments).read) {
        return HttpResponse::json(200, "[]");
    }
    std::string folder = segments.empty() ? "" : joinPath(segments) + "/";
    std::string limitText = std::to_string(limit), offsetText = std::to_string(offset);
    // Entries one level under the folder: sub-folders (once each, without metadata) and objects.
    // `search` is a literal, case-insensitive start of the entry's name (no wildcards).
    std::string sql =
        "WITH entries AS ("
        "  SELECT substr(o.name, char_length($2) + 1) AS rest, o.* FROM corvane_storage.objects o"
        "  WHERE o.bucket_id = $1 AND starts_with(o.name, $2)"
        "), listed AS ("
        "  SELECT DISTINCT split_part(rest, '/', 1) AS name, NULL::text AS id, NULL::timestamptz AS created_at,"
        "    NULL::timestamptz AS updated_at, NULL::bigint AS size, NULL::text AS content_type,"
        "    NULL::text AS cache_control, NULL::text AS etag"
        "  FROM entries WHERE strpos(rest, '/') > 0"
        "    AND ($6::text[] IS NULL OR split_part(rest, '/', 1) = ANY($6::text[]))"
        "  UNION ALL"
        "  SELECT rest, id::text, created_at, updated_at, size, content_type, cache_control, etag"
        "  FROM entries WHERE strpos(rest, '/') = 0 AND $6::text[] IS NULL"
        ") SELECT name, id, " + stamp("created_at") + ", " + stamp("updated_at") +
        ", size, content_type, cache_control, etag FROM listed"
        " WHERE lower(left(name, char_length($3))) = lower($3)"
        " ORDER BY " + sortColumn + " " + sortOrder + ", name " + sortOrder + ", id LIMIT $4::bigint OFFSET $5::bigint";
    auto rows = db::exec(conn, sql,
                         {bucket.c_str(), folder.c_str(), search.c_str(), limitText.c_str(), offsetText.c_str(),
                          onlyFolders.empty() ? nullptr : onlyFolders.c_str()});
    tx.commit();
    json out = json::array();
    for (int i = 0; i < rows.rows(); ++i) {
        if (rows.isNull(i, 1)) {
            out.push_back({{"name", rows.text(i, 0)}, {"id", nullptr}, {"updated_at", nullptr}, {"created_at", nullptr},
                           {"last_accessed_at", nullptr}, {"metadata", nullptr}});
            continue;
        }
        long long size = std::stoll(rows.text(i, 4));
        out.push_back({{"name", rows.text(i, 0)},
                       {"id", rows.text(i, 1)},
                       {"updated_at", rows.text(i, 3)},
                       {"created_at", rows.text(i, 2)},
                       {"last_accessed_at", rows.text(i, 3)},
                       {"metadata",
                        {{"eTag", rows.text(i, 7)},
                         {"size", size},
                         {"mimetype", rows.text(i, 5)},
                         {"cacheControl", rows.text(i, 6)},
                         {"lastModified", rows.text(i, 3)},
                         {"contentLength", size},
                         {"httpStatusCode", 200}}}});
    }
    return HttpResponse::json(200, out.dump());
}

HttpResponse StorageService::copyOrMove(const HttpRequest& r, const CallerInfo& caller, bool move) {
    json body;
    if (auto err = parseObjectBody(r, body)) return *err;
    for (const char* key : {"bucketId", "sourceKey", "destinationKey"})
        if (!body.contains(key) || !body[key].is_string())
            return invalid(std::string("body/") + key + " must be a string");
    std::string bucket = body["bucketId"];
    if (!kBuckets.count(bucket)) return bucketNotFound();
    if (body.contains("destinationBucket") && !body["destinationBucket"].is_null() &&
        body["destinationBucket"] != bucket)
        return bucketNotFound();
    auto from = nameSegments(body["sourceKey"]);
    auto to = nameSegments(body["destinationKey"]);
    if (!from || !to) return invalid("Invalid key: the object name is not allowed");
    std::string source = joinPath(*from), destination = joinPath(*to);
    if (source == destination) return invalid("The source and the destination are the same object");
    if (caller.role != "authenticated" && caller.role != "service_role") return denied();

    auto lease = pool_.acquire();
    PGconn* conn = lease.get();
    Transaction tx(conn);
    RightsCache rights(conn, caller);
    Access src = rights.of(*from), dst = rights.of(*to);
    // An object the caller may not read does not exist for them.
    if (!src.read) return notFound();
    if ((move && !src.write) || !dst.write) return denied();
    auto row = db::exec(conn,
                        "SELECT id::text FROM corvane_storage.objects WHERE bucket_id = $1 AND name = $2 FOR UPDATE",
                        {bucket.c_str(), source.c_str()});
    if (row.rows() == 0) return notFound();
    std::string sourceId = row.text(0, 0);
    std::string owner = caller.role == "authenticated" ? callerSub(caller) : "";
    if (move) {
        // Files are named by id: a move renames the row only, so it is all or nothing.
        auto moved = db::exec(conn,
                              "UPDATE corvane_storage.objects SET name = $3, owner = coalesce($4::uuid, owner), updated_at = now()"
                              " WHERE id = $1::uuid AND NOT EXISTS (SELECT 1 FROM corvane_storage.objects"
                              " WHERE bucket_id = $2 AND name = $3) RETURNING id",
                              {sourceId.c_str(), bucket.c_str(), destination.c_str(), owner.empty() ? nullptr : owner.c_str()});
        if (moved.rows() == 0) return duplicate();
        tx.commit();
        return HttpResponse::json(200, json{{"message", "Successfully moved"}}.dump());
    }
    auto copied = db::exec(conn,
                           "INSERT INTO corvane_storage.objects(bucket_id, name, owner, content_type, cache_control, size,"
                           " etag, user_metadata) SELECT bucket_id, $2, $3::uuid, content_type, cache_control, size, etag,"
                           " user_metadata FROM corvane_storage.objects WHERE id = $1::uuid"
                           " ON CONFLICT (bucket_id, name) DO NOTHING RETURNING id::text",
                           {sourceId.c_str(), destination.c_str(), owner.empty() ? nullptr : owner.c_str()});
    if (copied.rows() == 0) return duplicate();
    std::string id = copied.text(0, 0);
    std::ifstream in(filePath(bucket, sourceId), std::ios::binary);
    if (!in) throw std::runtime_error("object file missing for " + sourceId);
    std::stringstream bytes;
    bytes << in.rdbuf();
    fs::path tmp = writeTemporary(options_.dataDir, bucket, bytes.str());
    TmpGuard guard{tmp};
    fs::path target = filePath(bucket, id);
    fs::create_directories(target.parent_path());
    fs::rename(tmp, target);
    tx.commit();
    return HttpResponse::json(200, json{{"Id", id}, {"Key", bucket + "/" + destination}}.dump());
}

HttpResponse StorageService::signMany(const HttpRequest& r, const std::string& bucket, const CallerInfo& caller) {
    json body;
    if (auto err = parseObjectBody(r, body)) return *err;
    std::int64_t expiresIn = 0;
    if (auto err = readExpiresIn(body, expiresIn)) return *err;
    if (!body.contains("paths") || !body["paths"].is_array()) return invalid("body/paths must be an array");
    if (body["paths"].size() > kMaxPathsPerRequest)
        return invalid("body/paths must have at most " + std::to_string(kMaxPathsPerRequest) + " items");
    for (const auto& p : body["paths"])
        if (!p.is_string()) return invalid("body/paths must hold strings");

    auto lease = pool_.acquire();
    PGconn* conn = lease.get();
    Transaction tx(conn);
    RightsCache rights(conn, caller);
    json readable = json::array();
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
        Transaction tx(conn);
        if (!accessTo(conn, caller, t.segments).write) return denied();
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
    auto text = [&](const char* key) { return p.contains(key) && p[key].is_string() ? p[key].get<std::string>() : ""; };
    // The token names one path and was made for uploads; a download token or an access token is no upload token.
    if (text("scope") != "upload" || text("url") != t.bucket + "/" + t.name() || text("jti").empty())
        return invalidUploadToken("Invalid upload signature");
    Upload up;
    if (auto err = readUpload(r, options_.maxObjectBytes, up)) return *err;
    // The upload runs with the rights of the user who asked for the address, checked again now.
    CallerInfo owner{text("role"), json{{"role", text("role")}, {"sub", text("owner")}}.dump()};
    bool upsert = p.contains("upsert") && p["upsert"] == true;
    return store(t, up, owner, upsert, text("jti"), p["exp"].get<std::int64_t>());
}

HttpResponse StorageService::info(const Target& t, const CallerInfo& caller) {
    auto lease = pool_.acquire();
    PGconn* conn = lease.get();
    Transaction tx(conn);
    if (!accessTo(conn, caller, t.segments).read) return notFound();
    std::string name = t.name();
    auto row = db::exec(conn,
                        "SELECT id::text, name, bucket_id, size, content_type, cache_control, etag, user_metadata::text, " +
                            stamp("created_at") + ", " + stamp("updated_at") +
                            " FROM corvane_storage.objects WHERE bucket_id = $1 AND name = $2",
                        {t.bucket.c_str(), name.c_str()});
    tx.commit();
    if (row.rows() == 0) return notFound();
    json out = {{"id", row.text(0, 0)},
                {"name", row.text(0, 1)},
                {"version", row.text(0, 0)},
                {"bucket_id", row.text(0, 2)},
                {"size", std::stoll(row.text(0, 3))},
                {"content_type", row.text(0, 4)},
                {"cache_control", row.text(0, 5)},
                {"etag", row.text(0, 6)},
                {"metadata", row.isNull(0, 7) ? json(nullptr) : json::parse(row.text(0, 7), nullptr, false)},
                {"created_at", row.text(0, 8)},
                {"updated_at", row.text(0, 9)},
                {"last_modified", row.text(0, 9)},
                {"last_accessed_at", row.text(0, 9)}};
    return HttpResponse::json(200, out.dump());
}

}  // namespace corvane::storage
