#pragma once
// Test access to the running stack: its env file (CORVANE_TEST_ENV) and a minimal blocking
// HTTP/1.1 client over a plain socket, so tests see exactly what goes over the wire.
#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

namespace stacktest {

struct Env {
    std::string url, host, anonKey, serviceKey, databaseUrl, outboxDir, dataDir;
    int port = 0;
};
const Env& env();  // skips nothing: fails loudly when the fixture did not run

struct Response {
    int status = 0;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
    nlohmann::json json() const;
    std::string header(const std::string& name) const;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// Sends one request (Connection: close). `raw` sends the bytes as they are.
Response request(const std::string& method, const std::string& target, const Headers& headers = {},
                 const std::string& body = {});
Response rawRequest(const std::string& bytes, int port = 0);
// The same against another server on this machine (port 0 = the stack's).
Response requestTo(int port, const std::string& method, const std::string& target, const Headers& headers = {},
                   const std::string& body = {});

// Headers with the anon key, plus a bearer token when given.
Headers api(const std::string& bearer = {});

// A fresh user signed up through the API; returns the session JSON.
struct User {
    std::string email, password, id, accessToken, refreshToken;
};
User newUser(const std::string& prefix = "user");
// A new inventory made by `u` through the API; returns its id.
std::string createOrg(const User& u, const std::string& name);
std::string uniqueEmail(const std::string& prefix);

// Runs SQL as the database superuser (checks that nothing was written, reads the outbox rows).
std::vector<std::vector<std::string>> sql(const std::string& query, const std::vector<std::string>& params = {});

// Starts `args` (the program first) with its standard output and error written to
// `logPath`; the child's pid, or 0 when it could not be started.
int spawnLogged(const std::vector<std::string>& args, const std::string& logPath);

}  // namespace stacktest
