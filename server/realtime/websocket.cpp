/*
 * Carries the realtime protocol over WebSocket for the hub. The hook checks an upgrade request's
 * key and protocol version, then either answers with a JSON refusal or hands the TCP socket to a
 * session. Once the handshake succeeds, the session opens a hub connection, passes it each message
 * it reads, and queues outgoing frames so that one write is in flight at a time. Calls from other
 * threads are posted to the socket's executor, where the queue and the closing flags are used. A
 * failed read is what ends an open session and tells the hub.
 */
#include <utility>  // before Asio: Boost 1.74 with g++ 12 needs it in C++20

#include "realtime/websocket.h"

#include "core/util.h"
#include "http/upgrade.h"
#include "realtime/hub.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <nlohmann/json.hpp>

#include <deque>
#include <iostream>

namespace corvane::realtime {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace websocket = boost::beast::websocket;

namespace {

const std::string kPath = "/realtime/v1/websocket";
// A socket that cannot take its frames this fast is dropped rather than buffered without end.
constexpr std::size_t kMaxQueuedBytes = 4 << 20;

// Must be owned by a shared_ptr, since each pending operation captures shared_from_this() to keep
// the session alive until its handler has run.
class WsSession : public Outlet, public std::enable_shared_from_this<WsSession> {
public:
    WsSession(asio::ip::tcp::socket socket, std::shared_ptr<Hub> hub) : ws_(std::move(socket)), hub_(std::move(hub)) {}

    void start(bhttp::request<bhttp::string_body> request, std::string apiKey, bool arrayFrames) {
        // Clients send a heartbeat every 25 s; a socket silent for longer than this is gone.
        websocket::stream_base::timeout t{std::chrono::seconds(30), std::chrono::seconds(75), false};
        // These options come before async_accept because the decorator changes the handshake
        // response itself.
        ws_.set_option(t);
        ws_.set_option(websocket::stream_base::decorator(
            [](websocket::response_type& res) { res.set(bhttp::field::server, "corvane-server"); }));
        // Room for a message over the broadcast limit to be read and refused with a reply, the
        // socket kept; only beyond this does the socket close.
        ws_.read_message_max(4 << 20);
        // Change frames are small and often come in bursts: without this, each one after the
        // first waits for the peer's delayed acknowledgement (tens of milliseconds).
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().set_option(asio::ip::tcp::no_delay(true), ignored);
        auto self = shared_from_this();
        // The request must outlive the asynchronous accept, so the handler shares ownership of it.
        auto req = std::make_shared<bhttp::request<bhttp::string_body>>(std::move(request));
        ws_.async_accept(*req, [self, req, apiKey = std::move(apiKey), arrayFrames](beast::error_code ec) {
            // No hub connection exists yet, so there is nothing to unregister; the session goes
            // away with this handler.
            if (ec) return;
            self->connection_ = self->hub_->open(self, arrayFrames, apiKey);
            self->read();
        });
    }

    // Outlet: may be called from any thread.
    void send(std::string frame) override {
        asio::post(ws_.get_executor(), [self = shared_from_this(), f = std::move(frame)]() mutable {
            self->enqueue(std::move(f), false);
        });
    }
    void sendBinary(std::string frame) override {
        asio::post(ws_.get_executor(), [self = shared_from_this(), f = std::move(frame)]() mutable {
            self->enqueue(std::move(f), true);
        });
    }
    void close() override {
        asio::post(ws_.get_executor(), [self = shared_from_this()] {
            self->closeRequested_ = true;
            // With a write in flight, its handler closes once the queue is empty: frames queued
            // before the call still go out, while enqueue() discards later ones.
            if (!self->writing_) self->closeNow();
        });
    }

    void reject(std::string reason) override {
        asio::post(ws_.get_executor(), [self = shared_from_this(), reason = std::move(reason)]() mutable {
            if (self->done_ || self->closeRequested_) return;
            self->closeRequested_ = true;
            // Unlike close(), this discards waiting frames, so the close frame follows at most the
            // one already being written.
            self->dropQueued();
            // A close reason may carry at most 123 bytes.
            if (reason.size() > 123) reason.resize(123);
            self->closeReason_ = websocket::close_reason(websocket::close_code::policy_error, reason);
            if (!self->writing_) self->closeNow();
        });
    }

private:
    void read() {
        ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) {
                // The only call of finish(): abort() and closeNow() rely on the pending read
                // failing to get here.
                self->finish();
                return;
            }
            std::string text = beast::buffers_to_string(self->buffer_.data());
            // Without this the next message would be appended to the bytes of this one.
            self->buffer_.consume(self->buffer_.size());
            if (self->connection_) {
                // got_text() describes the message just read, so it is asked before the next read
                // starts.
                if (self->ws_.got_text())
                    self->connection_->onText(text);
                else
                    self->connection_->onBinary(text);
            }
            self->read();
        });
    }

    void enqueue(std::string frame, bool binary) {
        if (done_ || closeRequested_) return;
        // The frame in flight counts too. The limit is 4,194,304 bytes: with 4,194,000 queued, a
        // frame of 300 still fits, but one of 400 drops the socket.
        if (queuedBytes_ + frame.size() > kMaxQueuedBytes) {
            std::cerr << "realtime: dropping a socket that does not keep up\n";
            abort();
            return;
        }
        queuedBytes_ += frame.size();
        queue_.push_back({std::move(frame), binary});
        if (!writing_) writeNext();
    }

    void writeNext() {
        writing_ = true;
        // Text or binary is a setting of the stream, not of the write, so it is set again for each
        // frame.
        ws_.text(!queue_.front().binary);
        // The frame in flight stays at the front until its write completes.
        ws_.async_write(asio::buffer(queue_.front().data), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            // The size is taken from the front entry, so the count must go down before the pop.
            self->queuedBytes_ -= self->queue_.front().data.size();
            self->queue_.pop_front();
            self->writing_ = false;
            if (ec || self->done_) {
                self->dropQueued();
                if (ec) self->abort();
                return;
            }
            if (!self->queue_.empty())
                self->writeNext();
            else if (self->closeRequested_)
                self->closeNow();
        });
    }

    void closeNow() {
        if (done_) return;
        // The handler has no work of its own; it only holds the session until the close handshake
        // ends.
        ws_.async_close(closeReason_, [self = shared_from_this()](beast::error_code) {});
    }

    // Cuts the connection; the pending read then fails and finishes the session.
    void abort() {
        dropQueued();
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }

    // Forgets the frames not yet started.
    void dropQueued() {
        // While writing, the front entry stays because async_write still reads its bytes: of three
        // entries the last two go. When idle, the queue is emptied.
        while (queue_.size() > (writing_ ? 1u : 0u)) {
            queuedBytes_ -= queue_.back().data.size();
            queue_.pop_back();
        }
    }

    void finish() {
        done_ = true;
        dropQueued();
        if (connection_) hub_->closed(connection_);
        // The connection holds its outlet, which is this session, so letting go of it here breaks
        // the ownership cycle.
        connection_.reset();
    }

    websocket::stream<beast::tcp_stream> ws_;
    std::shared_ptr<Hub> hub_;
    std::shared_ptr<Connection> connection_;
    beast::flat_buffer buffer_;
    struct Queued {
        std::string data;
        bool binary;
    };
    std::deque<Queued> queue_;
    // Sum of the data sizes in queue_; every push and pop must adjust it.
    std::size_t queuedBytes_ = 0;
    bool writing_ = false;
    bool closeRequested_ = false;
    bool done_ = false;
    websocket::close_reason closeReason_{websocket::close_code::normal};
};

// Answers a refused upgrade in the gateway's JSON shape and closes.
void refuse(asio::ip::tcp::socket socket, unsigned version, int status, const std::string& message,
            const std::string& hint) {
    // Keeps the stream and the response together on the heap until the write handler has run.
    struct State {
        beast::tcp_stream stream;
        bhttp::response<bhttp::string_body> res;
    };
    auto st = std::make_shared<State>(State{beast::tcp_stream(std::move(socket)), {static_cast<bhttp::status>(status), version}});
    st->res.set(bhttp::field::server, "corvane-server");
    st->res.set(bhttp::field::content_type, "application/json; charset=utf-8");
    st->res.keep_alive(false);
    st->res.body() = nlohmann::json{{"message", message}, {"hint", hint}}.dump();
    // Sets Content-Length from the body, so it must follow the body's assignment.
    st->res.prepare_payload();
    st->stream.expires_after(std::chrono::seconds(10));
    bhttp::async_write(st->stream, st->res, [st](beast::error_code, std::size_t) {
        beast::error_code ignored;
        st->stream.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    });
}

class Hook : public http::UpgradeHook {
public:
    explicit Hook(std::shared_ptr<Hub> hub) : hub_(std::move(hub)) {}

    // The match is exact: a trailing slash, for example, is not accepted.
    bool wants(const std::string& path) const override { return path == kPath; }

    void take(asio::ip::tcp::socket stream, bhttp::request<bhttp::string_body> request, const std::string&) override {
        std::string target(request.target());
        auto q = target.find('?');
        // For "/realtime/v1/websocket?apikey=k&vsn=2.0.0" this gives "apikey=k&vsn=2.0.0"; without
        // a question mark it is empty.
        std::string query = q == std::string::npos ? std::string() : target.substr(q + 1);
        std::string key = queryValue(query, "apikey").value_or("");
        // The header counts only when the query parameter is absent or empty.
        if (key.empty()) key = std::string(request["apikey"]);
        if (key.empty()) {
            refuse(std::move(stream), request.version(), 401, "No API key found in request",
                   "No `apikey` request header or url param was found.");
            return;
        }
        if (!hub_->apiKeyValid(key)) {
            refuse(std::move(stream), request.version(), 401, "Invalid API key",
                   "Double check your Supabase `anon` or `service_role` API key.");
            return;
        }
        std::string vsn = queryValue(query, "vsn").value_or("1.0.0");
        if (vsn != "1.0.0" && vsn != "2.0.0") {
            refuse(std::move(stream), request.version(), 400, "Unsupported protocol version", "Use vsn=1.0.0 or 2.0.0.");
            return;
        }
        auto session = std::make_shared<WsSession>(std::move(stream), hub_);
        // Version 2.0.0 selects array frames; a client that names no version is treated as 1.0.0.
        session->start(std::move(request), key, vsn == "2.0.0");
    }

    void shutdown() override {
        // The dispatcher stops first, so it is no longer sending when the connections are dropped.
        hub_->stop();
        hub_->dropAll();
    }

private:
    std::shared_ptr<Hub> hub_;
};

}  // namespace

std::shared_ptr<http::UpgradeHook> websocketHook(std::shared_ptr<Hub> hub) {
    return std::make_shared<Hook>(std::move(hub));
}

}  // namespace corvane::realtime
