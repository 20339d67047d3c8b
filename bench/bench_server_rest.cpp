// REST latency and throughput of corvane-server against the same SQL sent straight through
// libpq (the limit: same statements, same transaction, no HTTP). Starts its own stack.
//   bench_server_rest [seconds-per-run]
// Prints requests/s and latency percentiles per workload and client count, and the ratios.
#include "auth/jwt.h"
#include "core/util.h"

#include <arpa/inet.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_stack.h"

using nlohmann::json;
using bench::Stack;
using bench::startStack;
using bench::stopStack;
using Clock = std::chrono::steady_clock;

namespace {

// One keep-alive HTTP/1.1 connection.
class HttpConnection {
public:
    // Connects to the loopback address, with the port converted from host to network byte order.
    // The call blocks until the connection stands, so a built object is ready for post().
    explicit HttpConnection(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(uint16_t(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Turns off Nagle's algorithm. Otherwise a small segment could be held back until the peer
        // acknowledges earlier data, and that wait would show up as server latency.
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect");
    }
    ~HttpConnection() { ::close(fd_); }

    // Returns the status; the body goes to `body`.
    int post(const std::string& path, const std::string& headers, const std::string& payload, std::string& body) {
        // `headers` must be complete lines, each ending in CRLF, because Content-Length is
        // appended straight after it. The length is the payload's byte count.
        std::string req = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + headers +
                          "Content-Length: " + std::to_string(payload.size()) + "\r\n\r\n" + payload;
        // send() may take just part of the request, so the loop continues from the first unsent
        // byte. MSG_NOSIGNAL turns a closed peer into an error return, where a SIGPIPE would end
        // the whole bench.
        for (std::size_t sent = 0; sent < req.size();) {
            ssize_t n = ::send(fd_, req.data() + sent, req.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("send");
            sent += std::size_t(n);
        }
        // One recv() may deliver part of the headers, or the headers with some of the body.
        // Everything stays in buf_ and is cut up below.
        std::size_t headerEnd;
        while ((headerEnd = buf_.find("\r\n\r\n")) == std::string::npos) fill();
        std::string head = buf_.substr(0, headerEnd);
        // In "HTTP/1.1 200 OK" the version and its space take nine characters, so the three digits
        // start at index 9.
        int status = std::stoi(head.substr(9, 3));
        std::size_t length = 0;
        std::string lower = corvane::toLower(head);
        // The name with its colon is 15 characters long; stoul skips the space after it and stops
        // at the line end. Without this header the length stays 0 and the body comes back empty.
        if (auto p = lower.find("content-length:"); p != std::string::npos) length = std::stoul(lower.substr(p + 15));
        while (buf_.size() < headerEnd + 4 + length) fill();
        body = buf_.substr(headerEnd + 4, length);
        // Removes exactly this response, so the next post() on the connection starts at a response
        // boundary.
        buf_.erase(0, headerEnd + 4 + length);
        return status;
    }

private:
    // Blocks until at least one byte arrives. A closed connection gives 0 and throws, which also
    // ends the waiting loops in post().
    void fill() {
        char tmp[65536];
        ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
        if (n <= 0) throw std::runtime_error("connection closed");
        buf_.append(tmp, std::size_t(n));
    }
    int fd_;
    std::string buf_;
};

// The caller owns the returned connection and must end it with PQfinish.
PGconn* pg(const std::string& url) {
    PGconn* c = PQconnectdb(url.c_str());
    if (PQstatus(c) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(c));
    return c;
}

// Runs one statement with text parameters and returns the first column of the first row. No row
// and an SQL NULL both come back as an empty string.
std::string scalar(PGconn* c, const std::string& sql, const std::vector<std::string>& params = {}) {
    std::vector<const char*> p;
    // The array points into the strings of `params`, which stay alive for the duration of the
    // call.
    for (auto& s : params) p.push_back(s.c_str());
    PGresult* r = PQexecParams(c, sql.c_str(), int(p.size()), nullptr, p.data(), nullptr, nullptr, 0);
    auto st = PQresultStatus(r);
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) {
        // The message belongs to the result, so it is copied before PQclear frees it.
        std::string m = PQresultErrorMessage(r);
        PQclear(r);
        throw std::runtime_error(m);
    }
    std::string out = PQntuples(r) ? PQgetvalue(r, 0, 0) : "";
    PQclear(r);
    return out;
}

// `done` and `perSecond` include failed operations, so a high rate means little unless `errors` is
// low.
struct Result {
    double perSecond = 0;
    double p50 = 0, p95 = 0;  // milliseconds
    long errors = 0;
    long done = 0;
};

// Runs `op` from `clients` threads for `seconds`; each thread builds its own state with `make`.
template <typename Make>
Result run(int clients, double seconds, Make make) {
    // One list per thread, so recording a sample takes no lock. The outer vector is sized before
    // the first thread starts and doesn't change while they run.
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
    std::atomic<long> errors{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    // Started before the threads, so what `make` does, such as connecting, counts in the elapsed
    // time but not in the latencies.
    auto start = Clock::now();
    for (int i = 0; i < clients; ++i) {
        // `i` is captured by value because the loop changes it while threads start. The rest is by
        // reference, which holds because every thread is joined before this function returns.
        threads.emplace_back([&, i] {
            auto op = make(i);
            // Relaxed order is enough: the flag just ends the loop, and join() is what makes the
            // samples visible to the main thread.
            while (!stop.load(std::memory_order_relaxed)) {
                auto t0 = Clock::now();
                bool ok = false;
                try {
                    ok = op();
                } catch (const std::exception&) {
                    ok = false;
                }
                if (!ok) ++errors;
                latencies[std::size_t(i)].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    // Each thread finishes the operation it is in. The elapsed time is read after that, so the
    // late operations and the time they took are both counted.
    for (auto& t : threads) t.join();
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    Result r;
    r.done = long(all.size());
    r.errors = errors;
    r.perSecond = double(all.size()) / elapsed;
    if (!all.empty()) {
        // With 200 samples p50 is index 100 and p95 index 190 of the sorted list; with one sample
        // both are that sample.
        r.p50 = all[all.size() / 2];
        r.p95 = all[std::min(all.size() - 1, all.size() * 95 / 100)];
    }
    return r;
}

// The statements the REST engine runs for one RPC call, sent directly.
bool directCall(PGconn* c, const std::string& claims, const std::string& sql, const std::vector<std::string>& params) {
    // The transaction is needed because set_config with `true` lasts until its end. Without BEGIN
    // the role and claims would be gone before the next statement.
    PQclear(PQexec(c, "BEGIN"));
    std::vector<const char*> setParams = {claims.c_str()};
    PQclear(PQexecParams(c,
                         "SELECT set_config('role', 'authenticated', true), "
                         "set_config('request.jwt.claims', $1, true)",
                         1, nullptr, setParams.data(), nullptr, nullptr, 0));
    std::vector<const char*> p;
    for (auto& s : params) p.push_back(s.c_str());
    PGresult* r = PQexecParams(c, sql.c_str(), int(p.size()), nullptr, p.data(), nullptr, nullptr, 0);
    // If set_config failed, the transaction is aborted and this statement fails too, so its status
    // covers both.
    bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
    std::string value = ok && PQntuples(r) ? PQgetvalue(r, 0, 0) : "";
    PQclear(r);
    // Ends the transaction on both paths, so the connection can start the next call with BEGIN.
    PQclear(PQexec(c, ok ? "COMMIT" : "ROLLBACK"));
    return ok && !value.empty();
}

// The two ratios read in opposite directions. Server 800 and direct 1000 req/s give 0.80, while
// p50 of 5 ms against 4 ms gives 1.25. A zero divisor prints 0.00.
void print(const char* workload, int clients, const Result& server, const Result& direct) {
    std::printf("%-22s %3d clients | server %8.1f req/s p50 %7.2f ms p95 %7.2f ms err %ld | libpq %8.1f req/s p50 %7.2f ms "
                "p95 %7.2f ms err %ld | throughput ratio %.2f, p50 ratio %.2f\n",
                workload, clients, server.perSecond, server.p50, server.p95, server.errors, direct.perSecond, direct.p50,
                direct.p95, direct.errors, direct.perSecond > 0 ? server.perSecond / direct.perSecond : 0.0,
                direct.p50 > 0 ? server.p50 / direct.p50 : 0.0);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    Stack stack;
    try {
        stack = startStack();
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    // Failures below set this and fall through, so that stopStack() still runs.
    int rc = 0;
    try {
        // A user, an inventory and 5 000 items (written directly: this is set-up, not measured).
        HttpConnection setup(stack.port);
        std::string body;
        std::string apikey = "apikey: " + stack.anon + "\r\n";
        std::string email = corvane::randomToken(6) + "@bench.example";
        if (setup.post("/auth/v1/signup", apikey, json{{"email", email}, {"password", "Bench#2024x"}}.dump(), body) != 200)
            throw std::runtime_error("sign-up failed: " + body);
        json session = json::parse(body);
        // Needs a stack that doesn't ask for e-mail confirmation: with confirmations on, sign-up
        // answers with the user alone and no access token.
        std::string token = session["access_token"];
        std::string userId = session["user"]["id"];
        std::string auth = apikey + "Authorization: Bearer " + token + "\r\n";
        if (setup.post("/rest/v1/rpc/create_organization", auth, R"({"p_name":"Bench"})", body) != 200)
            throw std::runtime_error("create_organization failed: " + body);
        std::string org = json::parse(body)["id"];

        PGconn* admin = pg(stack.databaseUrl);
        // 5 000 rows of 100 pieces, so the stock sum starts at 500 000.
        scalar(admin,
               "INSERT INTO public.items (organization_id, name, sku, quantity, min_quantity) "
               "SELECT $1::uuid, 'Item ' || g, 'SKU-' || g, 100, 5 FROM generate_series(1, 5000) g",
               {org});
        std::vector<std::string> hot;  // items the adjustment runs touch
        {
            PGresult* r = PQexecParams(admin, "SELECT id FROM public.items WHERE organization_id = $1::uuid LIMIT 64", 1,
                                       nullptr, std::vector<const char*>{org.c_str()}.data(), nullptr, nullptr, 0);
            for (int i = 0; i < PQntuples(r); ++i) hot.emplace_back(PQgetvalue(r, i, 0));
            PQclear(r);
        }
        std::string claims = json{{"sub", userId}, {"role", "authenticated"}, {"aud", "authenticated"}}.dump();
        // Taken before the first adjustment run; the check at the end covers the HTTP and the
        // direct runs together.
        std::string before = scalar(admin, "SELECT sum(quantity) FROM public.items WHERE organization_id = $1::uuid", {org});
        long adjustmentsOk = 0;
        std::mutex countMutex;

        std::printf("corvane-server REST vs the same SQL through libpq, %.1f s per run, 5 000 items\n", seconds);
        for (int clients : {1, 8, 32}) {
            std::string listArgs = json{{"p_org_id", org}, {"p_limit", 5000}}.dump();
            // Each client gets its own connection, as post() keeps unlocked buffer state. The
            // shared pointer lets the returned lambda own it.
            auto server = run(clients, seconds, [&](int) {
                auto conn = std::make_shared<HttpConnection>(stack.port);
                return [conn, &auth, &listArgs] {
                    std::string b;
                    // The size test makes a 200 with an empty or very short list count as an
                    // error.
                    return conn->post("/rest/v1/rpc/list_catalog_items", auth, listArgs, b) == 200 && b.size() > 1000;
                };
            });
            auto direct = run(clients, seconds, [&](int) {
                auto c = std::shared_ptr<PGconn>(pg(stack.databaseUrl), PQfinish);
                return [c, &claims, &org] {
                    return directCall(c.get(), claims,
                                      "SELECT public.list_catalog_items($1::uuid, NULL, false, NULL, false, 0, 5000)",
                                      {org});
                };
            });
            print("list_catalog_items", clients, server, direct);
        }
        for (int clients : {1, 8, 32}) {
            auto server = run(clients, seconds, [&](int i) {
                auto conn = std::make_shared<HttpConnection>(stack.port);
                // The lambda isn't mutable, so its counter sits behind a pointer to be changeable.
                auto n = std::make_shared<long>(0);
                return [conn, n, i, &auth, &hot, &adjustmentsOk, &countMutex] {
                    // Client i starts at item 7 * i and moves on by one per call, wrapping at the
                    // list's size. With 64 items client 3 takes 21, 22, 23 and so on. Clients
                    // overlap, so updates of the same row do meet.
                    const std::string& item = hot[std::size_t(i * 7 + (*n)++) % hot.size()];
                    std::string b;
                    bool ok = conn->post("/rest/v1/rpc/adjust_item_quantity", auth,
                                         json{{"p_item_id", item}, {"p_delta", 1}}.dump(), b) == 200;
                    if (ok) {
                        std::lock_guard lock(countMutex);
                        ++adjustmentsOk;
                    }
                    return ok;
                };
            });
            auto direct = run(clients, seconds, [&](int i) {
                auto c = std::shared_ptr<PGconn>(pg(stack.databaseUrl), PQfinish);
                auto n = std::make_shared<long>(0);
                return [c, n, i, &claims, &hot, &adjustmentsOk, &countMutex] {
                    const std::string& item = hot[std::size_t(i * 7 + (*n)++) % hot.size()];
                    bool ok = directCall(c.get(), claims, "SELECT public.adjust_item_quantity($1::uuid, 1)", {item});
                    if (ok) {
                        std::lock_guard lock(countMutex);
                        ++adjustmentsOk;
                    }
                    return ok;
                };
            });
            print("adjust_item_quantity", clients, server, direct);
        }
        // Every successful adjustment must be in the stock: no lost update.
        std::string after = scalar(admin, "SELECT sum(quantity) FROM public.items WHERE organization_id = $1::uuid", {org});
        // For example, a sum going from 500 000 to 512 000 must match 12 000 counted adjustments.
        // A smaller gain means one update overwrote another.
        long gained = std::stol(after) - std::stol(before);
        std::printf("stock check: %ld successful +1 adjustments, stock grew by %ld -> %s\n", adjustmentsOk, gained,
                    gained == adjustmentsOk ? "no lost update" : "LOST UPDATES");
        if (gained != adjustmentsOk) rc = 1;
        PQfinish(admin);
    } catch (const std::exception& e) {
        std::cerr << "bench failed: " << e.what() << "\n";
        rc = 1;
    }
    stopStack();
    return rc;
}
