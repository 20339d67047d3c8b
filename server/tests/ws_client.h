/*
 * Opens a TCP connection, performs the WebSocket upgrade and then exchanges frames on the calling
 * thread. Outgoing text and binary go through one frame builder that masks the payload. Received
 * bytes collect in one buffer, from which whole frames are cut. Reading happens only while a
 * caller waits for a frame, so binary frames and the close details appear in the public fields
 * after such a wait, not in the background.
 */
#pragma once
// A minimal blocking WebSocket client for the realtime tests: what it sends and reads is
// exactly the wire.
#include "stack_client.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace stacktest {

// A minimal blocking WebSocket client: what it sends and reads is exactly the wire.
class WsClient {
public:
    // Connects and upgrades; `status` is the HTTP status of the handshake answer.
    explicit WsClient(const std::string& query) {
        const Env& e = env();
        addrinfo hints{}, *res = nullptr;
        hints.ai_socktype = SOCK_STREAM;
        if (getaddrinfo(e.host.c_str(), std::to_string(e.port).c_str(), &hints, &res) != 0)
            throw std::runtime_error("resolve");
        // The socket takes its family from the first resolved address, the one that connect() uses
        // next.
        fd_ = ::socket(res->ai_family, SOCK_STREAM, 0);
        if (::connect(fd_, res->ai_addr, res->ai_addrlen) != 0) throw std::runtime_error("connect");
        freeaddrinfo(res);
        std::string req = "GET /realtime/v1/websocket?" + query + " HTTP/1.1\r\nHost: " + e.host +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
        writeAll(req);
        // The answer may arrive in pieces. The 5000 ms apply to each wait, not to the whole
        // handshake.
        while (buf_.find("\r\n\r\n") == std::string::npos)
            if (!fill(5000)) break;
        auto end = buf_.find("\r\n\r\n");
        head_ = buf_.substr(0, end);
        // Bytes after the blank line are kept, because the server's first frames can arrive
        // together with the handshake answer.
        buf_.erase(0, end == std::string::npos ? buf_.size() : end + 4);
        // In "HTTP/1.1 101 ..." the code sits at positions 9 to 11. A refused upgrade does not
        // throw; the test reads `status`, which is 0 when no usable answer came.
        status = head_.size() > 12 ? std::stoi(head_.substr(9, 3)) : 0;
    }
    // Closes the TCP connection without sending a close frame first.
    ~WsClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    int status = 0;

    void send(const nlohmann::json& frame) { sendText(frame.dump()); }
    // 0x81 is the final-fragment bit plus opcode 1 (text); 0x82 below is the same with opcode 2
    // (binary).
    void sendText(const std::string& text) { sendFrame(0x81, text); }
    void sendBinary(const std::string& bytes) { sendFrame(0x82, bytes); }
    // Takes the raw first byte, so a test can also send other frames, for example 0x89 for a ping.
    void sendFrame(int firstByte, const std::string& text) {
        std::string f;
        f += char(firstByte);
        if (text.size() < 126) {
            // The high bit marks the payload as masked, and the lower seven bits hold the length:
            // 5 bytes give 0x85.
            f += char(0x80 | text.size());
        } else if (text.size() < 65536) {
            // 126 announces a 16-bit length, high byte first: 300 bytes give FE 01 2C.
            f += char(0x80 | 126);
            f += char((text.size() >> 8) & 0xff);
            f += char(text.size() & 0xff);
        } else {
            f += char(0x80 | 127);
            for (int i = 7; i >= 0; --i) f += char((std::uint64_t(text.size()) >> (8 * i)) & 0xff);
        }
        // Frames from a client must be masked. A fixed key is enough here and keeps the sent bytes
        // reproducible.
        const unsigned char mask[4] = {0x12, 0x34, 0x56, 0x78};
        f.append(reinterpret_cast<const char*>(mask), 4);
        for (std::size_t i = 0; i < text.size(); ++i) f += char(text[i] ^ mask[i % 4]);
        writeAll(f);
    }

    // The next text frame as JSON, or nullopt after `ms` or when the socket closed.
    std::optional<nlohmann::json> next(int ms = 3000) {
        // One deadline covers the whole call, so skipped frames do not extend the wait.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            // Frames already buffered are handled before any waiting, since one read can bring in
            // several.
            if (auto frame = parseFrame()) {
                if (frame->first == 0x1) return nlohmann::json::parse(frame->second);
                if (frame->first == 0x2) {
                    binaryFrames.push_back(frame->second);
                    continue;
                }
                if (frame->first == 0x8) {
                    closed = true;
                    // The close code is two bytes, high byte first: 03 E8 is 1000. The casts keep
                    // bytes above 0x7f from turning negative.
                    if (frame->second.size() >= 2)
                        closeCode = (std::uint8_t(frame->second[0]) << 8) | std::uint8_t(frame->second[1]);
                    closeReason = frame->second.size() > 2 ? frame->second.substr(2) : std::string();
                    return std::nullopt;
                }
                continue;  // ping/pong
            }
            int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
            // fill() fails on a timeout and on a lost connection alike; `closed` tells the caller
            // which it was.
            if (left <= 0 || !fill(left)) return std::nullopt;
        }
    }
    // The next frame with this event (skipping others), or nullopt.
    std::optional<nlohmann::json> nextEvent(const std::string& event, int ms = 3000) {
        // Skipped frames are discarded, so a later call cannot find them. Wait for events in the
        // order in which they arrive.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
            if (left <= 0) return std::nullopt;
            auto f = next(left);
            if (!f) return std::nullopt;
            if (f->is_object() && f->value("event", "") == event) return f;
        }
    }
    // Binary frames met while reading, in order.
    std::vector<std::string> binaryFrames;
    // Set by a close frame and also when the connection ends without one; in that case closeCode
    // stays 0.
    bool closed = false;
    int closeCode = 0;
    std::string closeReason;

private:
    void writeAll(const std::string& data) {
        std::size_t off = 0;
        while (off < data.size()) {
            // send() may accept just part of the data, hence the loop. MSG_NOSIGNAL makes a closed
            // peer an error return instead of a signal that would end the test process.
            ssize_t n = ::send(fd_, data.data() + off, data.size() - off, MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("send");
            off += std::size_t(n);
        }
    }
    bool fill(int ms) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return false;
        char tmp[65536];
        ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
        if (n <= 0) {
            closed = true;
            return false;
        }
        buf_.append(tmp, std::size_t(n));
        return true;
    }
    // Cuts one frame off the front of the buffer. Until the frame is complete it returns nullopt
    // and leaves the buffer untouched, so the next fill() can add the rest.
    std::optional<std::pair<int, std::string>> parseFrame() {
        if (buf_.size() < 2) return std::nullopt;
        int opcode = buf_[0] & 0x0f;
        std::size_t len = buf_[1] & 0x7f, pos = 2;
        if (len == 126) {
            if (buf_.size() < 4) return std::nullopt;
            // Without the casts a length byte above 0x7f would be sign-extended and spoil the sum.
            len = (std::size_t(uint8_t(buf_[2])) << 8) | uint8_t(buf_[3]);
            pos = 4;
        } else if (len == 127) {
            if (buf_.size() < 10) return std::nullopt;
            len = 0;
            for (int i = 0; i < 8; ++i) len = (len << 8) | uint8_t(buf_[2 + i]);
            pos = 10;
        }
        if (buf_.size() < pos + len) return std::nullopt;
        std::string payload = buf_.substr(pos, len);
        buf_.erase(0, pos + len);
        return std::make_pair(opcode, payload);
    }
    int fd_ = -1;
    std::string buf_, head_;
};

// Both values go into the query without escaping, so a test must pass them already URL-safe.
inline std::string socketQuery(const std::string& key = env().anonKey, const std::string& vsn = "1.0.0") {
    return "apikey=" + key + "&vsn=" + vsn;
}


}  // namespace stacktest
