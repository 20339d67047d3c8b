#pragma once
// The PostgREST-compatible part of corvane-server: `/rest/v1/<table>` and `/rest/v1/rpc/<fn>`.
// Synchronous on purpose: the HTTP layer runs it on a worker thread that owns one pooled
// libpq connection for the duration of the request.
#include <libpq-fe.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace rest {

struct Request {
    std::string method;    // "GET", "HEAD", "POST", "PATCH", "PUT", "DELETE"
    std::string path;      // after "/rest/v1/", still percent-encoded, e.g. "items" or "rpc/adjust_item_quantity"
    std::string rawQuery;  // after "?", still percent-encoded, "" when none
    std::map<std::string, std::string> headers;  // lower-case names: prefer, accept, range, content-type, ...
    std::string body;
};

struct Response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // e.g. Content-Type, Content-Range
    std::string body;
};

// Who is calling, decided by the HTTP layer from a verified JWT (apikey or bearer).
struct Caller {
    std::string role;        // "anon", "authenticated" or "service_role"
    std::string claimsJson;  // the verified JWT payload, set as request.jwt.claims
};

class RestService {
public:
    RestService();
    ~RestService();
    RestService(const RestService&) = delete;
    RestService& operator=(const RestService&) = delete;

    // Reads tables, columns, foreign keys and functions of schema "public" from the catalogue.
    // Call after migrations; safe to call again (e.g. on NOTIFY pgrst reload).
    void loadSchema(PGconn* conn);

    // Runs one request in one transaction on `conn` (BEGIN ... COMMIT/ROLLBACK inside), with
    // SET LOCAL ROLE and request.jwt.claims from `caller`. Thread-safe after loadSchema.
    Response handle(PGconn* conn, const Request& request, const Caller& caller) const;

private:
    struct Impl;
    Impl* d;
};

}  // namespace rest
