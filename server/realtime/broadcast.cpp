// Broadcast between the sockets joined to a topic: text and binary frames in, the same
// message out to every channel of that topic (and of its privacy).
#include "realtime/hub.h"

#include "core/json_limits.h"
#include "core/util.h"

namespace corvane::realtime {

using nlohmann::json;

// Parses the fixed header, cuts out the five texts, then takes one of two routes: a JSON payload
// is wrapped as a text-style message and handed to broadcast(), while raw bytes are re-framed here
// for fanOutBinary(). Frames with a bad header or lengths are dropped silently; once topic and
// refs are known, errors are answered with a reply.
void Connection::onBinary(const std::string& bytes) {
    // kind 3, then the lengths of join ref, ref, topic, event and metadata, the payload's
    // encoding (0 raw bytes, 1 JSON), those texts, and the payload.
    constexpr std::size_t kHeader = 7;
    if (bytes.size() < kHeader || static_cast<unsigned char>(bytes[0]) != 3) return;  // nothing to answer to
    std::size_t lengths[5];
    std::size_t offset = kHeader;
    for (int i = 0; i < 5; ++i) {
        // Through unsigned char because plain char may be signed: a length of 200 would otherwise
        // turn negative and wrap the offset.
        lengths[i] = static_cast<unsigned char>(bytes[std::size_t(1 + i)]);
        offset += lengths[i];
    }
    const int encoding = static_cast<unsigned char>(bytes[6]);
    // Must come before the substr calls, which throw when they start past the end. Lengths 1, 1,
    // 4, 3, 0 give offset 16: a 15-byte frame is dropped, a 16-byte one has an empty payload.
    if (offset > bytes.size()) return;
    std::string texts[5];
    std::size_t at = kHeader;
    for (int i = 0; i < 5; ++i) {
        texts[i] = bytes.substr(at, lengths[i]);
        at += lengths[i];
    }
    const std::string body = bytes.substr(offset);
    // An absent ref has length 0 and becomes JSON null, not an empty string.
    const json joinRef = texts[0].empty() ? json() : json(texts[0]);
    const json ref = texts[1].empty() ? json() : json(texts[1]);
    const std::string& topic = texts[2];
    const std::string& event = texts[3];
    if (!joinedOrSayUnmatched(topic, ref, joinRef)) return;
    if (bytes.size() > Hub::kMaxMessageBytes) {
        reply(topic, ref, joinRef, "error",
              {{"reason", "Payload too large: at most " + std::to_string(Hub::kMaxMessageBytes) + " bytes per message"}});
        return;
    }
    json meta;
    if (!texts[4].empty()) {
        meta = parseJsonBounded(texts[4]);
        // Metadata that is not an object is left out of the JSON message; the raw route forwards
        // its text as received.
        if (!meta.is_object()) meta = json();
    }
    if (encoding == 1) {
        // JSON: the same message a text frame carries.
        JsonProblem problem;
        json inner = parseJsonBounded(body, &problem);
        if (inner.is_discarded()) {
            reply(topic, ref, joinRef, "error", {{"reason", "broadcast payload is not valid JSON"}});
            return;
        }
        json message = {{"type", "broadcast"}, {"event", event}, {"payload", std::move(inner)}};
        if (!meta.is_null()) message["meta"] = meta;
        broadcast(topic, message, ref, joinRef);
        return;
    }
    if (encoding != 0) {
        reply(topic, ref, joinRef, "error", {{"reason", "unknown payload encoding"}});
        return;
    }
    const auto mode = broadcastMode(topic);
    if (!mode) return;
    const auto [isPrivate, self, ack] = *mode;
    // Out as kind 4: the lengths of topic, event and metadata, the encoding, the texts, the bytes.
    std::string out;
    out += char(4);
    // Each size fits its one byte because the text came from a one-byte length. Topic "room" and
    // event "msg" without metadata give the header 4, 4, 3, 0, 0.
    out += char(topic.size());
    out += char(event.size());
    out += char(texts[4].size());
    out += char(0);
    out += topic + event + texts[4] + body;
    hub_.fanOutBinary(topic, isPrivate, out, self ? nullptr : this);
    if (ack) reply(topic, ref, joinRef, "ok", json::object());
}

// Copies the channel's flags so that mutex_ is released before the fan-out, which locks each
// receiver's mutex_, including this connection's own when self is set. Empty when the channel has
// gone since the caller's check.
std::optional<Connection::BroadcastMode> Connection::broadcastMode(const std::string& topic) {
    std::lock_guard lock(mutex_);
    auto it = channels_.find(topic);
    if (it == channels_.end()) return std::nullopt;
    return BroadcastMode{it->second.isPrivate, it->second.broadcastSelf, it->second.broadcastAck};
}

void Connection::broadcast(const std::string& topic, const json& payload, const json& ref, const json& joinRef) {
    // A channel that has closed meanwhile ends the broadcast without a reply or an ack.
    const auto mode = broadcastMode(topic);
    if (!mode) return;
    const auto [isPrivate, self, ack] = *mode;
    // Passed on as sent: {"type":"broadcast","event":…,"payload":…}.
    hub_.fanOut(topic, isPrivate, "broadcast", payload.dump(-1, ' ', false, json::error_handler_t::replace),
                self ? nullptr : this, false);
    if (ack) reply(topic, ref, joinRef, "ok", json::object());
}

// Copies the connection list under the hub's lock, then locks one connection at a time; the shared
// pointers keep each alive meanwhile. The frame is built per receiver since it carries that
// channel's own join ref. A null `skip` leaves nobody out.
void Hub::fanOut(const std::string& topic, bool isPrivate, const std::string& event, const std::string& payloadText,
                 const Connection* skip, bool presenceEvent) {
    std::vector<std::shared_ptr<Connection>> conns;
    {
        std::lock_guard lock(mutex_);
        conns.assign(connections_.begin(), connections_.end());
    }
    for (auto& c : conns) {
        if (c.get() == skip) continue;
        std::lock_guard lock(c->mutex_);
        auto it = c->channels_.find(topic);
        if (it == c->channels_.end() || it->second.isPrivate != isPrivate || !c->outlet_) continue;
        if (presenceEvent && !it->second.presenceEnabled) continue;
        if (it->second.exp <= unixNow()) continue;  // about to close for its expired token
        c->outlet_->send(c->pushFrame(topic, event, payloadText, it->second.joinRef));
    }
}

void Hub::fanOutBinary(const std::string& topic, bool isPrivate, const std::string& frame, const Connection* skip) {
    std::vector<std::shared_ptr<Connection>> conns;
    {
        std::lock_guard lock(mutex_);
        conns.assign(connections_.begin(), connections_.end());
    }
    for (auto& c : conns) {
        // Raw bytes are not converted for connections without arrayFrames_; they get nothing.
        if (c.get() == skip || !c->arrayFrames_) continue;
        std::lock_guard lock(c->mutex_);
        auto it = c->channels_.find(topic);
        if (it == c->channels_.end() || it->second.isPrivate != isPrivate || !c->outlet_) continue;
        if (it->second.exp <= unixNow()) continue;
        // The frame holds no join ref, so the same bytes serve every receiver.
        c->outlet_->sendBinary(frame);
    }
}

}  // namespace corvane::realtime
