#pragma once
// The storage API under /storage/v1 for the private bucket "item-images": upload (POST, PUT,
// raw or multipart), listing, copy, move, bulk remove, info, signed URLs (one or many), the
// signed GET and signed uploads. Bytes live on disk under
// <data>/storage/<bucket>/, metadata in corvane_storage.objects. An object's first path segment
// is the inventory it belongs to; membership and permissions decide who may read and write.
// The parts apart: storage_service.cpp (routes and what they share), objects.cpp (upload,
// download, info, remove), signing.cpp (signed URLs and uploads), listing.cpp (list, copy, move).
#include "http/gateway.h"
#include "http/types.h"

#include <libpq-fe.h>

#include <cstddef>
#include <cstdint>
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

struct Upload;  // an upload's bytes and headers, read and checked

class StorageService {
public:
    StorageService(Options options, db::Pool& pool);
    HttpResponse handle(const HttpRequest& request, const std::string& subpath, const CallerInfo& caller);

private:
    struct Target;
    HttpResponse upload(const HttpRequest& r, const Target& t, const CallerInfo& caller, bool upsert);
    // Stores bytes already read and checked; `uploadTokenId` marks a signed upload's token used.
    HttpResponse store(const Target& t, const Upload& up, const CallerInfo& caller, bool upsert,
                       const std::string& uploadTokenId = {}, std::int64_t uploadTokenExp = 0);
    HttpResponse list(const HttpRequest& r, const std::string& bucket, const CallerInfo& caller);
    HttpResponse copyOrMove(const HttpRequest& r, const CallerInfo& caller, bool move);
    HttpResponse signMany(const HttpRequest& r, const std::string& bucket, const CallerInfo& caller);
    HttpResponse createUploadUrl(const HttpRequest& r, const Target& t, const CallerInfo& caller);
    HttpResponse uploadSigned(const HttpRequest& r, const Target& t);
    HttpResponse info(const Target& t, const CallerInfo& caller);
    HttpResponse remove(const HttpRequest& r, const std::string& bucket, const CallerInfo& caller);
    HttpResponse sign(const HttpRequest& r, const Target& t, const CallerInfo& caller);
    HttpResponse getSigned(const HttpRequest& r, const Target& t);
    HttpResponse getAuthenticated(const HttpRequest& r, const Target& t, const CallerInfo& caller);
    HttpResponse serve(const HttpRequest& r, const Target& t, bool withBody);
    std::string filePath(const std::string& bucket, const std::string& id) const;
    // "/object/sign/<bucket>/<name>?token=…", relative to /storage/v1.
    std::string signedUrl(const std::string& bucket, const std::string& name, std::int64_t expiresIn) const;

    Options options_;
    db::Pool& pool_;
};

}  // namespace corvane::storage
