#pragma once
// The storage API under /storage/v1 for the private bucket "item-images": upload (POST, PUT,
// raw or multipart), bulk remove, signed URLs and the signed GET. Bytes live on disk under
// <data>/storage/<bucket>/, metadata in corvane_storage.objects. An object's first path segment
// is the inventory it belongs to; membership and permissions decide who may read and write.
#include "http/gateway.h"
#include "http/types.h"

#include <libpq-fe.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::db {
class Pool;
}

namespace corvane::storage {

struct Options {
    std::string dataDir;
    std::string jwtSecret;
    std::size_t maxObjectBytes = 5 * 1024 * 1024;
};

// Splits a percent-encoded object path into decoded segments. None when any segment is empty,
// "." or "..", or holds '/', '\', NUL or another control character after decoding, or when an
// escape is malformed: such names can never address an object.
std::optional<std::vector<std::string>> splitObjectPath(std::string_view encoded);

// Creates the metadata tables (storage_schema.sql); idempotent, safe with servers starting at once.
void applySchema(PGconn* conn, const std::string& file);

class StorageService {
public:
    StorageService(Options options, db::Pool& pool);
    HttpResponse handle(const HttpRequest& request, const std::string& subpath, const CallerInfo& caller);

private:
    struct Target;
    HttpResponse upload(const HttpRequest& r, const Target& t, const CallerInfo& caller, bool upsert);
    HttpResponse remove(const HttpRequest& r, const std::string& bucket, const CallerInfo& caller);
    HttpResponse sign(const HttpRequest& r, const Target& t, const CallerInfo& caller);
    HttpResponse getSigned(const HttpRequest& r, const Target& t);
    HttpResponse getAuthenticated(const HttpRequest& r, const Target& t, const CallerInfo& caller);
    HttpResponse serve(const HttpRequest& r, const Target& t, bool withBody);
    std::string filePath(const std::string& bucket, const std::string& id) const;

    Options options_;
    db::Pool& pool_;
};

}  // namespace corvane::storage
