// Object routes: upload (raw or multipart, POST and PUT), download, info and bulk remove.
#include "storage/storage_service.h"

#include "core/json_limits.h"
#include "core/util.h"
#include "db/pool.h"
#include "storage/storage_internal.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace corvane::storage {

using nlohmann::json;

namespace {

// A header value we store and later send back: printable ASCII only, bounded.
bool safeHeaderValue(const std::string& v) {
    if (v.empty() || v.size() > 200) return false;
    // Bytes are read as unsigned, so those from 0x80 up compare as above 0x7e and not as negative
    // numbers. CR and LF fall below 0x20, so a stored value cannot end its header line and begin
    // another when serve sends it.
    for (unsigned char c : v)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}

// Checks the shape type/subtype, not whether the type is known. In "image/png" the slash is at 5
// and 6 < 9, so it passes; "/png" and "image/" fail. Parameters after the subtype are allowed
// through.
bool validMime(const std::string& v) {
    if (!safeHeaderValue(v)) return false;
    auto slash = v.find('/');
    return slash != std::string::npos && slash > 0 && slash + 1 < v.size() && v.find(' ') != 0;
}

// Returns an empty string when the parameter is absent. The search runs on a lower-cased copy, but
// the value is cut from the original, so a boundary keeps its case. The name must be passed in
// lower case, or it cannot match.
std::string headerParam(const std::string& header, const std::string& name) {
    std::string lower = toLower(header);
    std::size_t pos = 0;
    while ((pos = lower.find(name + "=", pos)) != std::string::npos) {
        // A hit must stand at the start or after a semicolon or space. Without this, looking for
        // name in `form-data; filename="a.txt"` would hit the tail of filename and return a.txt.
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
        // Each pass starts with pos on a delimiter. Two dashes after it end the body, a line break
        // opens a part, and anything else is malformed. A body cut off right after the delimiter
        // leaves pos at body.size(), where compare sees an empty piece and does not throw.
        pos += delim.size();
        if (body.compare(pos, 2, "--") == 0) break;
        if (body.compare(pos, 2, "\r\n") != 0) return "malformed multipart body";
        pos += 2;
        auto headersEnd = body.find("\r\n\r\n", pos);
        if (headersEnd == std::string::npos) return "malformed multipart body";
        std::string headers = body.substr(pos, headersEnd - pos);
        auto dataStart = headersEnd + 4;
        // The line break before a delimiter belongs to the delimiter, so both are searched for
        // together and the break stays out of the data. This also keeps a file that holds the
        // boundary text in mid-line from being cut there.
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
            // The first part that is not a known field becomes the file, and later ones are
            // skipped. A part without a Content-Type leaves out.contentType as it was; readUpload
            // replaces an empty one.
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

// Order matters twice: objectRow reads columns 0 to 10 by position, and remove takes column 0 as
// the id that locates the file. Times are converted to UTC before formatting, which is what makes
// the literal Z at the end true.
const char* kObjectColumns =
    "id::text, name, bucket_id, owner::text, to_char(created_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'),"
    " to_char(updated_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), size, content_type, cache_control,"
    " etag, user_metadata::text";

// Gives the name twice: a plain filename with an underscore for each quote, backslash or byte
// outside printable ASCII, and a percent-encoded filename* for the real name. An é is two UTF-8
// bytes, so "é.png" falls back to "__.png". Line breaks are replaced too, so a name from the query
// cannot add headers.
std::string contentDispositionName(const std::string& name) {
    std::string ascii;
    for (unsigned char c : name) ascii += (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') ? char(c) : '_';
    return "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + percentEncode(name);
}

}  // namespace

std::optional<HttpResponse> readUpload(const HttpRequest& r, std::size_t maxBytes, Upload& up) {
    std::string contentType = trim(r.header("content-type"));
    if (startsWith(toLower(contentType), "multipart/form-data")) {
        if (auto err = parseMultipart(r.body, contentType, up)) return invalid(*err);
        // A bare number of seconds from the form, such as "3600", becomes "max-age=3600"; a value
        // that already has an equals sign is kept as sent.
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
            // A failed decode is turned into JSON null, which is not an object, so undecodable
            // input and JSON of the wrong kind get the same refusal.
            auto m = text ? parseJsonBounded(*text) : json();
            if (!m.is_object()) return invalid("x-metadata must be base64 of a JSON object");
            up.metadata = m;
        }
    }
    // Defaults must be filled in before the checks, since safeHeaderValue refuses empty strings
    // and an upload without these headers would otherwise fail.
    if (up.contentType.empty()) up.contentType = "application/octet-stream";
    if (up.cacheControl.empty()) up.cacheControl = "no-cache";
    if (!validMime(up.contentType)) return storageError("415", "InvalidMimeType", "invalid_mime_type", "Invalid content type");
    if (!safeHeaderValue(up.cacheControl)) return invalid("Invalid cache-control value");
    // Measures the file alone, so multipart headers and other fields do not count towards the
    // limit; exactly maxBytes is accepted.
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
    db::Transaction tx(conn);
    Access access = accessTo(conn, caller, t.segments);
    if (!access.write) return denied();
    if (!uploadTokenId.empty()) {
        // A signed upload address stores bytes once: its token is spent with the row.
        std::string exp = std::to_string(uploadTokenExp);
        // Relies on a unique constraint on id: a second use of the token conflicts, returns no row
        // and is refused. The insert shares the transaction with the object row, so leaving early,
        // for instance with duplicate(), does not commit the token as spent.
        auto spent = db::exec(conn,
                              "INSERT INTO corvane_storage.spent_upload_tokens(id, expires_at)"
                              " VALUES ($1, to_timestamp($2::bigint)) ON CONFLICT DO NOTHING RETURNING 1",
                              {uploadTokenId.c_str(), exp.c_str()});
        if (spent.rows() == 0) return invalidUploadToken("The upload address has been used already");
    }

    std::string name = t.name();
    // An upload by service_role has no owner. The empty string is passed on as SQL NULL below,
    // because it would fail the uuid cast.
    std::string owner = caller.role == "authenticated" ? callerSub(caller) : "";
    std::string size = std::to_string(up.bytes.size());
    // The tag comes from the content: the first 32 hex digits of the SHA-256, stored with the
    // quotes HTTP wants, so serve can send and compare the string unchanged. Equal bytes give
    // equal tags.
    std::string etag = "\"" + sha256Hex(up.bytes).substr(0, 32) + "\"";
    std::string meta = up.metadata ? up.metadata->dump() : "";
    // These are bare pointers into the strings above, which must stay alive and unmodified until
    // exec has returned. Metadata that was not sent becomes NULL, whereas a sent "{}" is stored as
    // an empty object.
    std::vector<const char*> params = {t.bucket.c_str(),        name.c_str(), owner.empty() ? nullptr : owner.c_str(),
                                       up.contentType.c_str(),  up.cacheControl.c_str(), size.c_str(),
                                       etag.c_str(),            up.metadata ? meta.c_str() : nullptr};
    std::string sql =
        "INSERT INTO corvane_storage.objects(bucket_id, name, owner, content_type, cache_control, size, etag, user_metadata)"
        " VALUES ($1, $2, $3::uuid, $4, $5, $6::bigint, $7, $8::jsonb) ON CONFLICT (bucket_id, name) ";
    // The update leaves id alone, so an overwritten object keeps its file path. DO NOTHING makes
    // RETURNING yield no row for a taken name, which is how duplicate() is reached without a
    // separate check beforehand.
    sql += upsert ? "DO UPDATE SET owner = excluded.owner, content_type = excluded.content_type,"
                    " cache_control = excluded.cache_control, size = excluded.size, etag = excluded.etag,"
                    " user_metadata = excluded.user_metadata, updated_at = now()"
                  : "DO NOTHING";
    sql += " RETURNING id::text";
    auto row = db::exec(conn, sql, params);
    if (row.rows() == 0) return duplicate();
    std::string id = row.text(0, 0);
    fs::path target = filePath(t.bucket, id);
    // This call and the rename throw on failure, which skips the commit. PostgreSQL holds the row
    // lock until the commit, so a second upsert of the same name waits and cannot swap in its
    // bytes between this row and this file.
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
    db::Transaction tx(conn);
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
        // "a%2Fb" is sent on as "a%252Fb", which decodes once back to the literal name; unescaped,
        // it would be decoded to a different one.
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
    // The names travel as one JSON parameter, so no name becomes SQL text. A repeated name matches
    // its row once, names without a row are missing from the answer, and an empty array deletes
    // nothing.
    auto rows = db::exec(conn,
                         std::string("DELETE FROM corvane_storage.objects WHERE bucket_id = $1 AND name IN"
                                     " (SELECT jsonb_array_elements_text($2::jsonb)) RETURNING ") +
                             kObjectColumns,
                         {bucket.c_str(), namesJson.c_str()});
    // The commit comes before the files are touched. A failed removal then leaves a file without a
    // row, which serve cannot reach because it finds ids through the table; the other order could
    // leave a row without its bytes.
    tx.commit();
    json out = json::array();
    for (int i = 0; i < rows.rows(); ++i) {
        out.push_back(objectRow(rows, i));
        // Taking the error code keeps a failed removal from throwing once the rows are gone, so
        // the caller still gets the full list.
        std::error_code ec;
        fs::remove(filePath(bucket, rows.text(i, 0)), ec);
    }
    return HttpResponse::json(200, out.dump());
}

// The inner block gives its connection back before serve leases another, so one request does not
// hold two at a time. A missing read right is answered as not found, which does not reveal whether
// the object exists.
HttpResponse StorageService::getAuthenticated(const HttpRequest& r, const Target& t, const CallerInfo& caller) {
    {
        auto lease = pool_.acquire();
        db::Transaction tx(lease.get());
        if (!accessTo(lease.get(), caller, t.segments).read) return notFound();
        tx.commit();
    }
    return serve(r, t, r.method != "HEAD");
}

// Makes no access check of its own; callers must settle that first, as getAuthenticated does
// through accessTo and getSigned through its token. The connection is returned before the file is
// opened, so disk reads do not hold up the pool.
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
    // An empty download parameter offers the last path segment as the file name, and a filled one
    // offers its value; without the parameter no Content-Disposition is sent.
    if (auto download = queryValue(r.query, "download"))
        out.headers.emplace_back("Content-Disposition",
                                 contentDispositionName(download->empty() ? t.segments.back() : *download));
    std::string ifNoneMatch = r.header("if-none-match");
    if (!ifNoneMatch.empty() && ifNoneMatch == etag) {
        out.status = 304;
        return out;
    }
    // A row without a readable file counts as not found; this can happen when remove deletes the
    // file after the row was read here.
    std::ifstream in(filePath(t.bucket, id), std::ios::binary);
    if (!in) return notFound();
    std::stringstream ss;
    // For an empty file this writes no characters and sets failbit on ss, but str() still returns
    // an empty string, so zero-byte objects are served.
    ss << in.rdbuf();
    // HEAD: the HTTP layer sends the length of the body and not the body.
    (void)withBody;
    out.body = ss.str();
    return out;
}

// Answers from the table without opening the stored file. version repeats the id, and
// last_modified and last_accessed_at repeat updated_at. A missing object and a missing read right
// get the same answer.
HttpResponse StorageService::info(const Target& t, const CallerInfo& caller) {
    auto lease = pool_.acquire();
    PGconn* conn = lease.get();
    db::Transaction tx(conn);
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
