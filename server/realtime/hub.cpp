#include "realtime/hub.h"

#include "auth/jwt.h"
#include "core/json_limits.h"
#include "core/util.h"
#include "db/pool.h"

#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <chrono>
#include <fstream>
#include <thread>
#include <iostream>
#include <sstream>

namespace corvane::realtime {

using nlohmann::json;

namespace {

const char* kNotifyChannel = "corvane_realtime";
// Notes checked together at most; a bulk change is sent in several batches.
const std::size_t kMaxBatch = 1000;

std::string toUpper(std::string s) {
    for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::optional<double> number(const std::string& s) {
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    double d = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size()) return std::nullopt;
    return d;
}

// The text form of a row value as a filter sees it; nullopt for SQL null.
std::optional<std::string> scalarText(const json& v) {
    if (v.is_null()) return std::nullopt;
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
    return v.dump();
}

// -1, 0, 1; numbers compare as numbers, everything else as text.
int compare(const std::string& a, const std::string& b) {
    auto na = number(a), nb = number(b);
    if (na && nb) return *na < *nb ? -1 : *na > *nb ? 1 : 0;
    return a < b ? -1 : a > b ? 1 : 0;
}

std::string unquote(std::string s) {
    s = trim(s);
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    return s;
}

std::string stringField(const json& o, const char* key) {
    if (!o.is_object()) return {};
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// `exp` of a token whose signature checked out but which has expired (for the message).
long long expOf(const std::string& token) {
    auto first = token.find('.');
    auto second = token.find('.', first + 1);
    if (first == std::string::npos || second == std::string::npos) return 0;
    auto decoded = base64UrlDecode(std::string_view(token).substr(first + 1, second - first - 1));
    if (!decoded) return 0;
    json p = parseJsonBounded(*decoded);
    return p.is_object() && p.contains("exp") && p["exp"].is_number() ? p["exp"].get<long long>() : 0;
}

const char* kFieldsRequired = "Fields `role` and `exp` are required in JWT";

struct TokenCheck {
    json claims;
    std::string error;  // empty when valid
};

TokenCheck checkToken(const std::string& token, const std::string& secret) {
    long long now = unixNow();
    auto v = jwt::verify(token, secret, now, true);
    if (v.failure == jwt::Failure::Expired)
        return {{}, "Token has expired " + std::to_string(std::max(0LL, now - expOf(token))) + " seconds ago"};
    if (v.failure == jwt::Failure::MissingExp) return {{}, kFieldsRequired};
    if (!v) return {{}, "Invalid JWT Token"};
    const json& p = v.payload;
    if (!p.contains("role") || !p["role"].is_string() || !p.contains("exp") || !p["exp"].is_number())
        return {{}, kFieldsRequired};
    std::string role = p["role"].get<std::string>();
    if (role != "anon" && role != "authenticated" && role != "service_role") return {{}, "Invalid JWT role"};
    return {p, {}};
}

std::string subscribeError(const json& params) {
    std::ostringstream s;
    s << "Unable to subscribe to changes with given parameters. Please check Realtime is enabled for the given "
         "connect parameters: [event: "
      << stringField(params, "event") << ", schema: " << stringField(params, "schema")
      << ", table: " << stringField(params, "table") << ", filters: [" << stringField(params, "filter") << "]]";
    return s.str();
}

bool isUuid(const std::string& s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (s[i] != '-') return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(s[i]))) {
            return false;
        }
    }
    return true;
}

// The inventory a topic of the application's naming belongs to: "org-" … "-" + its id (or
// "org-" + its id). None for any other name.
std::optional<std::string> inventoryOfTopic(const std::string& name) {
    if (!startsWith(name, "org-") || name.size() < 4 + 36) return std::nullopt;
    std::string id = name.substr(name.size() - 36);
    if (!isUuid(id)) return std::nullopt;
    if (name.size() > 4 + 36 && name[name.size() - 37] != '-') return std::nullopt;
    return toLower(id);
}

// The join ref a channel is stored under (as join() stores it).
std::string joinRefText(const json& joinRef, const json& ref) {
    return joinRef.is_string() ? joinRef.get<std::string>() : ref.is_string() ? ref.get<std::string>() : "";
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Filters and ids

bool Filter::matches(const json& value) const {
    auto text = scalarText(value);
    if (!text) return false;  // SQL: a comparison with null is never true
    if (op == "in")
        return std::any_of(values.begin(), values.end(), [&](const std::string& v) { return compare(*text, v) == 0; });
    int c = compare(*text, values.front());
    if (op == "eq") return c == 0;
    if (op == "neq") return c != 0;
    if (op == "lt") return c < 0;
    if (op == "lte") return c <= 0;
    if (op == "gt") return c > 0;
    if (op == "gte") return c >= 0;
    return false;
}

std::optional<Filter> parseFilter(const std::string& text) {
    auto eq = text.find('=');
    if (eq == std::string::npos || eq == 0) return std::nullopt;
    Filter f;
    f.column = text.substr(0, eq);
    for (char c : f.column)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return std::nullopt;
    std::string rest = text.substr(eq + 1);
    auto dot = rest.find('.');
    if (dot == std::string::npos) return std::nullopt;
    f.op = rest.substr(0, dot);
    std::string value = rest.substr(dot + 1);
    static const std::set<std::string> ops = {"eq", "neq", "lt", "lte", "gt", "gte", "in"};
    if (!ops.count(f.op)) return std::nullopt;
    if (f.op == "in") {
        if (value.size() < 2 || value.front() != '(' || value.back() != ')') return std::nullopt;
        std::string inner = value.substr(1, value.size() - 2);
        std::size_t start = 0;
        for (;;) {
            auto comma = inner.find(',', start);
            std::string item = unquote(inner.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (!item.empty()) f.values.push_back(item);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        if (f.values.empty()) return std::nullopt;
    } else {
        f.values.push_back(value);
    }
    return f;
}

std::int64_t bindingId(const std::string& event, const std::string& schema, const std::string& table,
                       const std::string& filter) {
    // FNV-1a, kept within 27 bits so every client's number type holds it exactly.
    std::uint32_t h = 2166136261u;
    for (const std::string* part : {&event, &schema, &table, &filter}) {
        for (unsigned char c : *part) h = (h ^ c) * 16777619u;
        h = (h ^ 0x1f) * 16777619u;
    }
    return std::int64_t(h & 0x7ffffff);
}

// ---------------------------------------------------------------------------------------------
// Connection

Connection::Connection(Hub& hub, std::shared_ptr<Outlet> outlet, bool arrayFrames, std::string apiKey)
    : hub_(hub), outlet_(std::move(outlet)), arrayFrames_(arrayFrames), apiKey_(std::move(apiKey)) {}

std::string Connection::frame(const std::string& topic, const std::string& event, const json& payload,
                              const json& ref, const json& joinRef) const {
    json f;
    if (arrayFrames_)
        f = json::array({joinRef, ref, topic, event, payload});
    else
        f = json{{"topic", topic}, {"event", event}, {"payload", payload}, {"ref", ref}};
    return f.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string Connection::pushFrame(const std::string& topic, const std::string& event, const std::string& payloadText,
                                  const json& joinRef) const {
    auto text = [](const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); };
    // Member order as frame() gives it (nlohmann orders object keys).
    if (arrayFrames_) return "[" + text(joinRef) + ",null," + text(topic) + "," + text(event) + "," + payloadText + "]";
    return "{\"event\":" + text(event) + ",\"payload\":" + payloadText + ",\"ref\":null,\"topic\":" + text(topic) + "}";
}

void Connection::reply(const std::string& topic, const json& ref, const json& joinRef, const std::string& status,
                       const json& response) {
    outlet_->send(frame(topic, "phx_reply", {{"status", status}, {"response", response}}, ref, joinRef));
}

void Connection::onText(const std::string& text) {
    JsonProblem problem;
    json msg = parseJsonBounded(text, &problem);
    if (problem == JsonProblem::TooDeep) {
        // Nothing in it can be answered safely (not even its ref): say why and hang up.
        outlet_->reject("frame nests arrays and objects too deeply");
        return;
    }
    std::string topic, event;
    json payload, ref, joinRef;
    if (arrayFrames_ && msg.is_array() && msg.size() == 5 && msg[2].is_string() && msg[3].is_string()) {
        joinRef = msg[0];
        ref = msg[1];
        topic = msg[2].get<std::string>();
        event = msg[3].get<std::string>();
        payload = msg[4];
    } else if (!arrayFrames_ && msg.is_object() && msg.contains("topic") && msg["topic"].is_string() &&
               msg.contains("event") && msg["event"].is_string()) {
        topic = msg["topic"].get<std::string>();
        event = msg["event"].get<std::string>();
        payload = msg.value("payload", json::object());
        ref = msg.value("ref", json());
        joinRef = msg.value("join_ref", json());
    } else {
        return;  // not a Phoenix frame: nothing to answer to
    }
    if (!payload.is_object()) payload = json::object();
    handle(topic, event, payload, ref, joinRef, text.size());
}

void Connection::onBinary(const std::string& bytes) {
    // kind 3, then the lengths of join ref, ref, topic, event and metadata, the payload's
    // encoding (0 raw bytes, 1 JSON), those texts, and the payload.
    constexpr std::size_t kHeader = 7;
    if (bytes.size() < kHeader || static_cast<unsigned char>(bytes[0]) != 3) return;  // nothing to answer to
    std::size_t lengths[5];
    std::size_t offset = kHeader;
    for (int i = 0; i < 5; ++i) {
        lengths[i] = static_cast<unsigned char>(bytes[std::size_t(1 + i)]);
        offset += lengths[i];
    }
    const int encoding = static_cast<unsigned char>(bytes[6]);
    if (offset > bytes.size()) return;
    std::string texts[5];
    std::size_t at = kHeader;
    for (int i = 0; i < 5; ++i) {
        texts[i] = bytes.substr(at, lengths[i]);
        at += lengths[i];
    }
    const std::string body = bytes.substr(offset);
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
    out += char(topic.size());
    out += char(event.size());
    out += char(texts[4].size());
    out += char(0);
    out += topic + event + texts[4] + body;
    hub_.fanOutBinary(topic, isPrivate, out, self ? nullptr : this);
    if (ack) reply(topic, ref, joinRef, "ok", json::object());
}

bool Connection::joinedOrSayUnmatched(const std::string& topic, const json& ref, const json& joinRef) {
    {
        std::lock_guard lock(mutex_);
        if (channels_.count(topic)) return true;
    }
    reply(topic, ref, joinRef, "error", {{"reason", "unmatched topic"}});
    return false;
}

void Connection::handle(const std::string& topic, const std::string& event, const json& payload, const json& ref,
                        const json& joinRef, std::size_t frameBytes) {
    if (topic == "phoenix") {
        if (event == "heartbeat") reply(topic, ref, json(), "ok", json::object());
        return;
    }
    if (event == "phx_join") {
        join(topic, payload, ref, joinRef);
        return;
    }
    std::unique_lock lock(mutex_);
    auto it = channels_.find(topic);
    if (it == channels_.end()) {
        lock.unlock();
        reply(topic, ref, joinRef, "error", {{"reason", "unmatched topic"}});
        return;
    }
    if (event == "phx_leave") {
        json channelJoinRef = it->second.joinRef;
        auto left = takePresence(it->second);
        channels_.erase(it);
        lock.unlock();
        reply(topic, ref, joinRef, "ok", json::object());
        outlet_->send(frame(topic, "phx_close", json::object(), channelJoinRef, channelJoinRef));
        if (left) hub_.announceLeaves({*left});
        return;
    }
    lock.unlock();
    if (event == "access_token") {
        refreshToken(topic, payload);
        return;
    }
    if (event != "broadcast" && event != "presence") return;
    if (frameBytes > Hub::kMaxMessageBytes) {
        // Refused, and nothing else: the socket and its channels stay.
        reply(topic, ref, joinRef, "error",
              {{"reason", "Payload too large: at most " + std::to_string(Hub::kMaxMessageBytes) + " bytes per message"}});
        return;
    }
    if (event == "broadcast")
        broadcast(topic, payload, ref, joinRef);
    else
        presence(topic, payload, ref, joinRef);
}

std::optional<Connection::BroadcastMode> Connection::broadcastMode(const std::string& topic) {
    std::lock_guard lock(mutex_);
    auto it = channels_.find(topic);
    if (it == channels_.end()) return std::nullopt;
    return BroadcastMode{it->second.isPrivate, it->second.broadcastSelf, it->second.broadcastAck};
}

void Connection::broadcast(const std::string& topic, const json& payload, const json& ref, const json& joinRef) {
    const auto mode = broadcastMode(topic);
    if (!mode) return;
    const auto [isPrivate, self, ack] = *mode;
    // Passed on as sent: {"type":"broadcast","event":…,"payload":…}.
    hub_.fanOut(topic, isPrivate, "broadcast", payload.dump(-1, ' ', false, json::error_handler_t::replace),
                self ? nullptr : this, false);
    if (ack) reply(topic, ref, joinRef, "ok", json::object());
}

void Connection::presence(const std::string& topic, const json& payload, const json& ref, const json& joinRef) {
    const std::string what = stringField(payload, "event");
    if (what != "track" && what != "untrack") {
        reply(topic, ref, joinRef, "error", {{"reason", "presence event must be track or untrack"}});
        return;
    }
    json meta = payload.value("payload", json::object());
    if (!meta.is_object()) {
        reply(topic, ref, joinRef, "error", {{"reason", "presence payload must be an object"}});
        return;
    }
    std::lock_guard presenceLock(hub_.presenceMutex_);
    std::string key;
    bool isPrivate = false;
    std::optional<Leave> left;
    json joined;
    {
        std::lock_guard lock(mutex_);
        auto it = channels_.find(topic);
        if (it == channels_.end()) return;
        Channel& ch = it->second;
        key = ch.presenceKey;
        isPrivate = ch.isPrivate;
        std::optional<json> previous = ch.presenceMeta;
        left = takePresence(ch);
        if (what == "track") {
            meta["phx_ref"] = randomToken(12);
            if (previous) meta["phx_ref_prev"] = (*previous)["phx_ref"];
            ch.presenceMeta = meta;
            ch.presenceEnabled = true;
            joined = meta;
        }
    }
    reply(topic, ref, joinRef, "ok", json::object());
    json joins = json::object(), leaves = json::object();
    if (!joined.is_null()) joins[key] = {{"metas", json::array({joined})}};
    if (left) leaves[key] = {{"metas", json::array({left->meta})}};
    if (!joins.empty() || !leaves.empty()) hub_.announce(topic, isPrivate, joins, leaves);
}

std::optional<Connection::Leave> Connection::takePresence(Channel& channel) {
    if (!channel.presenceMeta) return std::nullopt;
    Leave left{channel.topic, channel.isPrivate, channel.presenceKey, *channel.presenceMeta};
    channel.presenceMeta.reset();
    return left;
}

void Connection::join(const std::string& topic, const json& payload, const json& ref, const json& joinRef) {
    const std::string prefix = "realtime:";
    if (!startsWith(topic, prefix) || topic.size() == prefix.size()) {
        reply(topic, ref, joinRef, "error", {{"reason", "Topic name must start with \"realtime:\" and name a channel"}});
        return;
    }
    const std::string name = topic.substr(prefix.size());
    std::string token = stringField(payload, "access_token");
    if (token.empty()) token = apiKey_;
    TokenCheck check = checkToken(token, hub_.secrets_.jwtSecret);
    if (!check.error.empty()) {
        reply(topic, ref, joinRef, "error", {{"reason", check.error}});
        return;
    }

    json config = payload.value("config", json::object());
    if (!config.is_object()) config = json::object();
    const std::string role = check.claims["role"].get<std::string>();
    const bool isPrivate = config.value("private", json(false)) == json(true);
    // Topics are for signed-in users; a private channel of an inventory for its members only,
    // and a private channel of any other name for nobody (there is no rule that would admit one).
    const std::string refusal = "Unauthorized: You do not have permissions to read from this Channel topic: " + name;
    if (role == "anon") {
        reply(topic, ref, joinRef, "error", {{"reason", refusal}});
        return;
    }
    if (isPrivate && role != "service_role") {
        auto org = inventoryOfTopic(name);
        if (!org || !hub_.isMember(*org, stringField(check.claims, "sub"))) {
            reply(topic, ref, joinRef, "error", {{"reason", refusal}});
            return;
        }
    }
    {
        std::lock_guard lock(mutex_);
        if (channels_.size() >= Hub::kMaxChannelsPerSocket && !channels_.count(topic)) {
            reply(topic, ref, joinRef, "error",
                  {{"reason", "Too many channels: at most " + std::to_string(Hub::kMaxChannelsPerSocket) + " per socket"}});
            return;
        }
    }

    Channel ch;
    ch.topic = topic;
    ch.joinRef = joinRef.is_string() ? joinRef.get<std::string>() : ref.is_string() ? ref.get<std::string>() : "";
    ch.claims = check.claims;
    ch.claimsText = check.claims.dump();
    ch.exp = check.claims["exp"].get<long long>();
    ch.isPrivate = isPrivate;
    json broadcastConfig = config.value("broadcast", json::object());
    if (broadcastConfig.is_object()) {
        ch.broadcastSelf = broadcastConfig.value("self", json(false)) == json(true);
        ch.broadcastAck = broadcastConfig.value("ack", json(false)) == json(true);
    }
    json presenceConfig = config.value("presence", json::object());
    if (presenceConfig.is_object()) {
        ch.presenceEnabled = presenceConfig.value("enabled", json(true)) != json(false);
        ch.presenceKey = stringField(presenceConfig, "key");
    }
    // Without a key of its own a channel's presence is known by a fresh one.
    if (ch.presenceKey.empty()) ch.presenceKey = randomUuid();

    json changes = config.value("postgres_changes", json::array());
    if (!changes.is_array()) changes = json::array();
    json replyBindings = json::array();
    for (const json& params : changes) {
        Binding b;
        b.event = stringField(params, "event");
        b.schema = stringField(params, "schema");
        b.table = stringField(params, "table");
        b.filterText = stringField(params, "filter");
        const std::string ev = toUpper(b.event);
        bool ok = (ev == "*" || ev == "INSERT" || ev == "UPDATE" || ev == "DELETE") && b.schema == "public" &&
                  (b.table == "*" || Hub::tables().count(b.table));
        if (ok && !b.filterText.empty()) {
            b.filter = parseFilter(b.filterText);
            ok = b.filter.has_value();
            if (ok && b.table != "*") {
                const auto& cols = hub_.columns(b.table);
                ok = std::any_of(cols.begin(), cols.end(), [&](const Hub::Column& c) { return c.name == b.filter->column; });
            }
        }
        if (!ok) {
            reply(topic, ref, joinRef, "error", {{"reason", subscribeError(params)}});
            outlet_->send(frame(topic, "system",
                                {{"extension", "postgres_changes"}, {"status", "error"},
                                 {"message", subscribeError(params)}, {"channel", name}},
                                json(), joinRef));
            return;
        }
        b.event = ev == "*" ? b.event : b.event;  // echoed as sent
        b.id = bindingId(b.event, b.schema, b.table, b.filterText);
        json entry = {{"event", b.event}, {"schema", b.schema}, {"table", b.table}};
        if (params.contains("filter")) entry["filter"] = b.filterText;
        entry["id"] = b.id;
        replyBindings.push_back(entry);
        ch.bindings.push_back(std::move(b));
    }
    const bool hasChanges = !ch.bindings.empty();
    const bool presenceEnabled = ch.presenceEnabled;
    std::optional<Leave> replaced;
    {
        // The state a joining channel is sent and its place among the receivers of later
        // presence changes are decided together.
        std::lock_guard presenceLock(hub_.presenceMutex_);
        {
            std::lock_guard lock(mutex_);
            auto old = channels_.find(topic);
            if (old != channels_.end()) replaced = takePresence(old->second);
            channels_[topic] = std::move(ch);  // a second join of the same topic replaces the first
            reply(topic, ref, joinRef, "ok", {{"postgres_changes", replyBindings}});
            if (hasChanges)
                outlet_->send(frame(topic, "system",
                                    {{"extension", "postgres_changes"}, {"status", "ok"},
                                     {"message", "Subscribed to PostgreSQL"}, {"channel", name}},
                                    json(), joinRef));
        }
        if (replaced)
            hub_.announce(replaced->topic, replaced->isPrivate, json::object(),
                          {{replaced->key, {{"metas", json::array({replaced->meta})}}}});
        if (presenceEnabled) {
            json state = hub_.presenceState(topic, isPrivate);
            std::lock_guard lock(mutex_);
            auto it = channels_.find(topic);
            if (it != channels_.end() && it->second.joinRef == joinRefText(joinRef, ref))
                outlet_->send(frame(topic, "presence_state", state, json(), joinRef));
        }
    }
}

void Connection::refreshToken(const std::string& topic, const json& payload) {
    std::string token = stringField(payload, "access_token");
    if (token.empty()) return;
    TokenCheck check = checkToken(token, hub_.secrets_.jwtSecret);
    if (!check.error.empty()) {
        closeChannel(topic, check.error);
        return;
    }
    std::lock_guard lock(mutex_);
    auto it = channels_.find(topic);
    if (it == channels_.end()) return;
    it->second.claims = check.claims;
    it->second.claimsText = check.claims.dump();
    it->second.exp = check.claims["exp"].get<long long>();
}

void Connection::closeChannel(const std::string& topic, const std::string& message) {
    std::optional<Leave> left;
    {
        std::lock_guard lock(mutex_);
        auto it = channels_.find(topic);
        if (it == channels_.end()) return;
        json joinRef = it->second.joinRef;
        left = takePresence(it->second);
        channels_.erase(it);
        const std::string name = topic.substr(std::string("realtime:").size());
        outlet_->send(frame(topic, "system",
                            {{"extension", "system"}, {"status", "error"}, {"message", message}, {"channel", name}},
                            json(), joinRef));
        outlet_->send(frame(topic, "phx_close", json::object(), joinRef, joinRef));
    }
    if (left) hub_.announceLeaves({*left});
}

// ---------------------------------------------------------------------------------------------
// Hub

const std::set<std::string>& Hub::tables() {
    static const std::set<std::string> t = {"items", "quantity_events", "folders"};
    return t;
}

Hub::Hub(const Secrets& secrets, std::string databaseUrl, db::Pool& pool)
    : secrets_(secrets), databaseUrl_(std::move(databaseUrl)), pool_(pool) {}

Hub::~Hub() { stop(); }

bool Hub::apiKeyValid(const std::string& key) const {
    return !key.empty() && (secretEquals(key, secrets_.anonKey) || secretEquals(key, secrets_.serviceRoleKey));
}

void Hub::start() {
    // Column lists are read once: the join checks filters against them on the socket thread.
    auto lease = pool_.acquire();
    for (const auto& table : tables()) {
        auto r = db::exec(lease.get(),
                          "select a.attname, t.typname from pg_attribute a join pg_type t on t.oid = a.atttypid "
                          "where a.attrelid = ('public.' || quote_ident($1))::regclass and a.attnum > 0 "
                          "and not a.attisdropped order by a.attnum",
                          {table.c_str()});
        auto& cols = columns_[table];
        for (int i = 0; i < r.rows(); ++i) cols.push_back({r.text(i, 0), r.text(i, 1)});
    }
    thread_ = std::thread([this] { run(); });
}

void Hub::stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
}

const std::vector<Hub::Column>& Hub::columns(const std::string& table) {
    static const std::vector<Column> none;
    auto it = columns_.find(table);
    return it == columns_.end() ? none : it->second;
}

std::shared_ptr<Connection> Hub::open(std::shared_ptr<Outlet> outlet, bool arrayFrames, const std::string& apiKey) {
    auto c = std::make_shared<Connection>(*this, std::move(outlet), arrayFrames, apiKey);
    std::lock_guard lock(mutex_);
    connections_.insert(c);
    return c;
}

void Hub::closed(const std::shared_ptr<Connection>& connection) {
    {
        std::lock_guard lock(mutex_);
        connections_.erase(connection);
    }
    // A socket that is gone leaves every topic it tracked a presence on.
    std::vector<Connection::Leave> leaves;
    {
        std::lock_guard lock(connection->mutex_);
        for (auto& [topic, ch] : connection->channels_)
            if (auto left = Connection::takePresence(ch)) leaves.push_back(std::move(*left));
        connection->channels_.clear();
    }
    announceLeaves(leaves);
}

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
        if (c.get() == skip || !c->arrayFrames_) continue;
        std::lock_guard lock(c->mutex_);
        auto it = c->channels_.find(topic);
        if (it == c->channels_.end() || it->second.isPrivate != isPrivate || !c->outlet_) continue;
        if (it->second.exp <= unixNow()) continue;
        c->outlet_->sendBinary(frame);
    }
}

void Hub::announce(const std::string& topic, bool isPrivate, const json& joins, const json& leaves) {
    fanOut(topic, isPrivate, "presence_diff", json{{"joins", joins}, {"leaves", leaves}}.dump(), nullptr, true);
}

void Hub::announceLeaves(const std::vector<Connection::Leave>& leaves) {
    if (leaves.empty()) return;
    std::lock_guard presenceLock(presenceMutex_);
    for (const auto& l : leaves)
        announce(l.topic, l.isPrivate, json::object(), {{l.key, {{"metas", json::array({l.meta})}}}});
}

json Hub::presenceState(const std::string& topic, bool isPrivate) {
    std::vector<std::shared_ptr<Connection>> conns;
    {
        std::lock_guard lock(mutex_);
        conns.assign(connections_.begin(), connections_.end());
    }
    json state = json::object();
    for (auto& c : conns) {
        std::lock_guard lock(c->mutex_);
        auto it = c->channels_.find(topic);
        if (it == c->channels_.end() || it->second.isPrivate != isPrivate || !it->second.presenceMeta) continue;
        json& entry = state[it->second.presenceKey];
        if (!entry.contains("metas")) entry["metas"] = json::array();
        entry["metas"].push_back(*it->second.presenceMeta);
    }
    return state;
}

bool Hub::isMember(const std::string& organizationId, const std::string& userId) {
    if (organizationId.empty() || userId.empty()) return false;
    try {
        auto lease = pool_.acquire();
        auto r = db::exec(lease.get(),
                          "select 1 from public.memberships m where m.organization_id::text = $1 and m.user_id::text = $2",
                          {organizationId.c_str(), userId.c_str()});
        return r.rows() > 0;
    } catch (const std::exception& e) {
        std::cerr << "realtime: membership check failed: " << e.what() << "\n";
        return false;
    }
}

void Hub::dropAll() {
    std::set<std::shared_ptr<Connection>> conns;
    {
        std::lock_guard lock(mutex_);
        conns.swap(connections_);
    }
    for (auto& c : conns) {
        std::lock_guard lock(c->mutex_);
        c->channels_.clear();
        c->outlet_.reset();
    }
}

void Hub::run() {
    PGconn* conn = nullptr;
    bool warned = false;
    while (!stopping_) {
        if (!conn) {
            try {
                conn = db::connect(databaseUrl_);
                db::exec(conn, std::string("LISTEN ") + kNotifyChannel);
                if (warned) std::cerr << "realtime: listening again\n";
                warned = false;
            } catch (const std::exception& e) {
                if (conn) PQfinish(conn);
                conn = nullptr;
                if (!warned) std::cerr << "realtime: cannot listen for changes: " << e.what() << "\n";
                warned = true;
                for (int i = 0; i < 10 && !stopping_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
        }
        pollfd p{PQsocket(conn), POLLIN, 0};
        int n = ::poll(&p, 1, 250);
        if (n > 0) {
            if (!PQconsumeInput(conn)) {
                std::cerr << "realtime: lost the change connection: " << PQerrorMessage(conn);
                PQfinish(conn);
                conn = nullptr;
                warned = true;
                continue;
            }
            // Everything that arrived is checked as one batch: under load the batches grow
            // while the number of row checks per batch stays one per group of claims.
            std::vector<std::string> batch;
            for (;;) {
                PGnotify* note = PQnotifies(conn);
                if (note) {
                    batch.emplace_back(note->extra);
                    PQfreemem(note);
                }
                if (batch.empty() || (note && batch.size() < kMaxBatch)) {
                    if (!note) break;
                    continue;
                }
                try {
                    dispatch(batch);
                } catch (const std::exception& e) {
                    std::cerr << "realtime: changes not delivered: " << e.what() << "\n";
                }
                batch.clear();
                if (!note) break;
            }
        }
        expireTokens();
    }
    if (conn) PQfinish(conn);
}

void Hub::expireTokens() {
    std::vector<std::shared_ptr<Connection>> conns;
    {
        std::lock_guard lock(mutex_);
        conns.assign(connections_.begin(), connections_.end());
    }
    const long long now = unixNow();
    for (auto& c : conns) {
        std::vector<std::pair<std::string, long long>> expired;
        {
            std::lock_guard lock(c->mutex_);
            for (auto& [topic, ch] : c->channels_)
                if (ch.exp <= now) expired.emplace_back(topic, ch.exp);
        }
        for (auto& [topic, exp] : expired)
            c->closeChannel(topic, "Token has expired " + std::to_string(now - exp) + " seconds ago");
    }
}

namespace {

// A PostgreSQL array literal of text items (quoted, so any text is safe inside).
std::string arrayLiteral(const std::set<std::string>& items) {
    std::string out = "{";
    for (const auto& item : items) {
        if (out.size() > 1) out += ',';
        out += '"';
        for (char c : item) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + "}";
}

std::string escapeLiteral(PGconn* c, const std::string& text) {
    char* lit = PQescapeLiteral(c, text.data(), text.size());
    if (!lit) throw db::DbError(PQerrorMessage(c));
    std::string out = lit;
    PQfreemem(lit);
    return out;
}

// The claims that tell subscribers apart for row checks: a refreshed token of the same session
// differs only in its times, which no policy reads.
std::string claimsGroupKey(const json& claims) {
    json key = claims;
    if (key.is_object())
        for (const char* field : {"exp", "iat", "nbf"}) key.erase(field);
    return key.dump();
}

}  // namespace

std::vector<Hub::Visible> Hub::visibleRows(const std::vector<RowCheck>& checks) {
    std::vector<Visible> out(checks.size());
    if (checks.empty()) return out;
    // One round trip for all checks: each is a transaction of its own that sets the role and
    // claims, runs one SELECT per table under them (row-level security applies) and rolls back.
    // Each result is mapped to its check and table by position.
    struct Slot {
        std::size_t check;
        std::string table;  // empty: set_config's result
    };
    std::vector<Slot> slots;             // one per row-returning statement
    std::vector<std::size_t> checkEnds;  // how many row results precede each check's end
    std::size_t done = 0;                // checks answered completely
    bool failed = false;
    {
        auto lease = pool_.acquire();
        PGconn* c = lease.get();
        try {
            std::string sql;
            for (std::size_t i = 0; i < checks.size(); ++i) {
                const RowCheck& check = checks[i];
                sql += "BEGIN READ ONLY; SELECT set_config('role', " + escapeLiteral(c, check.claims.value("role", "")) +
                       ", true), set_config('request.jwt.claims', " + escapeLiteral(c, check.claims.dump()) + ", true);";
                slots.push_back({i, {}});
                for (const auto& [table, ids] : check.idsByTable) {
                    if (!tables().count(table) || ids.empty()) continue;
                    // `table` is one of the fixed names, never client text.
                    sql += " SELECT t.id::text, to_jsonb(t)::text FROM public.\"" + table + "\" t WHERE t.id = ANY(" +
                           escapeLiteral(c, arrayLiteral(ids)) + ");";
                    slots.push_back({i, table});
                }
                sql += " ROLLBACK;";
                checkEnds.push_back(slots.size());
            }
            if (!PQsendQuery(c, sql.c_str())) throw db::DbError(PQerrorMessage(c));
            std::string error;
            std::size_t rowResults = 0;
            while (PGresult* r = PQgetResult(c)) {
                db::Result res(r);
                auto status = PQresultStatus(r);
                if (!error.empty()) continue;  // drain
                if (status == PGRES_FATAL_ERROR) {
                    error = PQresultErrorMessage(r);
                } else if (status == PGRES_TUPLES_OK && rowResults < slots.size()) {
                    const Slot& slot = slots[rowResults++];
                    auto& rows = out[slot.check];
                    if (!slot.table.empty())
                        for (int i = 0; i < res.rows(); ++i) {
                            json row = json::parse(res.text(i, 1), nullptr, false);
                            if (row.is_object()) rows[slot.table][res.text(i, 0)] = std::move(row);
                        }
                } else if (status == PGRES_COMMAND_OK && done < checkEnds.size() && rowResults == checkEnds[done] &&
                           std::string(PQcmdStatus(r)) == "ROLLBACK") {
                    ++done;
                }
            }
            if (!error.empty()) {
                PQclear(PQexec(c, "ROLLBACK"));
                throw db::DbError(error);
            }
        } catch (const std::exception& e) {
            std::cerr << "realtime: visibility check failed: " << e.what() << "\n";
            failed = true;
        }
    }
    if (failed) {
        // The statements after a failure did not run: the unanswered checks are retried one by
        // one, so a failing check cannot cost the others their answers. A failed check sees nothing.
        for (std::size_t i = done; i < checks.size(); ++i)
            out[i] = checks.size() > 1 ? visibleRows({checks[i]}).front() : Visible();
    }
    return out;
}

std::map<std::string, std::set<std::string>> Hub::existingRows(
    const std::map<std::string, std::set<std::string>>& idsByTable) {
    std::map<std::string, std::set<std::string>> out;
    auto lease = pool_.acquire();
    for (const auto& [table, ids] : idsByTable) {
        if (!tables().count(table)) continue;
        auto& found = out[table];
        const std::string list = arrayLiteral(ids);
        try {
            auto r = db::exec(lease.get(), "select t.id::text from public.\"" + table + "\" t where t.id = any($1)",
                              {list.c_str()});
            for (int i = 0; i < r.rows(); ++i) found.insert(r.text(i, 0));
        } catch (const std::exception& e) {
            std::cerr << "realtime: row check failed: " << e.what() << "\n";
            found = ids;  // unknown: the visibility check's answer stands
        }
    }
    return out;
}

std::set<std::string> Hub::memberOf(const std::set<std::string>& organizationIds, const json& claims) {
    std::set<std::string> orgs;
    for (const auto& o : organizationIds)
        if (!o.empty()) orgs.insert(o);
    const std::string role = claims.value("role", "");
    if (role == "service_role") return orgs;
    const std::string sub = stringField(claims, "sub");
    if (role != "authenticated" || sub.empty() || orgs.empty()) return {};
    const std::string list = arrayLiteral(orgs);
    auto lease = pool_.acquire();
    try {
        auto r = db::exec(lease.get(),
                          "select m.organization_id::text from public.memberships m "
                          "where m.user_id::text = $1 and m.organization_id::text = any($2::text[])",
                          {sub.c_str(), list.c_str()});
        std::set<std::string> out;
        for (int i = 0; i < r.rows(); ++i) out.insert(r.text(i, 0));
        return out;
    } catch (const std::exception& e) {
        std::cerr << "realtime: membership check failed: " << e.what() << "\n";
        return {};
    }
}

void Hub::dispatch(const std::vector<std::string>& notes) {
    struct Change {
        std::string schema, table, type, idText, org;
        json id, noteRecord, known, commitTimestamp;
        bool isDelete = false;
    };
    std::vector<Change> changes;
    for (const auto& noteText : notes) {
        json note = json::parse(noteText, nullptr, false);
        if (!note.is_object()) continue;
        Change ch;
        ch.schema = stringField(note, "schema");
        ch.table = stringField(note, "table");
        ch.type = stringField(note, "type");
        ch.id = note.value("id", json());
        ch.idText = scalarText(ch.id).value_or("");
        ch.org = scalarText(note.value("organization_id", json())).value_or("");
        if (ch.idText.empty() || !tables().count(ch.table)) continue;
        ch.isDelete = ch.type == "DELETE";
        ch.noteRecord = note.value("record", json());
        // What is known before reading the row: the note's row, or its key and inventory.
        ch.known = ch.noteRecord.is_object() ? ch.noteRecord : json{{"id", ch.id}, {"organization_id", ch.org}};
        ch.commitTimestamp = note.value("commit_timestamp", json());
        changes.push_back(std::move(ch));
    }
    if (changes.empty()) return;

    // The channels as they are now; subscribers sharing claims form one group for row checks.
    struct Target {
        std::shared_ptr<Connection> conn;
        std::string topic, joinRef;
        std::size_t group = 0;
        std::vector<Binding> bindings;  // copies: the channel may change meanwhile
    };
    std::vector<Target> targets;
    std::vector<json> groups;  // claims of each group
    {
        std::map<std::string, std::size_t> groupIndex;
        std::vector<std::shared_ptr<Connection>> conns;
        {
            std::lock_guard lock(mutex_);
            conns.assign(connections_.begin(), connections_.end());
        }
        const long long now = unixNow();
        for (auto& c : conns) {
            std::lock_guard lock(c->mutex_);
            for (auto& [topic, ch] : c->channels_) {
                if (ch.bindings.empty() || ch.exp <= now) continue;  // an expired channel is about to close
                auto [it, added] = groupIndex.emplace(claimsGroupKey(ch.claims), groups.size());
                if (added) groups.push_back(ch.claims);
                targets.push_back({c, topic, ch.joinRef, it->second, ch.bindings});
            }
        }
    }
    if (targets.empty()) return;

    // Which bindings of each target a change concerns: those matched already, and those whose
    // filter needs the row.
    struct Match {
        std::vector<std::int64_t> ids;
        std::vector<const Binding*> needRow;
        bool any() const { return !ids.empty() || !needRow.empty(); }
    };
    std::vector<std::vector<Match>> matches(changes.size(), std::vector<Match>(targets.size()));
    using IdsByTable = std::map<std::string, std::set<std::string>>;
    std::vector<IdsByTable> wantRows(groups.size());
    std::vector<std::set<std::string>> wantOrgs(groups.size());
    for (std::size_t ci = 0; ci < changes.size(); ++ci) {
        const Change& ch = changes[ci];
        for (std::size_t ti = 0; ti < targets.size(); ++ti) {
            Match& m = matches[ci][ti];
            for (const Binding& b : targets[ti].bindings) {
                const std::string ev = toUpper(b.event);
                if ((ev != "*" && ev != ch.type) || b.schema != ch.schema || (b.table != "*" && b.table != ch.table))
                    continue;
                if (!b.filter) {
                    m.ids.push_back(b.id);
                } else if (ch.known.contains(b.filter->column)) {
                    if (b.filter->matches(ch.known[b.filter->column])) m.ids.push_back(b.id);
                } else if (ch.isDelete) {
                    m.ids.push_back(b.id);  // a deleted row is known by its key and inventory only
                } else {
                    m.needRow.push_back(&b);
                }
            }
            if (!m.any()) continue;
            const std::size_t g = targets[ti].group;
            if (ch.isDelete)
                wantOrgs[g].insert(ch.org);
            else
                wantRows[g][ch.table].insert(ch.idText);
        }
    }

    // One visibility check per group for the whole batch, all in one round trip.
    std::vector<RowCheck> checks;
    std::vector<std::size_t> checkGroup;
    for (std::size_t g = 0; g < groups.size(); ++g)
        if (!wantRows[g].empty()) {
            checks.push_back({groups[g], std::move(wantRows[g])});
            checkGroup.push_back(g);
        }
    std::vector<Visible> visible(groups.size());
    std::vector<Visible> answers = visibleRows(checks);
    for (std::size_t i = 0; i < answers.size(); ++i) visible[checkGroup[i]] = std::move(answers[i]);
    auto visibleRow = [&](std::size_t g, const Change& ch) -> const json* {
        auto t = visible[g].find(ch.table);
        if (t == visible[g].end()) return nullptr;
        auto r = t->second.find(ch.idText);
        return r == t->second.end() ? nullptr : &r->second;
    };
    // Rows deleted again before their check: the note's row decides, for members of its
    // inventory (the read rule of every published table).
    IdsByTable hidden;
    for (std::size_t ci = 0; ci < changes.size(); ++ci) {
        const Change& ch = changes[ci];
        if (ch.isDelete || !ch.noteRecord.is_object()) continue;
        for (std::size_t ti = 0; ti < targets.size(); ++ti)
            if (matches[ci][ti].any() && !visibleRow(targets[ti].group, ch)) hidden[ch.table].insert(ch.idText);
    }
    const IdsByTable existing = hidden.empty() ? IdsByTable() : existingRows(hidden);
    auto exists = [&](const Change& ch) {
        auto t = existing.find(ch.table);
        return t != existing.end() && t->second.count(ch.idText) > 0;
    };
    for (std::size_t ci = 0; ci < changes.size(); ++ci) {
        const Change& ch = changes[ci];
        if (ch.isDelete || !ch.noteRecord.is_object()) continue;
        for (std::size_t ti = 0; ti < targets.size(); ++ti)
            if (matches[ci][ti].any() && !visibleRow(targets[ti].group, ch) && !exists(ch))
                wantOrgs[targets[ti].group].insert(ch.org);
    }
    std::vector<std::set<std::string>> members(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g)
        if (!wantOrgs[g].empty()) members[g] = memberOf(wantOrgs[g], groups[g]);

    std::map<std::string, json> columnsJson;
    for (std::size_t ci = 0; ci < changes.size(); ++ci) {
        const Change& ch = changes[ci];
        auto cols = columnsJson.find(ch.table);
        if (cols == columnsJson.end()) {
            json list = json::array();
            for (const auto& col : columns(ch.table)) list.push_back({{"name", col.name}, {"type", col.type}});
            cols = columnsJson.emplace(ch.table, std::move(list)).first;
        }
        // The change's data serialized once per distinct record (once per change, as a rule).
        std::map<const json*, std::string> dataTexts;
        for (std::size_t ti = 0; ti < targets.size(); ++ti) {
            Match& m = matches[ci][ti];
            if (!m.any()) continue;
            Target& t = targets[ti];
            const bool member = members[t.group].count(ch.org) > 0;
            const json* record = nullptr;
            if (ch.isDelete) {
                // Members of the row's inventory only; the key alone, as with row-level security on.
                if (!member) continue;
            } else {
                const json* row = visibleRow(t.group, ch);
                if (!row && ch.noteRecord.is_object() && !exists(ch) && member) row = &ch.noteRecord;
                if (!row) continue;
                record = ch.noteRecord.is_object() ? &ch.noteRecord : row;
                for (const Binding* b : m.needRow)
                    if (record->contains(b->filter->column) && b->filter->matches((*record)[b->filter->column]))
                        m.ids.push_back(b->id);
                if (m.ids.empty()) continue;
            }
            auto dataText = dataTexts.find(record);
            if (dataText == dataTexts.end()) {
                json data = {{"schema", ch.schema}, {"table", ch.table}, {"commit_timestamp", ch.commitTimestamp},
                             {"type", ch.type}, {"columns", cols->second}, {"errors", nullptr}};
                if (record) data["record"] = *record;
                if (ch.type == "UPDATE" || ch.isDelete) data["old_record"] = {{"id", ch.id}};
                dataText = dataTexts.emplace(record, data.dump(-1, ' ', false, json::error_handler_t::replace)).first;
            }
            std::sort(m.ids.begin(), m.ids.end());
            m.ids.erase(std::unique(m.ids.begin(), m.ids.end()), m.ids.end());
            // {"data":…,"ids":…}, in the member order a serialized object has.
            const std::string text = t.conn->pushFrame(
                t.topic, "postgres_changes", "{\"data\":" + dataText->second + ",\"ids\":" + json(m.ids).dump() + "}",
                t.joinRef);
            // Only while the channel is still the one joined and its token valid; under its lock,
            // so nothing follows its close.
            std::lock_guard lock(t.conn->mutex_);
            auto it = t.conn->channels_.find(t.topic);
            if (it == t.conn->channels_.end() || it->second.joinRef != t.joinRef || it->second.exp <= unixNow() ||
                !t.conn->outlet_)
                continue;
            t.conn->outlet_->send(text);
        }
    }
}

void applyTriggers(const std::string& databaseUrl, const std::string& sqlFile) {
    std::ifstream in(sqlFile, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + sqlFile);
    std::stringstream ss;
    ss << in.rdbuf();
    PGconn* conn = db::connect(databaseUrl);
    // Several servers may start against one database: one applies at a time. A first install
    // while others serve it can still lose a deadlock to their transactions: try again then.
    for (int attempt = 1;; ++attempt) {
        try {
            db::execScript(conn, "SELECT pg_advisory_lock(7243003)");
            db::execScript(conn, ss.str());
            db::execScript(conn, "SELECT pg_advisory_unlock(7243003)");
            break;
        } catch (const std::exception& e) {
            const bool deadlock = std::string(e.what()).find("deadlock detected") != std::string::npos;
            if (!deadlock || attempt == 5) {
                PQfinish(conn);
                throw std::runtime_error("realtime_triggers.sql failed: " + std::string(e.what()));
            }
            db::execScript(conn, "SELECT pg_advisory_unlock_all()");
            std::this_thread::sleep_for(std::chrono::milliseconds(100 * attempt));
        }
    }
    PQfinish(conn);
}

}  // namespace corvane::realtime
