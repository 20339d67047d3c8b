// Realtime fan-out: many subscribers of one inventory against a stream of messages, in two
// runs on the same sockets. Starts its own stack, loopback only.
//   bench_realtime_fanout [messages=200] [subscribers=50] [pace-ms=5]
// Subscribers are members of the inventory (10 users, several sockets each).
// 1. Changes: each message is a +1 stock adjustment made through REST (quantity n marks message
//    n); every socket is joined with its user's token to the items table filtered by the
//    inventory. Latency is from sending the REST request to the change frame arriving.
// 2. Broadcast: each message is a broadcast frame sent by one more socket to a topic all the
//    subscribers joined; latency is from sending the frame to its arrival at each subscriber.
// The baseline for both is the REST update round trip of run 1 (send to response, after the commit).
#include <arpa/inet.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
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


// The caller owns the returned descriptor and has to close it; it is closed here only when
// connecting fails.
int connectLoopback(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Turns on TCP_NODELAY. Without it the kernel may hold small writes back to merge them, and
    // that delay would show up in the measured latencies.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        throw std::runtime_error("connect");
    }
    return fd;
}

// send() may take just part of the data, so the loop goes on from the first unsent byte.
// MSG_NOSIGNAL makes a closed peer an error return, and so an exception, instead of a SIGPIPE that
// would end the process.
void writeAll(int fd, const std::string& data) {
    for (std::size_t sent = 0; sent < data.size();) {
        ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) throw std::runtime_error("send");
        sent += std::size_t(n);
    }
}

// Appends what is readable within `ms`; false on timeout or a closed socket.
bool fillFrom(int fd, std::string& buf, int ms) {
    pollfd p{fd, POLLIN, 0};
    // Waits at most `ms` and then does a single recv, so one call may bring just part of an
    // answer. Callers loop until their own condition holds.
    if (::poll(&p, 1, ms) <= 0) return false;
    char tmp[65536];
    ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
    if (n <= 0) return false;
    buf.append(tmp, std::size_t(n));
    return true;
}

// One keep-alive HTTP/1.1 connection.
class HttpConnection {
public:
    explicit HttpConnection(int port) : fd_(connectLoopback(port)) {}
    ~HttpConnection() { ::close(fd_); }

    // Returns the status; the body goes to `body`.
    int request(const std::string& method, const std::string& path, const std::string& headers,
                const std::string& payload, std::string& body) {
        // `headers` is pasted in front of Content-Length, so each header line in it must end with
        // its own CRLF. Head and payload leave in one write.
        writeAll(fd_, method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
                          headers + "Content-Length: " + std::to_string(payload.size()) + "\r\n\r\n" + payload);
        std::size_t headerEnd;
        // The 10 s limit applies to each wait for more bytes, not to the whole answer.
        while ((headerEnd = buf_.find("\r\n\r\n")) == std::string::npos)
            if (!fillFrom(fd_, buf_, 10000)) throw std::runtime_error("no HTTP answer");
        std::string head = buf_.substr(0, headerEnd);
        // The status line starts with "HTTP/1.1 ", nine characters, so the three digits of the
        // code sit at offset 9.
        int status = std::stoi(head.substr(9, 3));
        // Stays 0 when the answer has no Content-Length, which gives an empty body.
        std::size_t length = 0;
        // Header names are case-insensitive, so the search runs on a lower-cased copy. The 15
        // added to the match is the length of "content-length:".
        std::string lower = head;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (auto p = lower.find("content-length:"); p != std::string::npos) length = std::stoul(lower.substr(p + 15));
        // The 4 is the blank-line separator. With a head of 120 bytes and a length of 30 the
        // buffer must hold 154 bytes before the body is cut out.
        while (buf_.size() < headerEnd + 4 + length)
            if (!fillFrom(fd_, buf_, 10000)) throw std::runtime_error("short HTTP body");
        body = buf_.substr(headerEnd + 4, length);
        // Removes exactly this answer, so the next request on the connection finds its status line
        // at the start of the buffer.
        buf_.erase(0, headerEnd + 4 + length);
        return status;
    }

private:
    int fd_;
    std::string buf_;
};

// A WebSocket subscriber: blocking handshake and join, then read by the receiver thread.
class WsSubscriber {
public:
    WsSubscriber(int port, const std::string& apikey) : fd_(connectLoopback(port)) {
        writeAll(fd_, "GET /realtime/v1/websocket?apikey=" + apikey +
                          "&vsn=1.0.0 HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        std::size_t end;
        while ((end = buf_.find("\r\n\r\n")) == std::string::npos)
            if (!fillFrom(fd_, buf_, 5000)) throw std::runtime_error("no upgrade answer");
        if (buf_.compare(0, 12, "HTTP/1.1 101") != 0) throw std::runtime_error("upgrade refused: " + buf_.substr(0, end));
        // Drops just the HTTP answer. Bytes behind it may already be the first WebSocket frames
        // and must stay for nextText().
        buf_.erase(0, end + 4);
    }
    ~WsSubscriber() { ::close(fd_); }
    // Lent for polling; the subscriber keeps ownership and closes it.
    int fd() const { return fd_; }

    void sendText(const std::string& text) {
        // 0x81 is the final-fragment bit plus opcode 1, a complete text message in one frame. The
        // 0x80 in the next byte says that the payload is masked, which the protocol demands of
        // clients.
        std::string f(1, char(0x81));
        if (text.size() < 126) {
            f += char(0x80 | text.size());
        } else if (text.size() < 65536) {
            // Lengths from 126 to 65535 use the marker 126 followed by two bytes, high byte first:
            // 300 is sent as 0x01 0x2C.
            f += char(0x80 | 126);
            f += char((text.size() >> 8) & 0xff);
            f += char(text.size() & 0xff);
        } else {
            throw std::runtime_error("frame too large");
        }
        const char mask[4] = {0x1b, 0x2c, 0x3d, 0x4e};
        // The mask goes ahead of the payload so that the server can undo the XOR, and it is not
        // part of the length above.
        f.append(mask, 4);
        for (std::size_t i = 0; i < text.size(); ++i) f += char(text[i] ^ mask[i % 4]);
        writeAll(fd_, f);
    }

    // Joins the inventory's item changes and waits for the reply and the subscribed notice.
    void join(const std::string& org, const std::string& token) {
        // An array holding one binding: all event kinds on the items table, limited to rows whose
        // organization_id equals `org`.
        json bindings = json::array(
            {{{"event", "*"}, {"schema", "public"}, {"table", "items"}, {"filter", "organization_id=eq." + org}}});
        joinTopic("realtime:org-sync-" + org, token, bindings, "1");
    }

    // Joins `topic` and waits for the reply (and, with bindings, the subscribed notice).
    void joinTopic(const std::string& topic, const std::string& token, const json& bindings, const std::string& ref) {
        // With `self` false the server does not echo a broadcast to the socket that sent it, and
        // with `ack` false it does not confirm one.
        json payload = {{"config",
                         {{"broadcast", {{"ack", false}, {"self", false}}},
                          {"presence", {{"key", ""}, {"enabled", false}}},
                          {"postgres_changes", bindings},
                          {"private", false}}},
                        {"access_token", token}};
        sendText(json{{"topic", topic}, {"event", "phx_join"}, {"ref", ref}, {"join_ref", ref}, {"payload", payload}}.dump());
        // Without bindings there is no subscribed notice to wait for, so that half starts out as
        // done. With bindings the reply alone is not enough, because changes made before the
        // notice could be missed.
        bool replied = false, subscribed = bindings.empty();
        auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!(replied && subscribed)) {
            // Frames of other events that arrive during the join are taken from the buffer here
            // and dropped.
            auto text = nextText();
            if (!text) {
                if (Clock::now() > deadline) throw std::runtime_error("join timed out");
                // A short wait, so that the deadline is looked at again about five times a second
                // while the socket is quiet.
                fillFrom(fd_, buf_, 200);
                continue;
            }
            json f = json::parse(*text);
            if (f.value("event", "") == "phx_reply") {
                if (f["payload"].value("status", "") != "ok") throw std::runtime_error("join refused: " + *text);
                replied = true;
            } else if (f.value("event", "") == "system") {
                if (f["payload"].value("status", "") != "ok") throw std::runtime_error("subscription failed: " + *text);
                subscribed = true;
            }
        }
    }

    // Reads what is there (the socket polled readable); false when the peer closed.
    bool readSome() {
        // Would block on a quiet socket, so call it after poll has reported the descriptor. One
        // recv is enough: if more than 64 KiB are waiting, the next poll returns at once.
        char tmp[65536];
        ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
        if (n <= 0) return false;
        buf_.append(tmp, std::size_t(n));
        return true;
    }

    // The next complete text frame in the buffer, if any (control frames are dropped).
    std::optional<std::string> nextText() {
        for (;;) {
            // Nothing is erased until a whole frame is there, so a frame cut off at any point
            // stays buffered and is tried again after the next read.
            if (buf_.size() < 2) return std::nullopt;
            int opcode = buf_[0] & 0x0f;
            // The low seven bits are the length itself up to 125; 126 and 127 announce a longer
            // length field. Server frames are not masked, so the payload follows directly at
            // `pos`.
            std::size_t len = buf_[1] & 0x7f, pos = 2;
            if (len == 126) {
                if (buf_.size() < 4) return std::nullopt;
                // The casts matter where char is signed, since a byte such as 0xF4 would turn
                // negative. 0x01 0xF4 gives 256 + 244 = 500.
                len = (std::size_t(uint8_t(buf_[2])) << 8) | uint8_t(buf_[3]);
                pos = 4;
            } else if (len == 127) {
                if (buf_.size() < 10) return std::nullopt;
                // Drops the marker value 127 before the eight length bytes are shifted in, highest
                // first.
                len = 0;
                for (int i = 0; i < 8; ++i) len = (len << 8) | uint8_t(buf_[2 + std::size_t(i)]);
                pos = 10;
            }
            if (buf_.size() < pos + len) return std::nullopt;
            std::string payload = buf_.substr(pos, len);
            // Erased before the opcode is looked at, so a frame that is not text is gone too and
            // the loop moves on to the one behind it.
            buf_.erase(0, pos + len);
            if (opcode == 0x1) return payload;
        }
    }

private:
    int fd_;
    std::string buf_;
};

// `sorted` must be in ascending order. The index is n * p rounded down and capped at the last
// element: 200 samples at 0.50 give index 100, and p = 1 gives the largest. An empty list gives 0.
double percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    std::size_t i = std::min(sorted.size() - 1, std::size_t(double(sorted.size()) * p));
    return sorted[i];
}

struct Outcome {
    std::vector<double> latencies;  // sorted, ms
    long delivered = 0, expected = 0, duplicates = 0, stray = 0;
    // Duplicates and strays do not add to `delivered`, so comparing it with `expected` would not
    // reveal them; hence the three tests.
    bool lossless() const { return delivered == expected && duplicates == 0 && stray == 0; }
};

// Sends `count` messages `paceMs` apart with `send(i)` (false: not sent, not expected) while a
// receiver thread reads every subscriber; `indexOf(frame)` gives the message number 1..count a
// frame carries, 0 for frames of no interest, -1 for a frame that should not exist.
Outcome measure(std::vector<std::unique_ptr<WsSubscriber>>& subs, int count, int paceMs,
                const std::function<long(const json&)>& indexOf, const std::function<bool(int)>& send) {
    // received[s][i]: when subscriber s saw message i + 1; zero when not (yet).
    std::vector<std::vector<Clock::time_point>> received(subs.size(), std::vector<Clock::time_point>(static_cast<std::size_t>(count)));
    // Atomic because the receiver counts while the sending thread reads `delivered` to know when
    // to stop waiting. `received` needs no lock: the receiver alone writes it, and it is read
    // after the join.
    std::atomic<long> delivered{0}, duplicates{0}, stray{0};
    std::atomic<bool> stop{false};
    std::thread receiver([&] {
        std::vector<pollfd> fds;
        // fds[s] and subs[s] belong together by index, so entries are never removed from this
        // list.
        for (auto& s : subs) fds.push_back({s->fd(), POLLIN, 0});
        while (!stop.load()) {
            // The 50 ms timeout bounds how long a quiet receiver takes to notice `stop`.
            if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
            // One time for the whole round, taken before any parsing, so the JSON work for the
            // first subscribers is not charged to the later ones.
            auto now = Clock::now();
            for (std::size_t s = 0; s < fds.size(); ++s) {
                if (!(fds[s].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                if (!subs[s]->readSome()) {
                    // poll skips negative descriptors, so the entry can stay in place and the
                    // indexes still match.
                    fds[s].fd = -1;  // closed: its missing messages show as lost
                    continue;
                }
                // One read can bring several frames. All complete ones must be taken now, because
                // poll does not report bytes that have already moved into the subscriber's buffer.
                while (auto text = subs[s]->nextText()) {
                    // Parsed without exceptions: one escaping from this thread would end the whole
                    // process.
                    json f = json::parse(*text, nullptr, false);
                    if (f.is_discarded()) continue;
                    long n = indexOf(f);
                    if (n == 0) continue;
                    if (n < 1 || n > count) {
                        ++stray;
                        continue;
                    }
                    auto& slot = received[s][std::size_t(n - 1)];
                    // A default time_point marks a message not seen yet. The first arrival is
                    // kept; a later copy is counted but does not alter the latency.
                    if (slot != Clock::time_point{}) {
                        ++duplicates;
                        continue;
                    }
                    slot = now;
                    ++delivered;
                }
            }
        }
    });
    std::vector<Clock::time_point> sent(static_cast<std::size_t>(count));
    long sentCount = 0;
    for (int i = 0; i < count; ++i) {
        // Taken before the send, so in the REST run the latency includes the time the request
        // itself takes.
        sent[std::size_t(i)] = Clock::now();
        if (send(i)) ++sentCount;
        if (paceMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(paceMs));
    }
    Outcome out;
    // For 50 subscribers and 200 successful sends that is 10 000 deliveries.
    out.expected = long(subs.size()) * sentCount;
    auto deadline = Clock::now() + std::chrono::seconds(15);
    // Ends as soon as everything has arrived; the 15 s are spent in full only when something is
    // missing.
    while (delivered.load() < out.expected && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // late duplicates or strays
    stop = true;
    // The join has to come before the reads below, since the receiver writes `received` until it
    // ends.
    receiver.join();
    // Lost messages have no arrival time and add no latency, so they show in the delivered count
    // and not in the percentiles.
    for (auto& row : received)
        for (std::size_t i = 0; i < row.size(); ++i)
            if (row[i] != Clock::time_point{})
                out.latencies.push_back(std::chrono::duration<double, std::milli>(row[i] - sent[i]).count());
    std::sort(out.latencies.begin(), out.latencies.end());
    out.delivered = delivered.load();
    out.duplicates = duplicates.load();
    out.stray = stray.load();
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, which is raised to 1 here and for the
    // subscribers. The pace may be 0, which sends without a pause.
    const int updates = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const int subscribers = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
    const int paceMs = argc > 3 ? std::max(0, std::atoi(argv[3])) : 5;
    // Sockets are dealt out as s % users, so the default 50 subscribers make five sockets for each
    // of 10 users. Fewer than 10 subscribers get a user each.
    const int users = std::min(subscribers, 10);
    Stack stack;
    try {
        stack = startStack();
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    // From here on a failure sets this code instead of returning, so that stopStack() at the end
    // is still reached.
    int rc = 0;
    try {
        // Set-up (not measured): users, one inventory, the others added as members, one item.
        HttpConnection http(stack.port);
        std::string body;
        const std::string apikey = "apikey: " + stack.anon + "\r\n";
        std::mt19937_64 rng(std::random_device{}());
        std::vector<std::string> tokens, userIds;
        for (int u = 0; u < users; ++u) {
            std::string email = "fanout-" + std::to_string(rng() % 1000000000ULL) + "-" + std::to_string(u) + "@bench.example";
            if (http.request("POST", "/auth/v1/signup", apikey, json{{"email", email}, {"password", "Bench#2024x"}}.dump(),
                             body) != 200)
                throw std::runtime_error("sign-up failed: " + body);
            json session = json::parse(body);
            // tokens[u] and userIds[u] describe the same user; user 0 creates the inventory below
            // and makes the measured updates.
            tokens.push_back(session["access_token"]);
            userIds.push_back(session["user"]["id"]);
        }
        const std::string owner = apikey + "Authorization: Bearer " + tokens[0] + "\r\n";
        if (http.request("POST", "/rest/v1/rpc/create_organization", owner, R"({"p_name":"Fan-out"})", body) != 200)
            throw std::runtime_error("create_organization failed: " + body);
        const std::string org = json::parse(body)["id"];
        {
            PGconn* admin = PQconnectdb(stack.databaseUrl.c_str());
            if (PQstatus(admin) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(admin));
            // Starts at 1 because user 0 is the creator of the inventory; with a single user there
            // is nothing to insert.
            for (int u = 1; u < users; ++u) {
                const char* params[] = {org.c_str(), userIds[std::size_t(u)].c_str()};
                PGresult* r = PQexecParams(admin,
                                           "INSERT INTO public.memberships (organization_id, user_id, role) "
                                           "VALUES ($1::uuid, $2::uuid, 'staff')",
                                           2, nullptr, params, nullptr, nullptr, 0);
                bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
                // Copied before PQclear, which frees the result that the message belongs to.
                std::string err = PQresultErrorMessage(r);
                PQclear(r);
                if (!ok) throw std::runtime_error("membership: " + err);
            }
            PQfinish(admin);
        }
        // The quantity must start at 0: the first +1 then yields 1, the number of the first
        // message. The Prefer header makes the server return the inserted rows as an array, hence
        // the [0] below.
        if (http.request("POST", "/rest/v1/items", owner + "Prefer: return=representation\r\n",
                         json{{"organization_id", org}, {"name", "Fan-out item"}, {"quantity", 0}}.dump(), body) != 201)
            throw std::runtime_error("item insert failed: " + body);
        const std::string item = json::parse(body)[0]["id"];

        std::vector<std::unique_ptr<WsSubscriber>> subs;
        for (int s = 0; s < subscribers; ++s) {
            subs.push_back(std::make_unique<WsSubscriber>(stack.port, stack.anon));
            // Returns after the subscription is confirmed, so all sockets are listening before the
            // first message is sent.
            subs.back()->join(org, tokens[std::size_t(s % users)]);
        }

        // Run 1: changes made through REST.
        std::vector<double> roundTrips;
        long failed = 0;
        Outcome changes = measure(subs, updates, paceMs,
                                  [&](const json& f) -> long {
                                      if (f.value("event", "") != "postgres_changes") return 0;
                                      const json& rec = f["payload"]["data"]["record"];
                                      // The new quantity is the message number: after the third
                                      // adjustment it is 3, which measure() files in slot 2. A
                                      // record without a quantity gives -1 and counts as a stray.
                                      return rec.is_object() && rec.contains("quantity") ? rec["quantity"].get<long>() : -1;
                                  },
                                  [&](int) {
                                      auto start = Clock::now();
                                      // Waits for the answer, so updates run strictly one after
                                      // another and the quantity grows in sending order. The pace
                                      // is a pause on top of this round trip.
                                      int status = http.request("POST", "/rest/v1/rpc/adjust_item_quantity", owner,
                                                                json{{"p_item_id", item}, {"p_delta", 1}}.dump(), body);
                                      roundTrips.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                                      if (status != 200) ++failed;
                                      return status == 200;
                                  });
        // percentile() needs the order, and back() is printed as the maximum.
        std::sort(roundTrips.begin(), roundTrips.end());

        // Run 2: broadcast from one more socket to a topic every subscriber joined.
        const std::string topic = "realtime:bench-broadcast";
        // The same sockets already used ref "1" for the change topic, so this second join goes out
        // with "2".
        for (auto& sub : subs) sub->joinTopic(topic, tokens[0], json::array(), "2");
        // Not in `subs`, so it is neither read by the receiver nor counted in the expected
        // deliveries.
        WsSubscriber sender(stack.port, stack.anon);
        sender.joinTopic(topic, tokens[0], json::array(), "1");
        Outcome broadcasts = measure(subs, updates, paceMs,
                                     [&](const json& f) -> long {
                                         if (f.value("event", "") != "broadcast") return 0;
                                         // The outer payload is the channel message, the inner one
                                         // holds what the sender put in, here the number `n`.
                                         const json& inner = f["payload"]["payload"];
                                         return inner.is_object() && inner.contains("n") ? inner["n"].get<long>() : -1;
                                     },
                                     [&](int i) {
                                         // Sends i + 1 because message numbers start at 1; a 0
                                         // would be taken as a frame of no interest.
                                         sender.sendText(json{{"topic", topic},
                                                              {"event", "broadcast"},
                                                              {"ref", nullptr},
                                                              {"join_ref", "1"},
                                                              {"payload",
                                                               {{"type", "broadcast"}, {"event", "tick"}, {"payload", {{"n", i + 1}}}}}}
                                                             .dump());
                                         // Nothing confirms a broadcast, so true means that the
                                         // frame was written. A lost one shows as a delivery short
                                         // of the expected count.
                                         return true;
                                     });

        const double restP50 = percentile(roundTrips, 0.50);
        std::printf("realtime fan-out: %d messages %d ms apart, %d subscribers (%d users), loopback\n", updates, paceMs,
                    subscribers, users);
        std::printf("REST update round trip       p50 %7.2f ms p95 %7.2f ms p99 %7.2f ms max %7.2f ms (failed %ld)\n",
                    restP50, percentile(roundTrips, 0.95), percentile(roundTrips, 0.99), roundTrips.back(), failed);
        bool ok = failed == 0;
        // The pairs hold references, so the latency lists are not copied; both outcomes outlive
        // the loop.
        for (const auto& [label, o] : {std::pair<const char*, const Outcome&>{"change", changes}, {"broadcast", broadcasts}}) {
            std::printf("%-9s delivery latency   p50 %7.2f ms p95 %7.2f ms p99 %7.2f ms max %7.2f ms\n", label,
                        percentile(o.latencies, 0.50), percentile(o.latencies, 0.95), percentile(o.latencies, 0.99),
                        o.latencies.empty() ? 0.0 : o.latencies.back());
            std::printf("%-9s delivered %ld of %ld expected, duplicates %ld, strays %ld -> %s\n", label, o.delivered,
                        o.expected, o.duplicates, o.stray, o.lossless() ? "no loss" : "LOSS OR DUPLICATES");
            // Guards the ratios against a division by zero. The list is sorted, so a positive
            // median means that the higher percentiles are positive too.
            if (restP50 > 0)
                std::printf("%-9s ratio delivery/REST round trip: p50 %.2f, p95 %.2f, p99 %.2f\n", label,
                            percentile(o.latencies, 0.50) / restP50,
                            percentile(o.latencies, 0.95) / percentile(roundTrips, 0.95),
                            percentile(o.latencies, 0.99) / percentile(roundTrips, 0.99));
            // Either run losing, doubling or inventing a message makes the exit code 1, as does a
            // failed REST update. Latency has no influence on it.
            ok = ok && o.lossless();
        }
        if (!ok) rc = 1;
    } catch (const std::exception& e) {
        std::cerr << "bench failed: " << e.what() << "\n";
        rc = 1;
    }
    // Reached after success and after a caught failure alike. The sockets belong to the block
    // above, so they are closed before the stack stops.
    stopStack();
    return rc;
}
