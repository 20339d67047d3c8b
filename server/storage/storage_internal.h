#pragma once
// What the storage routes share: their answers, object names, the caller's rights, the request
// transaction and temporary files. Internal to storage/.
#include "db/pool.h"
#include "storage/storage_service.h"

#include <nlohmann/json.hpp>

#include <libpq-fe.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvane::storage {

namespace fs = std::filesystem;

struct Upload {
    std::string bytes;
    std::string contentType;
    std::string cacheControl;
    std::optional<nlohmann::json> metadata;
};

extern const std::set<std::string> kBuckets;

// Hosted storage answers every error but 500 with HTTP 400 and the real status as a string.
HttpResponse storageError(const std::string& statusCode, const std::string& code, const std::string& error,
                          const std::string& message);
HttpResponse notFound();
HttpResponse bucketNotFound();
HttpResponse denied();
HttpResponse invalid(const std::string& message);
HttpResponse duplicate();
HttpResponse invalidUploadToken(const std::string& message);

bool isUuid(const std::string& s);
std::string joinPath(const std::vector<std::string>& segments);
// The caller's `sub` claim; empty when it has none.
std::string callerSub(const CallerInfo& caller);

struct Access {
    bool read = false;
    bool write = false;
};

// The caller's rights on an inventory's folder, decided by the same membership functions the
// row-level policies use, with the caller's claims as request settings.
Access accessTo(PGconn* conn, const CallerInfo& caller, const std::vector<std::string>& segments);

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

// A new file of `bytes` in the bucket's temporary folder, synced to disk.
fs::path writeTemporary(const std::string& dataDir, const std::string& bucket, const std::string& bytes);

// Removes a temporary file unless it was renamed into place.
struct TmpGuard {
    fs::path p;
    ~TmpGuard() {
        std::error_code ec;
        fs::remove(p, ec);
    }
};

// The request body as a JSON object (an empty body is an empty object).
std::optional<HttpResponse> parseObjectBody(const HttpRequest& r, nlohmann::json& out);

// An object name as a JSON body gives it (decoded): its segments, or none when it is not a
// name an object may have. A leading '/' is refused too: names are relative to the bucket.
std::optional<std::vector<std::string>> nameSegments(const std::string& name);

// A timestamp column as the UTC text the answers carry.
std::string stamp(const std::string& column);

// The bytes, type, cache control and metadata of an upload (raw body or multipart), checked;
// an error answer when they cannot be stored.
std::optional<HttpResponse> readUpload(const HttpRequest& r, std::size_t maxBytes, Upload& up);

struct StorageService::Target {
    std::string bucket;
    std::vector<std::string> segments;  // the object name's segments, decoded
    std::string name() const { return joinPath(segments); }
};

}  // namespace corvane::storage
