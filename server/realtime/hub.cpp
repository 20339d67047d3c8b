/*
 * Speaks the Phoenix channel protocol with realtime sockets. onText() decodes a frame and handle()
 * routes it to join, leave, token refresh, broadcast or presence; answers go out through the
 * connection's outlet_. A join checks the token, the right to the topic and the requested change
 * bindings before it stores a channel. channels_ is guarded by the connection's mutex_ and
 * connections_ by the hub's own mutex_, and the methods here do not hold both at once. Where
 * presenceMutex_ is needed, it is taken before a connection's mutex_.
 */
#include "realtime/hub.h"

#include "auth/jwt.h"
#include "core/json_limits.h"
#include "core/util.h"
#include "db/pool.h"
#include "realtime/hub_internal.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <sstream>

namespace corvane::realtime {

using nlohmann::json;

std::string toUpper(std::string s) {
    // std::toupper is undefined for negative values other than EOF, hence the cast for bytes above
    // 127.
    for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A non-object, a missing key and a value that is not a string all give an empty string, so
// callers can pass client JSON without checking its shape.
std::string stringField(const json& o, const char* key) {
    if (!o.is_object()) return {};
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

namespace {

// `exp` of a token whose signature checked out but which has expired (for the message).
long long expOf(const std::string& token) {
    auto first = token.find('.');
    // With no first dot, first + 1 wraps to 0 and this search finds nothing either; the test below
    // then returns 0.
    auto second = token.find('.', first + 1);
    if (first == std::string::npos || second == std::string::npos) return 0;
    auto decoded = base64UrlDecode(std::string_view(token).substr(first + 1, second - first - 1));
    if (!decoded) return 0;
    json p = parseJsonBounded(*decoded);
    return p.is_object() && p.contains("exp") && p["exp"].is_number() ? p["exp"].get<long long>() : 0;
}

const char* kFieldsRequired = "Fields `role` and `exp` are required in JWT";

// claims are meant for use only when error is empty; the failure returns leave them null.
struct TokenCheck {
    json claims;
    std::string error;  // empty when valid
};

// On success the claims hold a numeric exp and one of the three known roles. join() and
// refreshToken() read those fields without testing them again.
TokenCheck checkToken(const std::string& token, const std::string& secret) {
    long long now = unixNow();
    auto v = jwt::verify(token, secret, now, true);
    // The specific failures come before the general !v test, which would otherwise swallow their
    // messages. With exp 1000 and now 1060 the text says 60 seconds ago; the maximum with 0 keeps
    // the count from going negative.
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

// Fields the client left out show as empty: event * and schema public alone end the text with
// [event: *, schema: public, table: , filters: []].
std::string subscribeError(const json& params) {
    std::ostringstream s;
    s << "Unable to subscribe to changes with given parameters. Please check Realtime is enabled for the given "
         "connect parameters: [event: "
      << stringField(params, "event") << ", schema: " << stringField(params, "schema")
      << ", table: " << stringField(params, "table") << ", filters: [" << stringField(params, "filter") << "]]";
    return s.str();
}

// Checks the 8-4-4-4-12 layout with hex digits of either case; version and variant digits are not
// examined.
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
    // 4 is the length of "org-" and 36 that of the id, so the shortest match has 40 characters.
    if (!startsWith(name, "org-") || name.size() < 4 + 36) return std::nullopt;
    std::string id = name.substr(name.size() - 36);
    if (!isUuid(id)) return std::nullopt;
    // The character before the id must be a dash. In "org-items-" plus an id, 46 characters long,
    // that is index 9; "org-x" followed directly by an id is refused. At exactly 40 characters the
    // prefix supplies the dash.
    if (name.size() > 4 + 36 && name[name.size() - 37] != '-') return std::nullopt;
    // isMember() compares ids as text, so an id written in capitals is lowered first.
    return toLower(id);
}

// The join ref a channel is stored under (as join() stores it).
std::string joinRefText(const json& joinRef, const json& ref) {
    return joinRef.is_string() ? joinRef.get<std::string>() : ref.is_string() ? ref.get<std::string>() : "";
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Connection

Connection::Connection(Hub& hub, std::shared_ptr<Outlet> outlet, bool arrayFrames, std::string apiKey)
    : hub_(hub), outlet_(std::move(outlet)), arrayFrames_(arrayFrames), apiKey_(std::move(apiKey)) {}

// The array form is join ref, ref, topic, event, payload; the object form carries no join ref.
// Invalid UTF-8 in a string is replaced when dumping, where the default handler would throw.
std::string Connection::frame(const std::string& topic, const std::string& event, const json& payload,
                              const json& ref, const json& joinRef) const {
    json f;
    if (arrayFrames_)
        f = json::array({joinRef, ref, topic, event, payload});
    else
        f = json{{"topic", topic}, {"event", event}, {"payload", payload}, {"ref", ref}};
    return f.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Builds a frame around a payload that is already serialized, so the payload need not be dumped
// again. payloadText goes in unescaped and must itself be valid JSON, or the whole frame is
// broken.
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
    // The socket's frame form was fixed when it was opened: an array on an object socket, or the
    // reverse, falls through to the silent return.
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
    // The handlers call payload.value(), which throws on anything but an object, so other payloads
    // become an empty one.
    if (!payload.is_object()) payload = json::object();
    handle(topic, event, payload, ref, joinRef, text.size());
}

// The lock is released before the reply and before returning, so true only says that the topic was
// joined at the time of the check; callers that go on to use the channel must look it up again.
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
    // Heartbeats and joins are handled before the channel lookup, since neither needs a joined
    // channel.
    if (topic == "phoenix") {
        if (event == "heartbeat") reply(topic, ref, json(), "ok", json::object());
        return;
    }
    if (event == "phx_join") {
        join(topic, payload, ref, joinRef);
        return;
    }
    // A unique_lock, so that it can be released before replies and before handlers such as
    // refreshToken(), which lock mutex_ themselves.
    std::unique_lock lock(mutex_);
    auto it = channels_.find(topic);
    if (it == channels_.end()) {
        lock.unlock();
        reply(topic, ref, joinRef, "error", {{"reason", "unmatched topic"}});
        return;
    }
    if (event == "phx_leave") {
        // Copied before erase() invalidates the iterator. The phx_close below carries the join ref
        // the channel was stored under, not the refs of the leave request.
        json channelJoinRef = it->second.joinRef;
        // The presence has to be taken out while the channel still exists; it is announced once
        // the lock is released.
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
    // Other events on a joined topic are dropped without a reply.
    if (event != "broadcast" && event != "presence") return;
    // The limit counts the whole frame as received, not just its payload, and does not apply to
    // joins, leaves or token refreshes, which were handled above.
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

// Validates everything first and stores the channel last. A refusal at any step returns before
// channels_ is changed, so an earlier join of the same topic stays in force.
void Connection::join(const std::string& topic, const json& payload, const json& ref, const json& joinRef) {
    const std::string prefix = "realtime:";
    if (!startsWith(topic, prefix) || topic.size() == prefix.size()) {
        reply(topic, ref, joinRef, "error", {{"reason", "Topic name must start with \"realtime:\" and name a channel"}});
        return;
    }
    const std::string name = topic.substr(prefix.size());
    std::string token = stringField(payload, "access_token");
    // A join without a token of its own falls back to the key the socket was opened with.
    if (token.empty()) token = apiKey_;
    TokenCheck check = checkToken(token, hub_.secrets_.jwtSecret);
    if (!check.error.empty()) {
        reply(topic, ref, joinRef, "error", {{"reason", check.error}});
        return;
    }

    json config = payload.value("config", json::object());
    if (!config.is_object()) config = json::object();
    const std::string role = check.claims["role"].get<std::string>();
    // Only the JSON value true makes a channel private; a missing field, 1 or the string "true"
    // leaves it public.
    const bool isPrivate = config.value("private", json(false)) == json(true);
    // Topics are for signed-in users; a private channel of an inventory for its members only,
    // and a private channel of any other name for nobody (there is no rule that would admit one).
    const std::string refusal = "Unauthorized: You do not have permissions to read from this Channel topic: " + name;
    if (role == "anon") {
        reply(topic, ref, joinRef, "error", {{"reason", refusal}});
        return;
    }
    // service_role skips the membership test. The test may query the database, so it runs before
    // any lock is taken.
    if (isPrivate && role != "service_role") {
        auto org = inventoryOfTopic(name);
        if (!org || !hub_.isMember(*org, stringField(check.claims, "sub"))) {
            reply(topic, ref, joinRef, "error", {{"reason", refusal}});
            return;
        }
    }
    {
        std::lock_guard lock(mutex_);
        // Joining a topic again replaces its channel and adds none, so it is allowed even at the
        // limit.
        if (channels_.size() >= Hub::kMaxChannelsPerSocket && !channels_.count(topic)) {
            reply(topic, ref, joinRef, "error",
                  {{"reason", "Too many channels: at most " + std::to_string(Hub::kMaxChannelsPerSocket) + " per socket"}});
            return;
        }
    }

    // Filled in as a local object without the lock; other threads see it only once it is moved
    // into channels_.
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
        // The default is the reverse of self and ack: presence is on unless the client sends
        // exactly false.
        ch.presenceEnabled = presenceConfig.value("enabled", json(true)) != json(false);
        ch.presenceKey = stringField(presenceConfig, "key");
    }
    // Without a key of its own a channel's presence is known by a fresh one.
    if (ch.presenceKey.empty()) ch.presenceKey = randomUuid();

    json changes = config.value("postgres_changes", json::array());
    if (!changes.is_array()) changes = json::array();
    json replyBindings = json::array();
    // One unacceptable entry refuses the whole join, including the bindings already accepted in
    // this loop.
    for (const json& params : changes) {
        Binding b;
        b.event = stringField(params, "event");
        b.schema = stringField(params, "schema");
        b.table = stringField(params, "table");
        b.filterText = stringField(params, "filter");
        const std::string ev = toUpper(b.event);
        // The event is matched in any letter case, while schema and table must match exactly.
        bool ok = (ev == "*" || ev == "INSERT" || ev == "UPDATE" || ev == "DELETE") && b.schema == "public" &&
                  (b.table == "*" || Hub::tables().count(b.table));
        if (ok && !b.filterText.empty()) {
            b.filter = parseFilter(b.filterText);
            ok = b.filter.has_value();
            // A filter's column is checked only against a named table; with * there is no single
            // column list to check it against.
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
        // Hashed from the texts as the client sent them, so the same binding gets the same id on a
        // later join. The event's letter case is part of the hash.
        b.id = bindingId(b.event, b.schema, b.table, b.filterText);
        json entry = {{"event", b.event}, {"schema", b.schema}, {"table", b.table}};
        if (params.contains("filter")) entry["filter"] = b.filterText;
        entry["id"] = b.id;
        replyBindings.push_back(entry);
        ch.bindings.push_back(std::move(b));
    }
    // Both flags are read now because ch is moved from below.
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
            // The old channel's presence is taken out before the assignment overwrites it;
            // otherwise its departure could not be announced.
            if (old != channels_.end()) replaced = takePresence(old->second);
            channels_[topic] = std::move(ch);  // a second join of the same topic replaces the first
            // Sent while mutex_ is held, so that closeChannel(), which also sends under it, cannot
            // put its phx_close ahead of this reply.
            reply(topic, ref, joinRef, "ok", {{"postgres_changes", replyBindings}});
            if (hasChanges)
                outlet_->send(frame(topic, "system",
                                    {{"extension", "postgres_changes"}, {"status", "ok"},
                                     {"message", "Subscribed to PostgreSQL"}, {"channel", name}},
                                    json(), joinRef));
        }
        // The replaced presence is announced with mutex_ released but presenceMutex_ still held,
        // ahead of the state sent to the new channel.
        if (replaced)
            hub_.announce(replaced->topic, replaced->isPrivate, json::object(),
                          {{replaced->key, {{"metas", json::array({replaced->meta})}}}});
        if (presenceEnabled) {
            json state = hub_.presenceState(topic, isPrivate);
            std::lock_guard lock(mutex_);
            auto it = channels_.find(topic);
            // mutex_ was free for a moment, so the channel may have been closed or replaced
            // meanwhile; comparing join refs keeps the state from going out for a channel that is
            // no longer this one.
            if (it != channels_.end() && it->second.joinRef == joinRefText(joinRef, ref))
                outlet_->send(frame(topic, "presence_state", state, json(), joinRef));
        }
    }
}

// An empty or missing token changes nothing, while one that fails the check closes the channel.
// The check runs without the lock, so the channel is looked up afterwards and may be gone by then.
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
    // The claims, their text and exp are replaced under one lock, so no holder of the lock sees a
    // mix of two tokens. expireTokens() goes by the new exp from here on.
    it->second.claims = check.claims;
    it->second.claimsText = check.claims.dump();
    it->second.exp = check.claims["exp"].get<long long>();
}

// Sends the reason as a system message and then phx_close. A topic that is no longer joined is
// ignored, so a second call does no harm.
void Connection::closeChannel(const std::string& topic, const std::string& message) {
    std::optional<Leave> left;
    {
        std::lock_guard lock(mutex_);
        auto it = channels_.find(topic);
        if (it == channels_.end()) return;
        json joinRef = it->second.joinRef;
        left = takePresence(it->second);
        channels_.erase(it);
        // Relies on join() storing only topics that begin with this prefix; a shorter topic would
        // make substr throw.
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
    // The tables a binding may name. join() refuses others, so a table missing here cannot be
    // subscribed to by name.
    static const std::set<std::string> t = {"items", "quantity_events", "folders", "memberships", "stock_counts", "stock_count_lines"};
    return t;
}

Hub::Hub(const Secrets& secrets, std::string databaseUrl, db::Pool& pool)
    : secrets_(secrets), databaseUrl_(std::move(databaseUrl)), pool_(pool) {}

Hub::~Hub() { stop(); }

bool Hub::apiKeyValid(const std::string& key) const {
    // An empty key is refused before it is compared with the configured ones.
    return !key.empty() && (secretEquals(key, secrets_.anonKey) || secretEquals(key, secrets_.serviceRoleKey));
}

// The hub and the caller share ownership; the hub's share ends with closed() or dropAll(). The
// connection refers back to this hub, so the hub must outlive its use.
std::shared_ptr<Connection> Hub::open(std::shared_ptr<Outlet> outlet, bool arrayFrames, const std::string& apiKey) {
    auto c = std::make_shared<Connection>(*this, std::move(outlet), arrayFrames, apiKey);
    std::lock_guard lock(mutex_);
    connections_.insert(c);
    return c;
}

// Takes the connection off the list first, then empties its channels under its own lock. Leaves
// are gathered there and announced after the lock is released. A second call finds no channels and
// gathers nothing.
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

// Answers false when either id is empty, without a query, and also when the database fails, so an
// outage refuses private joins instead of admitting them.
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

// Forgets the connections without sending phx_close or announcing presence leaves.
void Hub::dropAll() {
    std::set<std::shared_ptr<Connection>> conns;
    {
        std::lock_guard lock(mutex_);
        // The swap empties the shared set in one step, so the hub's lock is not held while the
        // connections are locked. The local set also keeps each connection alive until its own
        // lock has been released.
        conns.swap(connections_);
    }
    for (auto& c : conns) {
        std::lock_guard lock(c->mutex_);
        c->channels_.clear();
        c->outlet_.reset();
    }
}

void Hub::expireTokens() {
    std::vector<std::shared_ptr<Connection>> conns;
    {
        std::lock_guard lock(mutex_);
        // Copying the shared pointers keeps the connections alive after the hub's lock is
        // released, even if closed() removes one meanwhile.
        conns.assign(connections_.begin(), connections_.end());
    }
    const long long now = unixNow();
    for (auto& c : conns) {
        // Collected first and closed afterwards, because closeChannel() takes the same lock and
        // erases from the map being walked.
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

}  // namespace corvane::realtime
