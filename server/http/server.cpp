/*
 * Runs the HTTP server: one thread drives the io_context with its accept loop and connection
 * coroutines, while a thread pool runs the blocking handlers. A session reads a request, copies it
 * into an HttpRequest, awaits the answer through onWorkers, writes it and loops while the
 * connection is kept alive. Sessions and workers use one Shared object in serve's stack frame, so
 * serve has to stop the loop and join the pool before it returns. A WebSocket upgrade leaves this
 * path early, when handOver gives the socket to the hook.
 */
#include <utility>  // before Asio: Boost 1.74 with g++ 12 needs it in C++20

#include "http/server.h"
#include "http/upgrade.h"

#include "core/text.h"
#include "core/util.h"

#include <boost/asio.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <cmath>
#include <csignal>
#include <iostream>
#include <mutex>

namespace corvane::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using asio::awaitable;
using asio::use_awaitable;
using tcp = asio::ip::tcp;

namespace {

// options is a copy of what serve was given, while workers points at the pool in the same stack
// frame.
struct Shared {
    ServerOptions options;
    Handler handler;
    asio::thread_pool* workers;
    std::mutex logMutex;
};

// The time is rounded to one decimal: 12.345 is scaled to 123.45, rounded to 123 and logged as
// 12.3.
void logAccess(Shared& s, const std::string& remote, const std::string& method, const std::string& path, int status,
               double ms) {
    if (!s.options.accessLog) return;
    // Path only: query strings may carry tokens (verify links, signed URLs).
    nlohmann::json line = {{"ts", unixNow()}, {"remote", remote}, {"method", method}, {"path", path},
                           {"status", status}, {"ms", std::round(ms * 10) / 10}};
    std::lock_guard lock(s.logMutex);
    // A path may hold bytes that are not UTF-8. dump throws on them by default; the replace
    // handler writes a substitute character.
    std::cerr << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

// A header name is a token; a value must not end its line early. Values are built from
// request text in places (redirects, file names), so this is the last guard against a
// client writing headers of its own into an answer.
bool safeHeaders(const HttpResponse& r) {
    // Names may hold letters, digits, '-' and '_', which is narrower than HTTP allows: a header
    // called "X.Trace" would turn the answer into a 500.
    for (auto& [k, v] : r.headers) {
        if (k.empty() || !safeHeaderText(v)) return false;
        for (char c : k)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
    }
    return true;
}

// Moves the body out of the response, so a caller has to read what it still needs first, as
// session does with the status.
bhttp::response<bhttp::string_body> toBeast(HttpResponse&& r, unsigned version, bool keepAlive, bool head) {
    if (!safeHeaders(r)) {
        std::cerr << "refused an answer whose headers would have split the response\n";
        r = HttpResponse::json(500, R"({"message":"Internal server error"})");
    }
    bhttp::response<bhttp::string_body> res{static_cast<bhttp::status>(r.status), version};
    res.set(bhttp::field::server, "corvane-server");
    bool hasContentType = false;
    for (auto& [k, v] : r.headers) {
        if (beast::iequals(k, "content-type")) hasContentType = true;
        // insert adds a field where set would replace it, so two Set-Cookie headers both reach the
        // client.
        res.insert(k, v);
    }
    if (!hasContentType && !r.body.empty()) res.set(bhttp::field::content_type, "application/json; charset=utf-8");
    res.keep_alive(keepAlive);
    // HEAD announces the length of the body the handler built but leaves the body out, so a
    // handler can treat HEAD like GET.
    if (head) {
        res.content_length(r.body.size());
    } else {
        res.body() = std::move(r.body);
        if (r.status != 204 && r.status != 304) res.prepare_payload();
    }
    return res;
}

HttpResponse plainError(int status, const std::string& message) {
    return HttpResponse::json(status, nlohmann::json{{"message", message}}.dump());
}

// Runs `fn` on the worker pool and completes on the awaiting coroutine's own executor.
// (A plain initiation instead of co_spawn with a lambda coroutine: that combination
// corrupts the heap with g++ 12 and Boost 1.74.)
HttpResponse runHandler(Shared* s, const std::shared_ptr<HttpRequest>& request) {
    // The exception text goes to the log and the client sees a general message. The handler runs
    // on a pool thread, where no coroutine could catch what escapes.
    try {
        return s->handler(std::move(*request));
    } catch (const std::exception& e) {
        std::cerr << "request failed: " << e.what() << "\n";
        return HttpResponse::json(500, R"({"message":"Internal server error"})");
    }
}

// The request travels as a shared_ptr because both the posted task and the session hold it. The
// pool and s are captured by reference and pointer and must outlive the task.
auto onWorkers(asio::thread_pool& pool, Shared* s, std::shared_ptr<HttpRequest> request) {
    return asio::async_initiate<decltype(use_awaitable), void(HttpResponse)>(
        [&pool, s](auto handler, std::shared_ptr<HttpRequest> request) {
            // Tracked work keeps the io_context from running out of work while the answer is still
            // being made on the pool.
            auto ex = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
            asio::post(pool, [handler = std::move(handler), s, request, ex]() mutable {
                HttpResponse result = runHandler(s, request);
                // The second post brings the result back to the connection's executor, so the
                // session touches its stream from the event loop and not from a pool thread.
                asio::post(ex, [handler = std::move(handler), result = std::move(result)]() mutable {
                    std::move(handler)(std::move(result));
                });
            });
        },
        use_awaitable, std::move(request));
}

// Gives a WebSocket upgrade request to the hook that wants its path. A plain function, not
// part of the coroutine: g++ 12 mis-moves objects out of coroutine frames.
bool handOver(Shared& s, beast::tcp_stream& stream, bhttp::request<bhttp::string_body>& req, const std::string& remote) {
    // When this function returns false, neither the stream nor the request has been changed, and
    // the session goes on with it as ordinary HTTP.
    if (!s.options.upgrade || !beast::iequals(req[bhttp::field::upgrade], "websocket")) return false;
    std::string target(req.target());
    std::string path = target.substr(0, target.find('?'));
    if (!s.options.upgrade->wants(path)) return false;
    logAccess(s, remote, "GET", path, 101, 0);
    // The socket alone: moving the stream would move its timer's pending wait along.
    s.options.upgrade->take(stream.release_socket(), std::move(req), remote);
    return true;
}

awaitable<void> session(tcp::socket socket, Shared& s) {
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    std::string remote;
    {
        boost::system::error_code ec;
        auto ep = stream.socket().remote_endpoint(ec);
        // If the peer is already gone the address stays empty, which the gateway's loopback check
        // treats as foreign.
        if (!ec) remote = ep.address().to_string();
    }
    const auto timeout = std::chrono::seconds(s.options.timeoutSeconds);
    for (;;) {
        bhttp::request_parser<bhttp::string_body> parser;
        parser.header_limit(64 * 1024);
        // The path is unknown until the header is read, so the parser starts with the largest
        // limit of all. With 1 MiB in general and 6 MB for uploads, a 2 MB post to another path
        // passes the header stage and is refused below with 413.
        std::size_t largest = s.options.bodyLimit;
        for (auto& entry : s.options.prefixBodyLimits) largest = std::max(largest, entry.second);
        parser.body_limit(largest);  // the header parser checks Content-Length against it
        boost::system::error_code ec;
        // One deadline covers header and body together, as it is not renewed between the two
        // reads. It also ends an idle kept-alive connection.
        stream.expires_after(timeout);
        co_await bhttp::async_read_header(stream, buffer, parser, asio::redirect_error(use_awaitable, ec));
        if (!ec) {
            std::string_view target(parser.get().target().data(), parser.get().target().size());
            // When several prefixes match, the last entry in the list decides.
            std::size_t limit = s.options.bodyLimit;
            for (auto& [prefix, prefixLimit] : s.options.prefixBodyLimits)
                if (startsWith(target, prefix)) limit = prefixLimit;
            // A chunked body has no Content-Length to compare, so the parser applies this limit
            // while it reads.
            parser.body_limit(limit);
            if (parser.content_length() && *parser.content_length() > limit)
                ec = bhttp::error::body_limit;
            else
                co_await bhttp::async_read(stream, buffer, parser, asio::redirect_error(use_awaitable, ec));
        }
        auto start = std::chrono::steady_clock::now();
        // The client left or stayed silent too long, so there is nobody to answer and nothing is
        // logged.
        if (ec == bhttp::error::end_of_stream || ec == asio::error::eof || ec == beast::error::timeout ||
            ec == asio::error::connection_reset || ec == asio::error::operation_aborted)
            break;
        if (ec) {
            // Oversized or malformed: answer once, then close (the stream position is unknown).
            bool tooLarge = ec == bhttp::error::body_limit || ec == bhttp::error::buffer_overflow ||
                            ec == bhttp::error::header_limit;
            HttpResponse err = tooLarge ? plainError(413, "Request Entity Too Large") : plainError(400, "Bad Request");
            // The request may not have been parsed, so version 11, meaning HTTP/1.1, is assumed;
            // keepAlive false tells the client that the connection closes.
            auto res = toBeast(std::move(err), 11, false, false);
            stream.expires_after(timeout);
            boost::system::error_code wec;
            co_await bhttp::async_write(stream, res, asio::redirect_error(use_awaitable, wec));
            logAccess(s, remote, "-", "-", tooLarge ? 413 : 400, 0);
            break;
        }
        auto req = parser.release();
        // The socket now belongs to the hook, so the session ends without the shutdown at the
        // bottom.
        if (handOver(s, stream, req, remote)) co_return;

        // On the heap: g++ 12 mis-moves SSO strings out of coroutine frames into captures.
        auto request = std::make_shared<HttpRequest>();
        HttpRequest& r = *request;
        r.method = std::string(req.method_string());
        std::string target(req.target());
        auto q = target.find('?');
        // "/a?x=1" gives path "/a" and query "x=1". Without '?' the position is npos and the whole
        // target is the path.
        r.path = target.substr(0, q);
        if (q != std::string::npos) r.query = target.substr(q + 1);
        for (auto& field : req) {
            std::string name = toLower(std::string(field.name_string()));
            auto [it, inserted] = r.headers.emplace(name, std::string(field.value()));
            // Two Prefer headers "a" and "b" become "a, b".
            if (!inserted) it->second += ", " + std::string(field.value());  // repeated headers, e.g. Prefer
        }
        r.body = std::move(req.body());
        r.remoteAddress = remote;
        const bool head = req.method() == bhttp::verb::head;
        const bool keepAlive = req.keep_alive();
        const unsigned version = req.version();
        // Copied for the log line, because runHandler moves the request into the handler and
        // leaves r without usable content.
        std::string method = r.method, path = r.path;

        HttpResponse response = co_await onWorkers(*s.workers, &s, request);

        int status = response.status;
        auto res = toBeast(std::move(response), version, keepAlive, head);
        // The handler may have used up the earlier deadline, so the write gets a fresh one.
        stream.expires_after(timeout);
        co_await bhttp::async_write(stream, res, asio::redirect_error(use_awaitable, ec));
        logAccess(s, remote, method, path, status,
                  std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (ec || !keepAlive) break;
    }
    boost::system::error_code ignored;
    // Closes the sending side, so the client sees the end of the stream after the last answer.
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

awaitable<void> listen(tcp::acceptor& acceptor, Shared& s) {
    for (;;) {
        boost::system::error_code ec;
        tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(use_awaitable, ec));
        // serve closes the acceptor at shutdown, which ends the pending accept with this code;
        // other errors concern a single attempt and the loop goes on.
        if (ec == asio::error::operation_aborted) co_return;
        if (ec) continue;
        asio::co_spawn(acceptor.get_executor(), session(std::move(socket), s), asio::detached);
    }
}

}  // namespace

// Blocks the calling thread until a signal arrives. The socket calls without an error code throw,
// so a port in use is reported before onReady has run.
void serve(const ServerOptions& options, Handler handler, std::function<void()> onReady) {
    asio::io_context ioc(1);
    asio::thread_pool workers(std::size_t(options.workers));
    Shared shared{options, std::move(handler), &workers, {}};

    tcp::endpoint endpoint(asio::ip::make_address(options.host), static_cast<unsigned short>(options.port));
    tcp::acceptor acceptor(ioc);
    acceptor.open(endpoint.protocol());
    acceptor.set_option(asio::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen(asio::socket_base::max_listen_connections);

    asio::signal_set signals(ioc, SIGINT, SIGTERM);
    // Stopping the context makes run return without waiting for open connections.
    signals.async_wait([&](const boost::system::error_code&, int) {
        boost::system::error_code ignored;
        acceptor.close(ignored);
        ioc.stop();
    });
    // Worker threads keep the signals blocked; the main thread takes them from here on.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // This has to follow the creation of the pool, whose threads inherit the signal mask, and the
    // signal_set, so that a signal already pending finds its handler and does not end the process.
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    asio::co_spawn(ioc, listen(acceptor, shared), asio::detached);
    // The port is listening by now, so a client connecting from here on waits in the backlog until
    // run accepts it.
    if (onReady) onReady();
    ioc.run();
    if (options.upgrade) options.upgrade->shutdown();
    // Handlers still running use shared, so they must finish before it is destroyed.
    workers.join();
}

}  // namespace corvane::http
