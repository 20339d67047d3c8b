// postgres_changes: the LISTEN connection, the row checks that decide who may see a change,
// and its delivery to the channels that subscribed to it; the notify triggers it listens to.
#include "realtime/hub.h"

#include "core/util.h"
#include "db/pool.h"
#include "realtime/hub_internal.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

namespace corvane::realtime {

using nlohmann::json;

namespace {

const char* kNotifyChannel = "corvane_realtime";
// Notes checked together at most; a bulk change is sent in several batches.
const std::size_t kMaxBatch = 1000;

}  // namespace

void Hub::start() {
    // Column lists are read once: the join checks filters against them on the socket thread.
    // A table an older database does not have yet has no columns (and sends no changes).
    auto lease = pool_.acquire();
    for (const auto& table : tables()) {
        auto r = db::exec(lease.get(),
                          "select a.attname, t.typname from pg_attribute a join pg_type t on t.oid = a.atttypid "
                          "where a.attrelid = to_regclass('public.' || quote_ident($1)) and a.attnum > 0 "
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
        std::string schema, table, type, idText, org, userId;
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
        ch.userId = scalarText(note.value("user_id", json())).value_or("");
        // What is known before reading the row: the note's row, or its key and inventory (and
        // the member, for a membership).
        ch.known = ch.noteRecord.is_object() ? ch.noteRecord : json{{"id", ch.id}, {"organization_id", ch.org}};
        if (!ch.noteRecord.is_object() && !ch.userId.empty()) ch.known["user_id"] = ch.userId;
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
                // Members of the row's inventory only, and the member whose membership it was;
                // the key alone, as with row-level security on.
                const bool ownMembership = ch.table == "memberships" && !ch.userId.empty() &&
                                           stringField(groups[t.group], "sub") == ch.userId;
                if (!member && !ownMembership) continue;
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
