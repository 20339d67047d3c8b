/*
 * Drives a running stack from the tests over three routes: plain HTTP on a socket, direct SQL
 * through libpq, and child processes. Everything starts from env(), which reads the stack's
 * address, keys and database URL once per process from a file named by an environment variable.
 * The HTTP helpers build on each other: request() calls requestTo(), which composes the text that
 * rawRequest() sends and parses. Setup helpers throw when a step fails, while HTTP errors are
 * returned as a Response for the test to judge.
 */
#include "stack_client.h"

#include <arpa/inet.h>
#include <libpq-fe.h>
#include <netdb.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

namespace stacktest {

const Env& env() {
    // The initializer of a static local runs once, even with several threads. If it throws, the
    // static stays unset and the next call tries again.
    static Env e = [] {
        const char* path = std::getenv("CORVANE_TEST_ENV");
        if (!path) throw std::runtime_error("CORVANE_TEST_ENV is not set (run through ctest)");
        std::ifstream in(path);
        if (!in) throw std::runtime_error(std::string("cannot read ") + path);
        Env out;
        for (std::string line; std::getline(in, line);) {
            // Splits at the first equals sign, so a value may itself contain more of them. Lines
            // without one are skipped.
            auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            std::string k = line.substr(0, eq), v = line.substr(eq + 1);
            if (k == "SUPABASE_URL") out.url = v;
            if (k == "SUPABASE_ANON_KEY") out.anonKey = v;
            if (k == "SUPABASE_SERVICE_ROLE_KEY") out.serviceKey = v;
            if (k == "DATABASE_URL") out.databaseUrl = v;
            if (k == "OUTBOX_DIR") out.outboxDir = v;
        }
        auto hostStart = out.url.find("://") + 3;
        auto colon = out.url.rfind(':');
        out.host = out.url.substr(hostStart, colon - hostStart);
        out.port = std::stoi(out.url.substr(colon + 1));
        // The data directory is taken to be the parent of the outbox, so /tmp/x/outbox gives
        // /tmp/x.
        out.dataDir = out.outboxDir.substr(0, out.outboxDir.rfind('/'));
        return out;
    }();
    return e;
}

// Parsing without exceptions turns an invalid or empty body into a discarded value, which callers
// can test with is_discarded().
nlohmann::json Response::json() const { return nlohmann::json::parse(body, nullptr, false); }

// Names are stored in lower case, so pass them that way. An absent header and one with an empty
// value both give an empty string.
std::string Response::header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

// Sends the bytes unchanged, which lets a test send malformed requests. Port 0 selects the stack's
// own port.
Response rawRequest(const std::string& bytes, int port) {
    const Env& e = env();
    if (port == 0) port = e.port;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    ::inet_pton(AF_INET, e.host == "localhost" ? "127.0.0.1" : e.host.c_str(), &addr.sin_addr);
    // Limits each receive to 30 seconds. On a timeout recv returns -1, the read loop ends, and
    // whatever has arrived is parsed.
    timeval tv{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot connect to " + e.url);
    }
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would end the test process. A send may also take part of the bytes, hence the
        // loop.
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // the server may close early (oversized body): read its answer
        sent += std::size_t(n);
    }
    ::shutdown(fd, SHUT_WR);
    std::string data;
    char buf[65536];
    // Reads until the server closes the connection, which is why requestTo() asks for Connection:
    // close.
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) data.append(buf, std::size_t(n));
    ::close(fd);

    Response r;
    auto headerEnd = data.find("\r\n\r\n");
    if (headerEnd == std::string::npos) return r;  // status 0: no answer
    std::string head = data.substr(0, headerEnd);
    r.body = data.substr(headerEnd + 4);
    auto lineEnd = head.find("\r\n");
    std::string statusLine = head.substr(0, lineEnd);
    // In "HTTP/1.1 201 Created" the first space is at 8, so the three characters from 9 give 201.
    r.status = std::stoi(statusLine.substr(statusLine.find(' ') + 1, 3));
    std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
        auto end = head.find("\r\n", pos);
        std::string line = head.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        auto colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            // The cast matters because tolower is undefined for negative char values.
            for (auto& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            // A header that occurs more than once keeps its last value.
            r.headers[name] = value;
        }
        if (end == std::string::npos) break;
        pos = end + 2;
    }
    // Cuts off bytes beyond the declared length; a body shorter than declared is left as it is.
    if (auto cl = r.headers.find("content-length"); cl != r.headers.end())
        r.body.resize(std::min(r.body.size(), std::size_t(std::stoul(cl->second))));
    return r;
}

Response request(const std::string& method, const std::string& target, const Headers& headers,
                 const std::string& body) {
    return requestTo(0, method, target, headers, body);
}

Response requestTo(int port, const std::string& method, const std::string& target, const Headers& headers,
                   const std::string& body) {
    const Env& e = env();
    std::string req = method + " " + target + " HTTP/1.1\r\nHost: " + e.host + ":" + std::to_string(port ? port : e.port) +
                      "\r\nConnection: close\r\n";
    bool hasType = false;
    for (auto& [k, v] : headers) {
        req += k + ": " + v + "\r\n";
        // A type given by the caller replaces the JSON default. The match is case-sensitive, so
        // write the name exactly like this.
        if (k == "Content-Type") hasType = true;
    }
    // POST, PUT and PATCH state a length even when the body is empty, so the server knows that
    // none follows.
    if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH") {
        if (!hasType) req += "Content-Type: application/json\r\n";
        req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    req += "\r\n" + body;
    return rawRequest(req, port);
}

Headers api(const std::string& bearer) {
    Headers h = {{"apikey", env().anonKey}};
    if (!bearer.empty()) h.emplace_back("Authorization", "Bearer " + bearer);
    return h;
}

// The counter separates addresses within one process; the random seed and process id separate test
// processes that share the stack.
std::string uniqueEmail(const std::string& prefix) {
    static std::atomic<int> counter{0};
    static const auto seed = std::random_device{}();
    return prefix + "-" + std::to_string(seed % 1000000) + "-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter++) + "@example.com";
}

std::string createOrg(const User& u, const std::string& name) {
    auto r = request("POST", "/rest/v1/rpc/create_organization", api(u.accessToken),
                     nlohmann::json{{"p_name", name}}.dump());
    if (r.status != 200)
        throw std::runtime_error("create_organization: " + std::to_string(r.status) + " " + r.body);
    nlohmann::json j = r.json();
    // Accepts the new row either as an object or as an array of one.
    return j.is_array() ? j[0]["id"].get<std::string>() : j["id"].get<std::string>();
}

// Relies on sign-up opening a session at once: an answer without an access token counts as a
// failure.
User newUser(const std::string& prefix) {
    User u;
    u.email = uniqueEmail(prefix);
    u.password = "Corvane#2024a";
    auto r = request("POST", "/auth/v1/signup", api(),
                     nlohmann::json{{"email", u.email}, {"password", u.password}}.dump());
    auto j = r.json();
    if (r.status != 200 || !j.contains("access_token"))
        throw std::runtime_error("sign-up failed: " + std::to_string(r.status) + " " + r.body);
    u.id = j["user"]["id"];
    u.accessToken = j["access_token"];
    u.refreshToken = j["refresh_token"];
    return u;
}

// Opens a connection per call, so no session state passes from one call to the next. Parameters go
// as text with their types left to the server, and NULL comes back as an empty string.
std::vector<std::vector<std::string>> sql(const std::string& query, const std::vector<std::string>& params) {
    PGconn* c = PQconnectdb(env().databaseUrl.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
        // The message is copied before PQfinish frees the memory behind it. A failed connection
        // has to be finished as well.
        std::string m = PQerrorMessage(c);
        PQfinish(c);
        throw std::runtime_error(m);
    }
    std::vector<const char*> p;
    for (auto& s : params) p.push_back(s.c_str());
    PGresult* r = PQexecParams(c, query.c_str(), int(p.size()), nullptr, p.data(), nullptr, nullptr, 0);
    if (PQresultStatus(r) != PGRES_TUPLES_OK && PQresultStatus(r) != PGRES_COMMAND_OK) {
        std::string m = PQresultErrorMessage(r);
        PQclear(r);
        PQfinish(c);
        throw std::runtime_error(m);
    }
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < PQntuples(r); ++i) {
        std::vector<std::string> row;
        for (int j = 0; j < PQnfields(r); ++j) row.push_back(PQgetvalue(r, i, j));
        rows.push_back(row);
    }
    PQclear(r);
    PQfinish(c);
    return rows;
}

// Returns without waiting for the child: its process id, or 0 if it could not be started. args
// must not be empty, and its first entry is used as a path, with no PATH search.
int spawnLogged(const std::vector<std::string>& args, const std::string& logPath) {
    // posix_spawn takes pointers to mutable characters, so argv points into this copy, which must
    // stay alive until the call returns.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Must follow the open above: it points standard error at whatever descriptor 1 is by then, so
    // both streams end up in the log.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    return int(pid);
}

}  // namespace stacktest
