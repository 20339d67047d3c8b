#include "realtime/hub.h"

#include "auth/jwt.h"
#include "core/util.h"
#include "db/pool.h"

#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

namespace corvane::realtime {

using nlohmann::json;

namespace {

const char* kNotifyChannel = "corvane_realtime";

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
    json p = json::parse(*decoded, nullptr, false);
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

void Connection::reply(const std::string& topic, const json& ref, const json& joinRef, const std::string& status,
                       const json& response) {
    outlet_->send(frame(topic, "phx_reply", {{"status", status}, {"response", response}}, ref, joinRef));
}

void Connection::onText(const std::string& text) {
    json msg = json::parse(text, nullptr, false);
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
    handle(topic, event, payload, ref, joinRef);
}

void Connection::handle(const std::string& topic, const std::string& event, const json& payload, const json& ref,
                        const json& joinRef) {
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
        channels_.erase(it);
        lock.unlock();
        reply(topic, ref, joinRef, "ok", json::object());
        outlet_->send(frame(topic, "phx_close", json::object(), channelJoinRef, channelJoinRef));
        return;
    }
    lock.unlock();
    if (event == "access_token") refreshToken(topic, payload);
    // Broadcast and presence are not offered; their messages are dropped.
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

    Channel ch;
    ch.topic = topic;
    ch.joinRef = joinRef.is_string() ? joinRef.get<std::string>() : ref.is_string() ? ref.get<std::string>() : "";
    ch.claims = check.claims;
    ch.claimsText = check.claims.dump();
    ch.exp = check.claims["exp"].get<long long>();

    json config = payload.value("config", json::object());
    json changes = config.is_object() ? config.value("postgres_changes", json::array()) : json::array();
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
    {
        std::lock_guard lock(mutex_);
        channels_[topic] = std::move(ch);  // a second join of the same topic replaces the first
        reply(topic, ref, joinRef, "ok", {{"postgres_changes", replyBindings}});
        if (hasChanges)
            outlet_->send(frame(topic, "system",
                                {{"extension", "postgres_changes"}, {"status", "ok"},
                                 {"message", "Subscribed to PostgreSQL"}, {"channel", name}},
                                json(), joinRef));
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
    std::lock_guard lock(mutex_);
    auto it = channels_.find(topic);
    if (it == channels_.end()) return;
    json joinRef = it->second.joinRef;
    channels_.erase(it);
    const std::string name = topic.substr(std::string("realtime:").size());
    outlet_->send(frame(topic, "system",
                        {{"extension", "system"}, {"status", "error"}, {"message", message}, {"channel", name}}, json(),
                        joinRef));
    outlet_->send(frame(topic, "phx_close", json::object(), joinRef, joinRef));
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
    std::lock_guard lock(mutex_);
    connections_.erase(connection);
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
            while (PGnotify* note = PQnotifies(conn)) {
                std::string extra = note->extra;
                PQfreemem(note);
                try {
                    dispatch(extra);
                } catch (const std::exception& e) {
                    std::cerr << "realtime: change not delivered: " << e.what() << "\n";
                }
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

json Hub::visibleRow(const std::string& table, const std::string& id, const json& claims) {
    if (!tables().count(table)) return nullptr;
    const std::string role = claims.value("role", "");
    const std::string claimsText = claims.dump();
    auto lease = pool_.acquire();
    PGconn* c = lease.get();
    try {
        db::exec(c, "BEGIN READ ONLY");
        db::exec(c, "select set_config('role', $1, true), set_config('request.jwt.claims', $2, true)",
                 {role.c_str(), claimsText.c_str()});
        // `table` is one of the fixed names above, never client text.
        auto r = db::exec(c, "select to_jsonb(t)::text from public.\"" + table + "\" t where t.id = $1", {id.c_str()});
        json row = r.rows() > 0 ? json::parse(r.text(0, 0), nullptr, false) : json(nullptr);
        db::exec(c, "ROLLBACK");
        return row.is_discarded() ? json(nullptr) : row;
    } catch (const std::exception& e) {
        PQclear(PQexec(c, "ROLLBACK"));
        std::cerr << "realtime: visibility check failed: " << e.what() << "\n";
        return nullptr;
    }
}

bool Hub::rowExists(const std::string& table, const std::string& id) {
    if (!tables().count(table)) return false;
    auto lease = pool_.acquire();
    try {
        auto r = db::exec(lease.get(), "select exists (select 1 from public.\"" + table + "\" t where t.id = $1)", {id.c_str()});
        return r.rows() > 0 && r.text(0, 0) == "t";
    } catch (const std::exception& e) {
        std::cerr << "realtime: row check failed: " << e.what() << "\n";
        return true;  // unknown: the visibility check's answer stands
    }
}

bool Hub::isMember(const std::string& organizationId, const json& claims) {
    const std::string role = claims.value("role", "");
    if (role == "service_role") return true;
    if (role != "authenticated" || organizationId.empty()) return false;
    const std::string sub = stringField(claims, "sub");
    if (sub.empty()) return false;
    auto lease = pool_.acquire();
    try {
        auto r = db::exec(lease.get(),
                          "select exists (select 1 from public.memberships m "
                          "where m.organization_id::text = $1 and m.user_id::text = $2)",
                          {organizationId.c_str(), sub.c_str()});
        return r.rows() > 0 && r.text(0, 0) == "t";
    } catch (const std::exception& e) {
        std::cerr << "realtime: membership check failed: " << e.what() << "\n";
        return false;
    }
}

void Hub::dispatch(const std::string& noteText) {
    json note = json::parse(noteText, nullptr, false);
    if (!note.is_object()) return;
    const std::string schema = stringField(note, "schema"), table = stringField(note, "table"),
                      type = stringField(note, "type");
    const json id = note.value("id", json());
    const std::string idText = scalarText(id).value_or("");
    const std::string org = scalarText(note.value("organization_id", json())).value_or("");
    if (idText.empty() || !tables().count(table)) return;
    const bool isDelete = type == "DELETE";
    const json noteRecord = note.value("record", json());
    // What is known before reading the row: the note's row, or its key and inventory.
    const json known = noteRecord.is_object() ? noteRecord : json{{"id", id}, {"organization_id", org}};

    struct Target {
        std::shared_ptr<Connection> conn;
        std::string topic, joinRef;
        json claims;
        std::vector<const Binding*> pending;  // filters that need the row
        std::vector<std::int64_t> ids;
        std::vector<Binding> bindings;        // copies: the channel may change meanwhile
    };
    std::vector<Target> targets;
    {
        std::vector<std::shared_ptr<Connection>> conns;
        {
            std::lock_guard lock(mutex_);
            conns.assign(connections_.begin(), connections_.end());
        }
        for (auto& c : conns) {
            std::lock_guard lock(c->mutex_);
            for (auto& [topic, ch] : c->channels_) {
                Target t{c, topic, ch.joinRef, ch.claims, {}, {}, {}};
                for (const Binding& b : ch.bindings) {
                    const std::string ev = toUpper(b.event);
                    if ((ev != "*" && ev != type) || b.schema != schema || (b.table != "*" && b.table != table)) continue;
                    t.bindings.push_back(b);
                }
                if (!t.bindings.empty()) targets.push_back(std::move(t));
            }
        }
    }
    if (targets.empty()) return;

    // One visibility answer per distinct set of claims.
    std::map<std::string, json> rows;
    std::map<std::string, bool> members;
    const json columnsJson = [&] {
        json cols = json::array();
        for (const auto& col : columns(table)) cols.push_back({{"name", col.name}, {"type", col.type}});
        return cols;
    }();

    for (Target& t : targets) {
        std::vector<const Binding*> needRow;
        for (const Binding& b : t.bindings) {
            if (!b.filter) {
                t.ids.push_back(b.id);
            } else if (known.contains(b.filter->column)) {
                if (b.filter->matches(known[b.filter->column])) t.ids.push_back(b.id);
            } else if (isDelete) {
                t.ids.push_back(b.id);  // a deleted row is known by its key and inventory only
            } else {
                needRow.push_back(&b);
            }
        }
        if (t.ids.empty() && needRow.empty()) continue;
        const std::string claimsKey = t.claims.dump();
        json data = {{"schema", schema}, {"table", table}, {"commit_timestamp", note.value("commit_timestamp", json())},
                     {"type", type}, {"columns", columnsJson}};
        if (isDelete) {
            // Members of the row's inventory only; the key alone, as with row-level security on.
            auto m = members.find(claimsKey);
            if (m == members.end()) m = members.emplace(claimsKey, isMember(org, t.claims)).first;
            if (!m->second) continue;
            data["old_record"] = {{"id", id}};
        } else {
            auto r = rows.find(claimsKey);
            if (r == rows.end()) {
                json row = visibleRow(table, idText, t.claims);
                // Deleted again before this check: the note's row decides, for members of its
                // inventory (the read rule of every published table).
                if (!row.is_object() && noteRecord.is_object() && !rowExists(table, idText) && isMember(org, t.claims))
                    row = noteRecord;
                r = rows.emplace(claimsKey, std::move(row)).first;
            }
            if (!r->second.is_object()) continue;
            const json& record = noteRecord.is_object() ? noteRecord : r->second;
            for (const Binding* b : needRow)
                if (record.contains(b->filter->column) && b->filter->matches(record[b->filter->column]))
                    t.ids.push_back(b->id);
            if (t.ids.empty()) continue;
            data["record"] = record;
            if (type == "UPDATE") data["old_record"] = {{"id", id}};
        }
        data["errors"] = nullptr;
        std::sort(t.ids.begin(), t.ids.end());
        t.ids.erase(std::unique(t.ids.begin(), t.ids.end()), t.ids.end());
        json payload = {{"ids", t.ids}, {"data", data}};
        t.conn->outlet_->send(t.conn->frame(t.topic, "postgres_changes", payload, json(), t.joinRef));
    }
}

void applyTriggers(const std::string& databaseUrl, const std::string& sqlFile) {
    std::ifstream in(sqlFile, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + sqlFile);
    std::stringstream ss;
    ss << in.rdbuf();
    PGconn* conn = db::connect(databaseUrl);
    try {
        // Several servers may start against one database: one applies at a time.
        db::execScript(conn, "SELECT pg_advisory_lock(7243003)");
        db::execScript(conn, ss.str());
        db::execScript(conn, "SELECT pg_advisory_unlock(7243003)");
    } catch (const std::exception& e) {
        PQfinish(conn);
        throw std::runtime_error("realtime_triggers.sql failed: " + std::string(e.what()));
    }
    PQfinish(conn);
}

}  // namespace corvane::realtime
