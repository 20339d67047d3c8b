// The route table, object paths and the metadata schema, and what every route shares: answers,
// names, the caller's rights and temporary files.
#include "storage/storage_service.h"

#include "core/json_limits.h"
#include "core/text.h"
#include "core/util.h"
#include "db/pool.h"
#include "storage/storage_internal.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace corvane::storage {

using nlohmann::json;

// Answers storage requests by matching the sub-path against fixed prefixes, checking the bucket
// against this set and decoding the object name, then calling the route's own method. handle() is
// the way in: storageError() builds its refusals, and a std::exception from a route ends as a
// plain 500. Routes share accessTo() for rights, which needs an open transaction on its
// connection, and writeTemporary() for bytes that get their final name later. The constructor
// empties the temporary folders, so it has to run before uploads start.
const std::set<std::string> kBuckets = {"item-images"};

// The HTTP status is derived from statusCode, while the body carries that text as it is:
// notFound() passes "404" and the client gets HTTP 400 with statusCode "404". An empty code leaves
// the field out.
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

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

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

std::string joinPath(const std::vector<std::string>& segments) {
    std::string out;
    for (auto& s : segments) out += (out.empty() ? "" : "/") + s;
    return out;
}

std::string callerSub(const CallerInfo& caller) {
    // Missing claims are read as an empty object; a sub that is absent or not a string gives "",
    // which accessTo() refuses through isUuid().
    auto claims = parseJsonBounded(caller.claimsJson.empty() ? "{}" : caller.claimsJson);
    if (claims.is_object() && claims.contains("sub") && claims["sub"].is_string()) return claims["sub"];
    return {};
}

Access accessTo(PGconn* conn, const CallerInfo& caller, const std::vector<std::string>& segments) {
    // The service role needs no query. Any other role than authenticated, or a first segment that
    // could not be cast to uuid below, gets no rights.
    if (caller.role == "service_role") return {true, true};
    if (caller.role != "authenticated" || segments.empty() || !isUuid(segments[0])) return {};
    std::string sub = callerSub(caller);
    if (!isUuid(sub)) return {};
    // Both exceptions need at least three segments: "<inventory>/job-materials/a.jpg" turns this
    // on, "<inventory>/job-materials" alone does not. It is text because it is bound as a query
    // parameter.
    std::string jobMaterials = segments.size() > 2 && segments[1] == "job-materials" ? "true" : "false";
    // Folder covers: "<inventory>/folders/<folder id>/...", written by folder managers too.
    std::string folderCover = segments.size() > 2 && segments[1] == "folders" ? "true" : "false";
    // The last argument, true, keeps the settings local to the transaction, so they do not stay
    // behind on a pooled connection. It also means the caller must have begun a transaction:
    // otherwise they would be gone before the next query runs.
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

namespace {

bool writeAll(int fd, const std::string& data) {
    std::size_t off = 0;
    while (off < data.size()) {
        // write() may take fewer bytes than asked: if it accepts 4 of 10, off becomes 4 and the
        // next round offers the other 6. Only an interrupted call is repeated after an error.
        ssize_t n = ::write(fd, data.data() + off, data.size() - off);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        off += std::size_t(n);
    }
    return true;
}

}  // namespace

fs::path writeTemporary(const std::string& dataDir, const std::string& bucket, const std::string& bytes) {
    fs::path tmpDir = fs::path(dataDir) / "storage" / bucket / ".tmp";
    fs::create_directories(tmpDir);
    fs::path tmp = tmpDir / (randomToken(12) + ".part");
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + tmp.string());
    // Synced before the path is handed back, so a later rename cannot give an object's name to
    // bytes that are not yet on disk.
    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) {
        // No path is returned on this way out, so no TmpGuard can clean up; the partial file has
        // to go here.
        std::error_code ec;
        fs::remove(tmp, ec);
        throw std::runtime_error("cannot write " + tmp.string());
    }
    return tmp;
}

std::optional<HttpResponse> parseObjectBody(const HttpRequest& r, json& out) {
    JsonProblem problem;
    out = parseJsonBounded(trim(r.body).empty() ? "{}" : r.body, &problem);
    if (problem == JsonProblem::TooDeep) return invalid("body nests arrays and objects too deeply");
    if (!out.is_object()) return invalid("body must be a JSON object");
    return std::nullopt;
}

std::optional<std::vector<std::string>> nameSegments(const std::string& name) {
    std::string encoded;
    // A name from JSON is already plain, but splitObjectPath() decodes escapes, so each '%' is
    // escaped first: "50%41.jpg" becomes "50%2541.jpg" and decodes to itself, not to "50A.jpg".
    for (char c : name) encoded += c == '%' ? std::string("%25") : std::string(1, c);
    return splitObjectPath(encoded);
}

namespace {

// The single quotes belong to the text, since stamp() pastes it into SQL as a literal. The Z is
// fixed text, true only because stamp() converts to UTC.
const char* kStamp = "'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'";

}  // namespace

std::string stamp(const std::string& column) {
    return "to_char(" + column + " AT TIME ZONE 'UTC', " + kStamp + ")";
}

std::optional<std::vector<std::string>> splitObjectPath(std::string_view encoded) {
    std::vector<std::string> out;
    if (encoded.empty()) return std::nullopt;
    std::size_t start = 0;
    for (;;) {
        // Splitting comes before decoding, so an escaped slash ends up inside a segment and is
        // refused below. A leading, doubled or trailing '/' gives an empty segment, refused as
        // well.
        auto slash = encoded.find('/', start);
        std::string_view raw = encoded.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        std::string seg;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '%') {
                // Two characters must follow the '%': in "a%4" i is 1 and the size is 3, so 3 >= 3
                // refuses it.
                if (i + 2 >= raw.size()) return std::nullopt;
                int hi = hexValue(raw[i + 1]), lo = hexValue(raw[i + 2]);
                if (hi < 0 || lo < 0) return std::nullopt;
                seg += char(hi * 16 + lo);
                i += 2;
            } else {
                seg += raw[i];
            }
        }
        // These tests see decoded text, so "%2e%2e" is caught as "..". The limit of 255 counts
        // bytes, not characters.
        if (seg.empty() || seg == "." || seg == ".." || seg.size() > 255 || !validUtf8(seg)) return std::nullopt;
        // unsigned char matters: where char is signed, the bytes of a non-ASCII letter would be
        // negative and count as control characters.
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
    // A session-level lock: another server starting on the same database waits here until the
    // script is done. It belongs to this connection, so conn itself must release it, after a
    // failure too.
    db::execScript(conn, "SELECT pg_advisory_lock(7243002)");
    try {
        db::execScript(conn, ss.str());
    } catch (const std::exception& e) {
        // The result is dropped, so trouble with the unlock cannot replace the script's own error.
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
        // A failed removal is ignored, but a folder that cannot be created throws out of the
        // constructor, as that call takes no error code.
        fs::remove_all(tmp, ec);
        fs::create_directories(tmp);
    }
}

// Files are named by object id, not by path: the disk layout never depends on client text.
std::string StorageService::filePath(const std::string& bucket, const std::string& id) const {
    // The first two characters of the id spread files over subfolders: an id starting with 3fa8
    // lies in 3f/ under its full id.
    return (fs::path(options_.dataDir) / "storage" / bucket / id.substr(0, 2) / id).string();
}

HttpResponse StorageService::handle(const HttpRequest& r, const std::string& subpath, const CallerInfo& caller) {
    // subpath: "/object/...".
    std::string path = subpath;
    // Fills t from "<bucket>/<name>" or returns the error to send. The bucket is tested first, so
    // an unknown one is reported even if the name is bad too. "item-images" alone lacks a name;
    // "item-images/" is an invalid key.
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
        // The specific prefixes come before the general "/object/", which would take "sign" or
        // "list" for a bucket. A well-formed path whose method has no route falls through to the
        // 404 at the end.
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
            // The optional word before the bucket is dropped; both spellings reach info() with the
            // same caller.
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
            // DELETE works on a bare bucket only; with an object name after it, the request ends
            // in the 404 below.
            if (m == "DELETE" && rest.find('/') == std::string_view::npos) {
                if (!kBuckets.count(std::string(rest))) return bucketNotFound();
                return remove(r, std::string(rest), caller);
            }
            Target t;
            if (auto err = parseTarget(rest, t)) return *err;
            // POST replaces an existing object only if x-upsert is "true", in any letter case; PUT
            // always asks for replacement.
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

}  // namespace corvane::storage
