// Listing one level of a folder, and copying or moving an object within its bucket.
#include "storage/storage_service.h"

#include "core/text.h"
#include "core/util.h"
#include "db/pool.h"
#include "storage/storage_internal.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace corvane::storage {

using nlohmann::json;

namespace {

// Answers folder listings and copies or moves objects, with object rows in PostgreSQL and bytes in
// files named by row id. Both handlers validate the JSON body and keys first, then take a pooled
// connection, open a transaction and check the caller's rights before reading object rows. Listing
// derives folders from the slashes in object names. A move changes the row alone, while a copy
// inserts a row and puts its file in place before committing.
constexpr std::int64_t kMaxListLimit = 1000;

}  // namespace

// Returns a JSON array, with folders as entries whose id is null. A malformed body gets an error,
// but a caller without rights gets 200 and an empty array, so the answer does not tell a forbidden
// folder from an empty one.
HttpResponse StorageService::list(const HttpRequest& r, const std::string& bucket, const CallerInfo& caller) {
    json body;
    if (auto err = parseObjectBody(r, body)) return *err;
    // A missing or null member takes the fallback; false means the member is there with another
    // type.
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
    // The text is later bound through c_str(), which would end it at an embedded NUL, so such
    // input is refused here.
    if (search.size() > 1024 || !validUtf8(search) || search.find('\0') != std::string::npos)
        return invalid("body/search must be text of at most 1024 bytes");
    std::int64_t limit = 100, offset = 0;
    if (body.contains("limit") && !body["limit"].is_null()) {
        if (!body["limit"].is_number_integer() || body["limit"].get<std::int64_t>() < 1)
            return invalid("body/limit must be an integer >= 1");
        // A larger limit is lowered, not refused: 5000 lists at most 1000 entries.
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
            // Sorting by last_accessed_at uses updated_at, the same value the entries report under
            // that name.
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
    // Other roles, anon included, stop here before a connection is taken from the pool.
    if (caller.role != "authenticated" && caller.role != "service_role") return HttpResponse::json(200, "[]");

    // The lease is declared before the transaction, so on each return the transaction is destroyed
    // first, while the connection is still leased.
    auto lease = pool_.acquire();
    PGconn* conn = lease.get();
    db::Transaction tx(conn);
    // Rights first: a folder of an inventory the caller does not belong to lists as empty, as
    // row-level security would leave it; at the top level only the caller's inventories show.
    std::string onlyFolders;  // a text[] literal, or empty for no restriction
    if (segments.empty()) {
        if (caller.role != "service_role") {
            std::string sub = callerSub(caller);
            if (!isUuid(sub)) return HttpResponse::json(200, "[]");
            // Without memberships, array_agg gives NULL and coalesce turns it into "{}". That text
            // is not empty, so it still restricts the listing, to no folder at all; an empty
            // string would lift the restriction.
            auto orgs = db::exec(conn,
                                 "SELECT coalesce(array_agg(organization_id::text), '{}')::text FROM public.memberships"
                                 " WHERE user_id = $1::uuid",
                                 {sub.c_str()});
            onlyFolders = orgs.text(0, 0);
        }
    } else if (!accessTo(conn, caller, segments).read) {
        return HttpResponse::json(200, "[]");
    }
    // The trailing slash keeps "a/b" from also matching "a/bc/x". At the top level the prefix is
    // empty and matches every name in the bucket.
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
    // With folder "a/", the object "a/x.txt" leaves the rest "x.txt" and is listed itself, while
    // "a/b/y.txt" leaves "b/y.txt" and yields the folder "b". A null $6 means no restriction;
    // otherwise only the named folders appear, and objects lying directly at the top level are
    // left out. Folders have null dates, which PostgreSQL sorts last in ascending order and first
    // in descending.
    auto rows = db::exec(conn, sql,
                         {bucket.c_str(), folder.c_str(), search.c_str(), limitText.c_str(), offsetText.c_str(),
                          onlyFolders.empty() ? nullptr : onlyFolders.c_str()});
    tx.commit();
    json out = json::array();
    for (int i = 0; i < rows.rows(); ++i) {
        // Only the folder half of the UNION selects a null id, so this tells the two kinds of
        // entry apart.
        if (rows.isNull(i, 1)) {
            out.push_back({{"name", rows.text(i, 0)}, {"id", nullptr}, {"updated_at", nullptr}, {"created_at", nullptr},
                           {"last_accessed_at", nullptr}, {"metadata", nullptr}});
            continue;
        }
        long long size = std::stoll(rows.text(i, 4));
        // Cells are read by position in the final SELECT: created_at is 2 and updated_at is 3, so
        // a change to its column order must be repeated here.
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

// Source and destination lie in one bucket. Both modes refuse an occupied destination instead of
// overwriting it.
HttpResponse StorageService::copyOrMove(const HttpRequest& r, const CallerInfo& caller, bool move) {
    json body;
    if (auto err = parseObjectBody(r, body)) return *err;
    for (const char* key : {"bucketId", "sourceKey", "destinationKey"})
        if (!body.contains(key) || !body[key].is_string())
            return invalid(std::string("body/") + key + " must be a string");
    std::string bucket = body["bucketId"];
    if (!kBuckets.count(bucket)) return bucketNotFound();
    // The destination bucket may be omitted or null; any value other than the source bucket is
    // refused.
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
    db::Transaction tx(conn);
    RightsCache rights(conn, caller);
    Access src = rights.of(*from), dst = rights.of(*to);
    // An object the caller may not read does not exist for them.
    if (!src.read) return notFound();
    // A copy needs read on the source and write on the destination; a move needs write on the
    // source too, since the object leaves that name.
    if ((move && !src.write) || !dst.write) return denied();
    // FOR UPDATE holds the source row until the transaction ends, so a concurrent rename or delete
    // of that row waits for it.
    auto row = db::exec(conn,
                        "SELECT id::text FROM corvane_storage.objects WHERE bucket_id = $1 AND name = $2 FOR UPDATE",
                        {bucket.c_str(), source.c_str()});
    if (row.rows() == 0) return notFound();
    std::string sourceId = row.text(0, 0);
    // Stays empty for service_role and is then bound as null: a move keeps the present owner
    // through coalesce, while a copy is stored without one.
    std::string owner = caller.role == "authenticated" ? callerSub(caller) : "";
    if (move) {
        // Files are named by id: a move renames the row only, so it is all or nothing.
        auto moved = db::exec(conn,
                              "UPDATE corvane_storage.objects SET name = $3, owner = coalesce($4::uuid, owner), updated_at = now()"
                              " WHERE id = $1::uuid AND NOT EXISTS (SELECT 1 FROM corvane_storage.objects"
                              " WHERE bucket_id = $2 AND name = $3) RETURNING id",
                              {sourceId.c_str(), bucket.c_str(), destination.c_str(), owner.empty() ? nullptr : owner.c_str()});
        // The source row is locked and known to exist, so no updated row means that the
        // destination name is taken.
        if (moved.rows() == 0) return duplicate();
        tx.commit();
        return HttpResponse::json(200, json{{"message", "Successfully moved"}}.dump());
    }
    // The row goes in first because its generated id names the new file. On a name conflict DO
    // NOTHING returns no row, which is reported as a duplicate before any file is written.
    auto copied = db::exec(conn,
                           "INSERT INTO corvane_storage.objects(bucket_id, name, owner, content_type, cache_control, size,"
                           " etag, user_metadata) SELECT bucket_id, $2, $3::uuid, content_type, cache_control, size, etag,"
                           " user_metadata FROM corvane_storage.objects WHERE id = $1::uuid"
                           " ON CONFLICT (bucket_id, name) DO NOTHING RETURNING id::text",
                           {sourceId.c_str(), destination.c_str(), owner.empty() ? nullptr : owner.c_str()});
    if (copied.rows() == 0) return duplicate();
    std::string id = copied.text(0, 0);
    std::ifstream in(filePath(bucket, sourceId), std::ios::binary);
    // Thrown before the commit, so the row just inserted is not kept.
    if (!in) throw std::runtime_error("object file missing for " + sourceId);
    std::stringstream bytes;
    // Reads the whole object into memory. For an empty file this sets the stream's fail bit, but
    // bytes.str() is still the empty string wanted.
    bytes << in.rdbuf();
    fs::path tmp = writeTemporary(options_.dataDir, bucket, bytes.str());
    TmpGuard guard{tmp};
    fs::path target = filePath(bucket, id);
    // The new id may map to a directory that does not exist yet, and rename does not create one.
    fs::create_directories(target.parent_path());
    fs::rename(tmp, target);
    // Committed only after the rename, so other transactions cannot see the new row before its
    // file is in place.
    tx.commit();
    return HttpResponse::json(200, json{{"Id", id}, {"Key", bucket + "/" + destination}}.dump());
}

}  // namespace corvane::storage
