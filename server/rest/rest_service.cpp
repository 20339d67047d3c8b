/*
 * Answers a REST request by turning it into one SQL statement, run under the caller's role, and
 * shaping the result into an HTTP response. RestService::handle takes a snapshot of the schema,
 * checks the request text and headers, fills a Context and passes on to handleTable or handleRpc.
 * Reads end in readRows and table writes in finishWrite, and both run their statement through a
 * Transaction, which rolls back whatever was not committed. Failures travel as thrown ApiError
 * values up to handle. loadSchema must have succeeded once before requests can be served.
 */
#include "rest_service.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "api_error.h"
#include "core/json_limits.h"
#include "core/text.h"
#include "query_grammar.h"
#include "schema_cache.h"
#include "sql_builder.h"

namespace rest {

namespace {

using json = nlohmann::json;
using ResultPtr = std::unique_ptr<PGresult, decltype(&PQclear)>;

constexpr const char* kJsonType = "application/json; charset=utf-8";
constexpr const char* kObjectType = "application/vnd.pgrst.object+json; charset=utf-8";
constexpr const char* kCsvType = "text/csv; charset=utf-8";

// An absent header and an empty one look the same to callers: both give an empty string.
std::string header(const Request& r, const std::string& name) {
    auto it = r.headers.find(name);
    return it == r.headers.end() ? std::string() : it->second;
}

bool wantsSingleObject(const Request& r) {
    return header(r, "accept").find("application/vnd.pgrst.object+json") != std::string::npos;
}

bool wantsCsv(const Request& r) {
    std::string accept = header(r, "accept");
    std::transform(accept.begin(), accept.end(), accept.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
    // A request that accepts both forms gets the single object, so the single and csv flags of
    // Context are never both set.
    return accept.find("text/csv") != std::string::npos && !wantsSingleObject(r);
}

// One CSV field: quoted when it holds a comma, a quote or a line break, quotes doubled.
void appendCsvField(std::string& out, const std::string& value) {
    if (value.find_first_of(",\"\r\n") == std::string::npos) {
        out += value;
        return;
    }
    out += '"';
    for (char ch : value) {
        // With the outer quotes, say "hi" becomes "say ""hi""".
        if (ch == '"') out += '"';
        out += ch;
    }
    out += '"';
}

// For CSV the rows come from the database as arrays of [column, text] pairs (json_each_text
// keeps the column order and the exact text of every value, numbers included).
const char* kCsvBodyExpr =
    "COALESCE(json_agg((SELECT json_agg(json_build_array(pgrst_e.key, pgrst_e.value))"
    " FROM json_each_text(to_json(pgrst_t)) pgrst_e)), '[]')::text";

// Those rows as CSV: a header line of the first row's columns, then one line per row; null is
// an empty field, nested values their JSON text. No rows, no lines.
std::string csvFromPairs(const std::string& body) {
    json rows = json::parse(body, nullptr, false);
    // The header line comes from the first row, so a body that is not a list of arrays gives empty
    // text. One row with id 1 and a null name gives the lines "id,name" and "1,".
    if (!rows.is_array() || rows.empty() || !rows[0].is_array()) return {};
    std::string out;
    for (std::size_t i = 0; i < rows[0].size(); ++i) {
        if (i) out += ',';
        appendCsvField(out, rows[0][i][0].get<std::string>());
    }
    for (const auto& row : rows) {
        out += '\n';
        // A row without pairs still takes up its line, which stays empty.
        if (!row.is_array()) continue;
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i) out += ',';
            if (row[i][1].is_string()) appendCsvField(out, row[i][1].get<std::string>());
        }
    }
    return out;
}

// Used for functions that yield bare values; it is thrown before the call is sent, so the function
// has not run.
ApiError csvUnavailable() {
    return ApiError(406, "PGRST107", "None of these media types are available: text/csv");
}

Response errorResponse(const ApiError& e, bool head) {
    Response r;
    r.status = e.status;
    r.headers.emplace_back("Content-Type", kJsonType);
    // HTTP requires a 401 answer to name the scheme the client should use.
    if (e.status == 401) r.headers.emplace_back("WWW-Authenticate", "Bearer");
    // A HEAD answer has no body but keeps the status and headers of the error.
    if (!head) r.body = e.toJson();
    return r;
}

// Text that PostgreSQL cannot take as text: a NUL (libpq would cut the value there, so
// "a%00b" would match "a") or bytes that are not UTF-8. Answered as the database would.
void checkRequestText(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    // NUL is a valid UTF-8 character, so it needs a test of its own. The text must already be
    // percent-decoded, or %00 would go unnoticed.
    if (auto nul = text.find('\0'); nul != std::string_view::npos)
        throw ApiError(400, "22021", "invalid byte sequence for encoding \"UTF8\": 0x00");
    if (auto i = corvane::utf8ErrorOffset(text); i != std::string_view::npos) {
        // Name the first offending byte, as PostgreSQL does.
        unsigned char b = static_cast<unsigned char>(text[i]);
        // The two halves of the byte index the digit table: 0xc3 gives c and then 3.
        throw ApiError(400, "22021", std::string("invalid byte sequence for encoding \"UTF8\": 0x") + hex[b >> 4] + hex[b & 15]);
    }
}

ApiError invalidJson(const std::string& why) { return ApiError(400, "PGRST102", "Empty or invalid json", why); }

// One request, one transaction: role and claims are transaction-local, so a pooled
// connection carries nothing over to the next request. BEGIN, the settings, the statement and,
// when nothing is left to decide, COMMIT travel in one pipeline: one round trip per request.
class Transaction {
public:
    // Prepares the settings but sends no BEGIN; the first exec() does that. The connection is
    // borrowed and must outlive this object, whose destructor may still use it.
    Transaction(PGconn* conn, const Caller& caller, const Request& req, bool readOnly)
        : conn_(conn), anon_(caller.role == "anon"), readOnly_(readOnly) {
        // The role becomes the database role of the transaction, so a name outside this list is
        // refused before anything is sent.
        static const char* kRoles[] = {"anon", "authenticated", "service_role"};
        if (std::find(std::begin(kRoles), std::end(kRoles), caller.role) == std::end(kRoles))
            throw ApiError(401, "PGRST301", "JWT role is not allowed", "role \"" + caller.role + "\" is not a client role");
        json claims = corvane::parseJsonBounded(caller.claimsJson.empty() ? "{}" : caller.claimsJson);
        // Claims that do not parse to an object count as none; the role is then filled in so that
        // SQL reading the claims still finds one.
        if (!claims.is_object()) claims = json::object();
        if (!claims.contains("role")) claims["role"] = caller.role;
        auto claimText = [&](const char* k) {
            return claims.contains(k) && claims[k].is_string() ? claims[k].get<std::string>() : std::string();
        };
        // The order is tied to the set_config statement in exec(): $1 role, $2 claims, $3 method,
        // $4 path, $5 sub, $6 email. A change here needs the same change there.
        settings_ = {caller.role, claims.dump(), req.method, "/" + req.path, claimText("sub"), claimText("email")};
        // A pooled connection must start clean: nothing of an earlier user's transaction survives.
        auto state = PQtransactionStatus(conn_);
        // libpq knows the status without asking the server, so a clean connection costs no round
        // trip here.
        if (state == PQTRANS_INTRANS || state == PQTRANS_INERROR) PQclear(PQexec(conn_, "ROLLBACK"));
    }
    ~Transaction() {
        // Covers every exit that skips finish(), such as an exception after the statement has run.
        // Once the transaction has ended, open_ is false and nothing is sent.
        if (open_) PQclear(PQexec(conn_, "ROLLBACK"));
    }

    // Runs `sql`; with `commit` the transaction ends with it (a failure rolls back instead).
    ResultPtr exec(const std::string& sql, const std::vector<std::optional<std::string>>& params, bool commit = false) {
        if (params.size() > 65535)  // the protocol's limit; more can only come from an abusive query string
            throw ApiError(400, "PGRST100", "\"failed to parse filter\" (line 1, column 1)",
                           "the request carries more than 65535 values");
        // Entering pipeline mode fails when the connection is still busy; with no result to read,
        // errorFromResult reports the connection's own message as a 503.
        if (PQenterPipelineMode(conn_) != 1) throw errorFromResult(nullptr, conn_, anon_);
        // Counts the queued statements, without the sync point. The receive loop below depends on
        // it to tell which results belong to which statement.
        int sent = 0;
        bool ok = true;
        // Only the first exec() of a Transaction opens it and applies the settings; a later one
        // would send just its own statement.
        if (!begun_) {
            ok = ok && send(readOnly_ ? "BEGIN ISOLATION LEVEL READ COMMITTED READ ONLY" : "BEGIN ISOLATION LEVEL READ COMMITTED", {});
            // The third argument, true, limits each setting to this transaction, so BEGIN must
            // come before it. The caller's statement comes after it and therefore runs with the
            // caller's role and claims.
            ok = ok && send("select set_config('role', $1, true), set_config('request.jwt.claims', $2, true), "
                            "set_config('request.method', $3, true), set_config('request.path', $4, true), "
                            "set_config('request.jwt.claim.sub', $5, true), set_config('request.jwt.claim.role', $1, true), "
                            "set_config('request.jwt.claim.email', $6, true), "
                            "set_config('search_path', 'public, extensions', true)",
                            settings_);
            sent += 2;
        }
        ok = ok && send(sql, params);
        ++sent;
        if (commit) {
            ok = ok && send("COMMIT", {});
            ++sent;
        }
        // The sync point sends the queue and bounds the damage of an error: after a failure the
        // server skips everything up to it. A failed statement therefore also skips the COMMIT
        // queued behind it.
        ok = ok && PQpipelineSync(conn_) == 1;
        if (!ok) {
            PQexitPipelineMode(conn_);
            throw errorFromResult(nullptr, conn_, anon_);
        }
        // Set before any result is read, so that an error in one of the statements still leads to
        // a ROLLBACK in the destructor.
        begun_ = true;
        open_ = true;
        ResultPtr error(nullptr, &PQclear);
        ResultPtr main(nullptr, &PQclear);
        for (int i = 0; i < sent; ++i) {
            // On a first call with commit four statements are queued: BEGIN is 0, the settings 1,
            // the caller's statement 2 and COMMIT 3, so the main one is at 4 - 2 = 2.
            bool isMain = i == sent - (commit ? 2 : 1);
            bool isCommit = commit && i == sent - 1;
            while (PGresult* raw = PQgetResult(conn_)) {
                ResultPtr r(raw, &PQclear);
                auto st = PQresultStatus(raw);
                if (st == PGRES_FATAL_ERROR) {
                    // The first error is the cause. Statements skipped because of it report a
                    // different status and are ignored.
                    if (!error) error = std::move(r);
                } else if (st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK) {
                    if (isMain) main = std::move(r);
                    // Only a COMMIT that succeeded closes the transaction; after a failed one,
                    // open_ stays true and the destructor rolls back.
                    if (isCommit) open_ = false;
                }
            }
        }
        // Drain up to the sync point so the connection is ready for the next statement.
        while (PGresult* raw = PQgetResult(conn_)) {
            auto st = PQresultStatus(raw);
            PQclear(raw);
            if (st == PGRES_PIPELINE_SYNC) break;
        }
        // PQexec is not allowed in pipeline mode, and both finish() and the destructor use it, so
        // the mode must be left before anything is thrown.
        PQexitPipelineMode(conn_);
        if (error) throw errorFromResult(error.get(), conn_, anon_);
        // No error and no main result means the answer never arrived, for example because the
        // connection broke.
        if (!main) throw errorFromResult(nullptr, conn_, anon_);
        return main;
    }

    bool readOnly() const { return readOnly_; }

    // Does nothing when exec() already committed, so callers can end with it in either case. open_
    // is cleared first so that the destructor does not send a second ROLLBACK if this one fails.
    void finish(bool commit) {
        if (!open_) return;
        open_ = false;
        ResultPtr r(PQexec(conn_, commit ? "COMMIT" : "ROLLBACK"), &PQclear);
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) throw errorFromResult(r.get(), conn_, anon_);
    }

private:
    // Queues one statement with its parameters as text; an empty optional becomes SQL NULL. The
    // pointers refer to strings owned by params, which need to live only for this call, since
    // libpq copies them into its send buffer.
    bool send(const std::string& sql, const std::vector<std::optional<std::string>>& params) {
        std::vector<const char*> values;
        values.reserve(params.size());
        for (const auto& v : params) values.push_back(v ? v->c_str() : nullptr);
        return PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                                 nullptr, 0) == 1;
    }

    PGconn* conn_;
    bool anon_;
    bool readOnly_;
    bool begun_ = false;
    bool open_ = false;
    std::vector<std::optional<std::string>> settings_;
};

// Reads a column of the first row. No row and SQL NULL both give an empty string, so callers
// choose what that stands for.
std::string cell(const PGresult* r, int col) {
    return PQntuples(r) == 0 || PQgetisnull(r, 0, col) ? std::string() : std::string(PQgetvalue(r, 0, col));
}

// -1 stands for a missing number. readRows and contentRange take it as "total not known".
long long cellInt(const PGresult* r, int col) {
    auto v = cell(r, col);
    return v.empty() ? -1 : std::stoll(v);
}

struct RangeRequest {
    long long offset = 0;
    std::optional<long long> limit;
};

// Combines limit/offset with a "Range: a-b" header; the narrower window wins.
RangeRequest effectiveRange(const Request& req, const LevelModifiers* root) {
    // lo and hi are inclusive row positions. With limit=10 and offset=20 they are 20 and 29; a
    // header of 25-49 then narrows them to 25 and 29, which gives offset 25 and limit 5.
    long long lo = 0;
    std::optional<long long> hi;
    if (root) {
        if (root->offset) lo = *root->offset;
        if (root->limit) hi = lo + *root->limit - 1;
    }
    std::string range = header(req, "range");
    // Drops a unit in front, so items=0-9 is read as 0-9.
    if (auto eq = range.find('='); eq != std::string::npos) range = range.substr(eq + 1);
    auto dash = range.find('-');
    // Each side may have at most 18 digits, which always fits a long long, so stoll cannot
    // overflow. A header in another form is ignored rather than refused. An open end as in 10- is
    // allowed and leaves b empty.
    if (!range.empty() && dash != std::string::npos && dash > 0 &&
        range.substr(0, dash).find_first_not_of("0123456789") == std::string::npos &&
        range.substr(dash + 1).find_first_not_of("0123456789") == std::string::npos && dash < 19 &&
        range.size() - dash < 20) {
        long long a = std::stoll(range.substr(0, dash));
        std::optional<long long> b;
        if (dash + 1 < range.size()) b = std::stoll(range.substr(dash + 1));
        if (b && *b < a)
            throw ApiError(416, "PGRST103", "Requested range not satisfiable",
                           "The lower boundary must be lower than or equal to the upper boundary in the Range header.");
        lo = std::max(lo, a);
        if (b) hi = hi ? std::min(*hi, *b) : *b;
    }
    RangeRequest out;
    out.offset = lo;
    // Windows that do not overlap would give a negative count; clamped to 0 they yield an empty
    // page. limit=0 also ends up here, with hi one below lo.
    if (hi) out.limit = std::max(0LL, *hi - lo + 1);
    return out;
}

std::string contentRange(long long lower, long long count, long long total) {
    std::string t = total < 0 ? "*" : std::to_string(total);
    if (count <= 0 || total == 0) return "*/" + t;
    return std::to_string(lower) + "-" + std::to_string(lower + count - 1) + "/" + t;
}

void addPreferenceApplied(Response& r, const Preferences& prefs) {
    if (prefs.applied.empty()) return;
    std::string v;
    for (const auto& a : prefs.applied) v += (v.empty() ? "" : ", ") + a;
    r.headers.emplace_back("Preference-Applied", v);
}

ApiError singleObjectError(long long n) {
    return ApiError(406, "PGRST116", "JSON object requested, multiple (or no) rows returned",
                    "The result contains " + std::to_string(n) + " rows");
}

struct Context;
bool commitEarly(const Context& c, const Transaction& tx);

// What the handlers share about one request. The references point at objects held by
// RestService::handle, so a Context must not outlive that call.
struct Context {
    const Schema& schema;
    PGconn* conn;
    const Request& req;
    const Caller& caller;
    Preferences prefs;
    bool single;
    bool head;
    bool csv;
};

// The transaction can end together with the statement unless the answer may still have to
// roll it back (single-object check, tx=rollback).
bool commitEarly(const Context& c, const Transaction& tx) {
    // A read-only transaction has nothing to undo, so it may end early in any case. When this is
    // true, the handler's later finish() has no effect.
    return tx.readOnly() || (!c.single && !c.prefs.txRollback);
}

// A readable source of rows: a table, or a function call that yields rows.
struct Source {
    // The relation gives the columns and alias is the name the statement knows it by, already
    // quoted for SQL.
    const Relation* rel;
    std::string alias;
    std::string from;  // " FROM ... AS alias"
    std::string with;  // "WITH ... " the statement starts with, or ""
};

// Builds and runs the one SELECT behind table reads and function calls that yield rows. setResult
// is false for a function that returns a single row; its body is then an object instead of an
// array.
Response readRows(Context& c, Transaction& tx, Params& params, const QueryParts& parts, const Source& src,
                  bool setResult) {
    SqlBuilder b(c.schema, params, parts.levels);
    std::vector<SelectItem> select = parts.select.value_or(std::vector<SelectItem>{{SelectItem::Kind::Star, "*"}});
    std::vector<std::string> inner;
    // inner is passed from selectList() to where(), so selectList() has to run first. Both also
    // add to the same params, which keeps the placeholders of the whole statement in one
    // numbering.
    std::string list = b.selectList(*src.rel, src.alias, select, "", inner);
    std::string where = b.where(*src.rel, src.alias, "", inner);
    std::string order = b.orderBy(*src.rel, src.alias, "");
    b.checkAllLevelsUsed();
    RangeRequest range = effectiveRange(c.req, b.level(""));
    std::string page;
    if (range.limit) page += " LIMIT " + std::to_string(*range.limit);
    if (range.offset > 0) page += " OFFSET " + std::to_string(range.offset);
    // Taking element 0 of the aggregate gives the bare object, or SQL NULL when there is no row,
    // which becomes the text null further down.
    bool objectBody = c.single || !setResult;
    // The total is counted over the filtered source without LIMIT and OFFSET. If it was not asked
    // for, the column is NULL, which cellInt turns into -1.
    std::string countExpr = c.prefs.countExact && setResult ? "(SELECT count(*)" + src.from + where + ")" : "NULL::bigint";
    std::string bodyExpr = c.csv       ? kCsvBodyExpr
                           : objectBody ? "(json_agg(pgrst_t) -> 0)::text"
                                        : "COALESCE(json_agg(pgrst_t), '[]')::text";
    // The statement yields one row with three columns, read by position below: the total, the
    // number of rows on this page and the body as text.
    std::string sql = src.with + "SELECT " + countExpr + ", count(*), " + bodyExpr + " FROM (SELECT " + list +
                      src.from + where + order + page + ") pgrst_t";
    auto res = tx.exec(sql, params.values(), commitEarly(c, tx));
    long long total = cellInt(res.get(), 0);
    long long n = cellInt(res.get(), 1);
    Response r;
    if (c.single && n != 1) throw singleObjectError(n);
    // Possible only when a total was counted. An offset equal to the total is still accepted and
    // gives an empty page.
    if (total >= 0 && range.offset > total) {
        ApiError e(416, "PGRST103", "Requested range not satisfiable",
                   "An offset of " + std::to_string(range.offset) + " was requested, but there are only " +
                       std::to_string(total) + " rows.");
        // Returned rather than thrown, because an ApiError has no place for the extra
        // Content-Range header.
        Response er = errorResponse(e, c.head);
        er.headers.emplace_back("Content-Range", "*/" + std::to_string(total));
        return er;
    }
    r.status = 200;
    if (total >= 0 && n < total) r.status = 206;  // a counted answer that is only part of the whole
    r.headers.emplace_back("Content-Type", c.csv ? kCsvType : c.single ? kObjectType : kJsonType);
    // A call that yields one row answers a range of that row, counted when asked.
    r.headers.emplace_back("Content-Range", setResult ? contentRange(range.offset, n, total)
                                                      : contentRange(0, n, c.prefs.countExact ? n : -1));
    addPreferenceApplied(r, c.prefs);
    std::string body = cell(res.get(), 2);
    if (body.empty()) body = objectBody ? "null" : "[]";
    // At this point the body holds the column and value pairs that kCsvBodyExpr asked for, not
    // finished CSV.
    if (c.csv) body = csvFromPairs(body);
    // HEAD runs the same statement as GET, so its status and headers agree with it; only the body
    // is left out.
    if (!c.head) r.body = std::move(body);
    tx.finish(!c.prefs.txRollback);
    return r;
}

json parseBody(const std::string& body) {
    corvane::JsonProblem problem;
    json j = corvane::parseJsonBounded(body, &problem);
    // Tested first so that the client learns about the depth limit instead of getting the general
    // message for text that is not JSON.
    if (problem == corvane::JsonProblem::TooDeep)
        throw invalidJson("the request body nests arrays and objects more than " +
                          std::to_string(corvane::kMaxJsonDepth) + " levels deep");
    if (j.is_discarded()) throw invalidJson("the request body is not valid JSON");
    return j;
}

// Refuses unknown names before they become part of a statement. The reference points into rel and
// is valid as long as rel is.
const Column& requireWriteColumn(const Relation& rel, const std::string& name) {
    const Column* col = rel.column(name);
    if (!col)
        throw ApiError(400, "PGRST204",
                       "Could not find the '" + name + "' column of '" + rel.name + "' in the schema cache");
    return *col;
}

// After INSERT/UPDATE/DELETE: reads back the written rows when asked, decides status and headers.
Response finishWrite(Context& c, Transaction& tx, Params& params, const QueryParts& parts, const Relation& rel,
                     const std::string& dml, int okStatus, bool isInsert, bool canReturn200) {
    // With return=representation the write is wrapped in a query that returns its rows; otherwise
    // the write runs alone and only its row count is read.
    bool representation = c.prefs.ret == Preferences::Return::Representation;
    Response r;
    long long n = 0;
    long long inserted = -1;
    std::string body;
    if (representation) {
        SqlBuilder b(c.schema, params, parts.levels);
        std::vector<SelectItem> select = parts.select.value_or(std::vector<SelectItem>{{SelectItem::Kind::Star, "*"}});
        std::vector<std::string> inner;
        // The CTE below gets the table's own name as its alias, so a select list built for the
        // table also fits the written rows.
        std::string alias = quoteIdent(rel.name);
        std::string list = b.selectList(rel, alias, select, "", inner);
        b.checkAllLevelsUsed();
        std::string bodyExpr = c.csv      ? kCsvBodyExpr
                               : c.single ? "(json_agg(pgrst_t) -> 0)::text"
                                          : "COALESCE(json_agg(pgrst_t), '[]')::text";
        // A row that was just inserted has xmax 0, while one updated through ON CONFLICT does not,
        // so this counts the new rows of an upsert.
        std::string insertedExpr = canReturn200 ? "(SELECT count(*) FROM pgrst_w WHERE pgrst_inserted)" : "NULL::bigint";
        // The new values reach the outer query only through RETURNING: all parts of one statement
        // see the same snapshot, so reading the table itself would show the old rows.
        std::string sql = "WITH pgrst_w AS (" + dml + " RETURNING " + alias + ".*" +
                          (canReturn200 ? ", (" + alias + ".xmax = 0) AS pgrst_inserted" : "") + ") SELECT " +
                          insertedExpr + ", count(*), " + bodyExpr + " FROM (SELECT " + list + " FROM pgrst_w AS " +
                          alias + ") pgrst_t";
        auto res = tx.exec(sql, params.values(), commitEarly(c, tx));
        inserted = cellInt(res.get(), 0);
        n = cellInt(res.get(), 1);
        body = cell(res.get(), 2);
        if (body.empty()) body = c.single ? "null" : "[]";
    } else {
        auto res = tx.exec(dml, params.values(), commitEarly(c, tx));
        // libpq returns an empty string when the command reports no row count, and stoll would
        // throw on that.
        const char* tuples = PQcmdTuples(res.get());
        n = tuples && *tuples ? std::stoll(tuples) : 0;
    }
    if (c.single && n != 1) throw singleObjectError(n);  // the transaction rolls back
    r.status = okStatus;
    if (representation) {
        if (!isInsert) r.status = 200;
        else if (canReturn200 && n > 0 && inserted == 0) r.status = 200;
        r.headers.emplace_back("Content-Type", c.csv ? kCsvType : c.single ? kObjectType : kJsonType);
        if (c.csv) body = csvFromPairs(body);
        if (!c.head) r.body = std::move(body);
    }
    long long total = c.prefs.countExact ? n : -1;
    r.headers.emplace_back("Content-Range", isInsert ? "*/" + (total < 0 ? std::string("*") : std::to_string(total))
                                                     : contentRange(0, n, total));
    addPreferenceApplied(r, c.prefs);
    tx.finish(!c.prefs.txRollback);
    return r;
}

Response insertRows(Context& c, const Relation& rel, const QueryParts& parts) {
    json body = parseBody(c.req.body);
    // The pointers refer into body, which therefore has to stay unchanged while rows is in use.
    std::vector<const json*> rows;
    if (body.is_object()) rows.push_back(&body);
    else if (body.is_array()) {
        for (const auto& e : body) {
            if (!e.is_object()) throw invalidJson("every element of the array must be a JSON object");
            rows.push_back(&e);
        }
    } else {
        throw invalidJson("the request body must be a JSON object or an array of objects");
    }
    std::vector<std::string> columns;
    // An explicit columns list decides what is written, and body keys outside it are ignored.
    // Without one, the union of the keys of all rows is used: a row with only a and one with only
    // b give the columns a and b.
    if (parts.columns) {
        columns = *parts.columns;
    } else {
        for (const json* row : rows)
            for (const auto& [k, v] : row->items())
                if (std::find(columns.begin(), columns.end(), k) == columns.end()) columns.push_back(k);
    }
    // Checked before the Transaction is made, so an unknown column costs no work in the database.
    for (const auto& col : columns) requireWriteColumn(rel, col);

    Transaction tx(c.conn, c.caller, c.req, false);
    Params params;
    std::string alias = quoteIdent(rel.name);
    std::string table = "public." + alias;
    std::string dml;
    // An empty array still runs as an INSERT, one that selects nothing, so the table's privileges
    // apply and the answer has the usual form with zero rows.
    if (rows.empty()) {
        dml = "INSERT INTO " + table + " AS " + alias + " SELECT * FROM " + table + " WHERE false";
    } else if (columns.empty()) {
        // DEFAULT VALUES creates exactly one row, so it cannot stand for several empty objects.
        if (rows.size() != 1) throw invalidJson("objects without keys can only be inserted one at a time");
        dml = "INSERT INTO " + table + " AS " + alias + " DEFAULT VALUES";
    } else {
        // The body is sent as it was received, not as a dump of the parsed value, so a long
        // decimal number is not rounded on the way. PostgreSQL converts it to the column types.
        std::string bodyParam = params.add(c.req.body);
        // A single object is wrapped in an array, so one form of statement serves both kinds of
        // body.
        std::string rowsJson = "CASE WHEN json_typeof(" + bodyParam + "::json) = 'array' THEN " + bodyParam +
                               "::json ELSE json_build_array(" + bodyParam + "::json) END";
        std::string cols, picks;
        for (size_t i = 0; i < columns.size(); ++i) {
            cols += (i ? ", " : "") + quoteIdent(columns[i]);
            std::string pick = "pgrst_body." + quoteIdent(columns[i]);
            if (c.prefs.missingDefault) {
                // A key absent from a row takes the column default (evaluated per row), not NULL.
                const std::string& def = rel.column(columns[i])->defaultExpr;
                // The ? operator tests whether the key is in the row's JSON, so an explicit null
                // stays NULL and only a missing key takes the default. The column lookup above
                // cannot give null because requireWriteColumn has accepted each name.
                pick = "CASE WHEN pgrst_row.val::jsonb ? " + params.add(columns[i]) + " THEN " + pick + " ELSE " +
                       (def.empty() ? std::string("NULL") : def) + " END";
            }
            picks += (i ? ", " : "") + pick;
        }
        // This form keeps each row's original JSON next to its typed record.
        // json_populate_recordset would turn missing keys into NULL and leave nothing to test.
        if (c.prefs.missingDefault)
            dml = "INSERT INTO " + table + " AS " + alias + " (" + cols + ") SELECT " + picks +
                  " FROM json_array_elements(" + rowsJson + ") pgrst_row(val)" +
                  " CROSS JOIN LATERAL json_populate_record(NULL::" + table + ", pgrst_row.val) pgrst_body";
        else
            dml = "INSERT INTO " + table + " AS " + alias + " (" + cols + ") SELECT " + picks +
                  " FROM json_populate_recordset(NULL::" + table + ", " + rowsJson + ") pgrst_body";
        if (c.prefs.resolution != Preferences::Resolution::None) {
            // on_conflict names the columns that identify a duplicate; without it the primary key
            // is used.
            std::vector<std::string> conflict = parts.onConflict.value_or(rel.primaryKey);
            if (conflict.empty())
                throw ApiError(400, "PGRST100", "\"failed to parse on_conflict parameter\" (line 1, column 1)",
                               "the table has no primary key; name the conflict columns with on_conflict");
            std::string target;
            for (size_t i = 0; i < conflict.size(); ++i) {
                if (!rel.column(conflict[i])) throw unknownColumn(rel.name, conflict[i]);
                target += (i ? ", " : "") + quoteIdent(conflict[i]);
            }
            if (c.prefs.resolution == Preferences::Resolution::IgnoreDuplicates) {
                // Rows skipped by DO NOTHING are not returned and not counted, so the answer
                // covers only the rows that were inserted.
                dml += " ON CONFLICT (" + target + ") DO NOTHING";
            } else {
                // EXCLUDED is the row that was to be inserted. Columns that were not sent are not
                // listed and keep their stored values.
                dml += " ON CONFLICT (" + target + ") DO UPDATE SET ";
                for (size_t i = 0; i < columns.size(); ++i)
                    dml += (i ? ", " : "") + quoteIdent(columns[i]) + " = EXCLUDED." + quoteIdent(columns[i]);
            }
        }
    }
    bool merge = c.prefs.resolution == Preferences::Resolution::MergeDuplicates;
    // The 200 answer is possible only for the branch that built ON CONFLICT DO UPDATE; the
    // statements for empty arrays and for rows without keys are excluded.
    return finishWrite(c, tx, params, parts, rel, dml, 201, true, merge && !rows.empty() && !columns.empty());
}

Response updateRows(Context& c, const Relation& rel, const QueryParts& parts) {
    json body = parseBody(c.req.body);
    if (!body.is_object()) throw invalidJson("the request body must be a JSON object");
    std::vector<std::string> columns;
    // Each key is checked against the table and collected in one pass, before a transaction
    // exists.
    for (const auto& [k, v] : body.items()) {
        requireWriteColumn(rel, k);
        columns.push_back(k);
    }
    Transaction tx(c.conn, c.caller, c.req, false);
    Params params;
    std::string alias = quoteIdent(rel.name);
    std::string table = "public." + alias;
    SqlBuilder b(c.schema, params, parts.levels);
    std::string where = b.where(rel, alias, "", {});
    std::string dml;
    if (columns.empty()) {
        // Nothing to set: touch no row, answer as an update that matched nothing.
        dml = "DELETE FROM " + table + " AS " + alias + " WHERE false";
    } else {
        std::string bodyParam = params.add(c.req.body);
        dml = "UPDATE " + table + " AS " + alias + " SET ";
        for (size_t i = 0; i < columns.size(); ++i)
            dml += (i ? ", " : "") + quoteIdent(columns[i]) + " = pgrst_body." + quoteIdent(columns[i]);
        // The record function yields a single row, so each matching table row is joined with it
        // once and gets the same new values.
        dml += " FROM (SELECT * FROM json_populate_record(NULL::" + table + ", " + bodyParam + "::json)) pgrst_body" + where;
    }
    return finishWrite(c, tx, params, parts, rel, dml, 204, false, false);
}

// PUT: one whole row, named by "pk=eq.value" filters on exactly the primary key, inserted or replaced.
Response putRow(Context& c, const Relation& rel, const QueryParts& parts) {
    // Built once because several checks below throw the same error.
    ApiError wrongFilters(405, "PGRST105", "Filters must include all and only primary key columns with 'eq' operators");
    std::map<std::string, std::string> keyValues;
    // The empty path is the level of the table itself. Filters on embedded resources, and a limit
    // or offset, make no sense for a single named row.
    for (const auto& [path, level] : parts.levels) {
        if (!path.empty() || level.limit || level.offset) throw wrongFilters;
        for (const auto& node : level.conditions) {
            const Filter& f = node.filter;
            if (node.kind != LogicNode::Kind::Leaf || f.negate || f.op != "eq" ||
                std::find(rel.primaryKey.begin(), rel.primaryKey.end(), f.column) == rel.primaryKey.end() ||
                !keyValues.emplace(f.column, f.value).second)
                throw wrongFilters;
        }
    }
    // Each filter is on a key column and emplace refused duplicates, so equal sizes mean that
    // every key column is named exactly once.
    if (rel.primaryKey.empty() || keyValues.size() != rel.primaryKey.size()) throw wrongFilters;
    json body = parseBody(c.req.body);
    // The element is copied first because body[0] lives inside the value that is being replaced.
    if (body.is_array() && body.size() == 1) body = json(body[0]);
    if (!body.is_object()) throw invalidJson("the request body must be one JSON object");
    std::vector<std::string> columns;
    for (const auto& [k, v] : body.items()) {
        requireWriteColumn(rel, k);
        columns.push_back(k);
    }
    for (const auto& [col, value] : keyValues) {
        auto it = body.find(col);
        // Values are compared as text: eq.5 matches both the number 5 and the string "5", but not
        // 5.0, which is dumped as 5.0.
        std::string given = it == body.end() ? "" : it->is_string() ? it->get<std::string>() : it->dump();
        if (it == body.end() || given != value)
            throw ApiError(400, "PGRST115", "Payload values do not match URL in primary key column(s)");
    }
    Transaction tx(c.conn, c.caller, c.req, false);
    Params params;
    std::string alias = quoteIdent(rel.name);
    std::string table = "public." + alias;
    // The raw body may be an object or an array with one element, so the statement uses the same
    // wrapping as insertRows.
    std::string bodyParam = params.add(c.req.body);
    std::string cols, picks, updates, target;
    for (size_t i = 0; i < columns.size(); ++i) {
        cols += (i ? ", " : "") + quoteIdent(columns[i]);
        picks += (i ? ", " : "") + ("pgrst_body." + quoteIdent(columns[i]));
        // This list cannot be empty: the check above made sure that the body contains every key
        // column, and there is at least one.
        updates += (i ? ", " : "") + quoteIdent(columns[i]) + " = EXCLUDED." + quoteIdent(columns[i]);
    }
    for (size_t i = 0; i < rel.primaryKey.size(); ++i) target += (i ? ", " : "") + quoteIdent(rel.primaryKey[i]);
    std::string dml = "INSERT INTO " + table + " AS " + alias + " (" + cols + ") SELECT " + picks +
                      " FROM json_populate_recordset(NULL::" + table + ", CASE WHEN json_typeof(" + bodyParam +
                      "::json) = 'array' THEN " + bodyParam + "::json ELSE json_build_array(" + bodyParam +
                      "::json) END) pgrst_body ON CONFLICT (" + target + ") DO UPDATE SET " + updates;
    // PUT passes isInsert as false, so it answers 204, or 200 with the row, whether the row was
    // new or replaced.
    return finishWrite(c, tx, params, parts, rel, dml, 204, false, false);
}

Response deleteRows(Context& c, const Relation& rel, const QueryParts& parts) {
    Transaction tx(c.conn, c.caller, c.req, false);
    Params params;
    std::string alias = quoteIdent(rel.name);
    // The filter values go into params, the same list that finishWrite passes on with the
    // statement and may extend for the select list.
    SqlBuilder b(c.schema, params, parts.levels);
    std::string dml = "DELETE FROM public." + alias + " AS " + alias + b.where(rel, alias, "", {});
    return finishWrite(c, tx, params, parts, rel, dml, 204, false, false);
}

// The closest known name, for a "Perhaps you meant" hint; empty when nothing is close.
template <typename Names>
std::string closestName(const std::string& wanted, const Names& names) {
    std::string best;
    // One more than the largest distance accepted, because the test below is strict. A name of 12
    // letters allows max(2, 4) = 4 edits; one of 4 letters allows 2, so user still finds users.
    size_t bestDistance = std::max<size_t>(2, wanted.size() / 3) + 1;
    for (const auto& entry : names) {
        const std::string& candidate = entry.first;
        // The difference in length is a lower bound for the edit distance, so such a candidate
        // cannot win and the table is not computed.
        if (candidate.size() > wanted.size() + bestDistance || wanted.size() > candidate.size() + bestDistance) continue;
        // Edit distance with a single row of the table: after step i, row[j] is the distance
        // between the first i letters of wanted and the first j of the candidate.
        std::vector<size_t> row(candidate.size() + 1);
        for (size_t j = 0; j <= candidate.size(); ++j) row[j] = j;
        for (size_t i = 1; i <= wanted.size(); ++i) {
            // diagonal keeps the value from the previous step at j - 1, which the loop has already
            // overwritten in row.
            size_t diagonal = row[0];
            row[0] = i;
            for (size_t j = 1; j <= candidate.size(); ++j) {
                size_t up = row[j];
                row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (wanted[i - 1] == candidate[j - 1] ? 0 : 1)});
                diagonal = up;
            }
        }
        // The strict comparison keeps the first candidate when two are equally close.
        if (row[candidate.size()] < bestDistance) {
            bestDistance = row[candidate.size()];
            best = candidate;
        }
    }
    return best;
}

Response handleTable(Context& c, const std::string& name) {
    // The name is only looked up here; the statements use the name from the schema cache. An
    // unknown table is reported before the query string is parsed, so a 404 comes before any parse
    // error.
    const Relation* rel = c.schema.table(name);
    if (!rel) {
        std::string near = closestName(name, c.schema.tables);
        throw ApiError(404, "PGRST205", "Could not find the table 'public." + name + "' in the schema cache",
                       std::nullopt,
                       near.empty() ? std::nullopt
                                    : std::optional<std::string>("Perhaps you meant the table 'public." + near + "'"));
    }
    QueryParts parts = parseQueryParts(c.req.rawQuery);
    const std::string& m = c.req.method;
    if (m == "GET" || m == "HEAD") {
        // Reads run in a read-only transaction, so a view that calls a writing function fails.
        // httpStatusForSqlState turns that failure, 25006, into 405.
        Transaction tx(c.conn, c.caller, c.req, true);
        Params params;
        std::string alias = quoteIdent(rel->name);
        Source src{rel, alias, " FROM public." + alias + " AS " + alias};
        return readRows(c, tx, params, parts, src, true);
    }
    if (m == "POST") return insertRows(c, *rel, parts);
    if (m == "PATCH") return updateRows(c, *rel, parts);
    if (m == "DELETE") return deleteRows(c, *rel, parts);
    if (m == "PUT") return putRow(c, *rel, parts);
    throw ApiError(405, "PGRST117", "Unsupported HTTP method: " + m);
}

// Returns the message and fills details with the longer text. The keys are taken by value to be
// sorted, so the wording does not depend on the order in the request: b and a give public.add(a,
// b).
std::string functionNotFoundMessage(const std::string& fn, std::vector<std::string> keys, bool post,
                                    std::string& details) {
    std::sort(keys.begin(), keys.end());
    std::string joined;
    for (const auto& k : keys) joined += (joined.empty() ? "" : ", ") + k;
    std::string qualified = "public." + fn;
    if (keys.empty()) {
        details = "Searched for the function " + qualified + " without parameters" +
                  (post ? std::string(" or with a single unnamed json/jsonb parameter") : "") +
                  ", but no matches were found in the schema cache.";
        return "Could not find the function " + qualified + " without parameters in the schema cache";
    }
    details = "Searched for the function " + qualified + " with parameter" + (keys.size() > 1 ? "s " : " ") + joined +
              (post ? " or with a single unnamed json/jsonb parameter" : "") +
              ", but no matches were found in the schema cache.";
    return "Could not find the function " + qualified + "(" + joined + ") in the schema cache";
}

// Finds the function by name and argument names, builds its call and picks the answer by the shape
// of the result: nothing, one bare value, a set of bare values, or rows, which go to readRows.
Response handleRpc(Context& c, const std::string& fnName) {
    const std::string& m = c.req.method;
    bool post = m == "POST";
    if (!post && m != "GET" && m != "HEAD")
        throw ApiError(405, "PGRST101", "Cannot use the " + m + " method on RPC");
    // Functions can be overloaded, so one name may have several entries. first equal to last means
    // that the name is not known at all.
    auto [first, last] = c.schema.functions.equal_range(fnName);
    std::set<std::string> argNames;
    for (auto it = first; it != last; ++it)
        for (const auto& a : it->second.args)
            if (!a.name.empty()) argNames.insert(a.name);

    // On GET the query string mixes arguments and filters. The argument names of all overloads
    // tell them apart, and the arguments end up in parts.extra. On POST they come from the body,
    // so the set is empty.
    QueryParts parts = parseQueryParts(c.req.rawQuery, post ? std::set<std::string>{} : argNames);
    json args = json::object();
    bool bodyIsObject = true;
    if (post) {
        std::string trimmed = c.req.body;
        // If there are only blanks, find_first_not_of gives npos and erase removes everything, so
        // a blank body counts as an object without arguments.
        trimmed.erase(0, trimmed.find_first_not_of(" \t\r\n"));
        args = trimmed.empty() ? json::object() : parseBody(c.req.body);
        bodyIsObject = args.is_object();
    } else {
        // Values from the URL are stored as JSON strings; json_to_record converts them to the
        // declared types later.
        for (const auto& [k, v] : parts.extra) args[k] = v;
    }
    std::vector<std::string> keys;
    if (bodyIsObject)
        for (const auto& [k, v] : args.items()) keys.push_back(k);

    std::vector<const Function*> matches;
    // A function with one unnamed json or jsonb parameter can take the whole body. It is only a
    // fallback for when no overload matches by name.
    const Function* wholeBody = nullptr;
    for (auto it = first; it != last; ++it) {
        const Function& f = it->second;
        if (post && f.args.size() == 1 && f.args[0].name.empty() &&
            (f.args[0].type == "json" || f.args[0].type == "jsonb"))
            wholeBody = &f;
        if (!bodyIsObject) continue;
        // An overload fits when each key names one of its parameters and each parameter without a
        // default is given. For f(a, b default 1) the keys {a} and {a, b} fit, while {} and {a, c}
        // do not.
        bool ok = std::all_of(keys.begin(), keys.end(), [&](const std::string& k) {
            return std::any_of(f.args.begin(), f.args.end(), [&](const Argument& a) { return a.name == k; });
        });
        ok = ok && std::all_of(f.args.begin(), f.args.end(), [&](const Argument& a) {
                 return a.hasDefault || (!a.name.empty() && args.contains(a.name));
             });
        if (ok) matches.push_back(&f);
    }
    if (matches.empty() && wholeBody) matches.push_back(wholeBody);
    if (matches.empty()) {
        std::string details;
        std::string message = functionNotFoundMessage(fnName, keys, post, details);
        // If the name exists but the arguments do not fit, the hint repeats that name; otherwise a
        // similar one is looked for.
        std::string near = first != last ? fnName : closestName(fnName, c.schema.functions);
        throw ApiError(404, "PGRST202", message, details,
                       near.empty() ? std::nullopt
                                    : std::optional<std::string>("Perhaps you meant to call the function public." + near));
    }
    // Only names are compared, not types, so f(a integer) and f(a text) both match the key a and
    // the choice is left to the client.
    if (matches.size() > 1) {
        std::string list;
        for (const Function* f : matches) {
            std::string sig;
            for (const auto& a : f->args) sig += (sig.empty() ? "" : ", ") + a.name + " => " + a.type;
            list += (list.empty() ? "" : ", ") + ("public." + fnName + "(" + sig + ")");
        }
        throw ApiError(300, "PGRST203", "Could not choose the best candidate function between: " + list, std::nullopt,
                       "Try renaming the parameters or the function itself in the database so function overloading "
                       "can be resolved");
    }
    const Function& f = *matches.front();

    // GET and HEAD call the function in a read-only transaction, so one that tries to write is
    // refused by the database and answered with 405.
    Transaction tx(c.conn, c.caller, c.req, !post);
    Params params;
    std::string call = "public." + quoteIdent(f.name) + "(";
    std::string argsFrom;
    if (&f == wholeBody && !(bodyIsObject && f.args.empty())) {
        // The body goes in as one parameter, cast to the declared json or jsonb type; a missing
        // body becomes an empty object.
        call += params.add(c.req.body.empty() ? "{}" : c.req.body) + "::" + f.args[0].type;
    } else {
        std::string defs;
        bool firstArg = true;
        for (const auto& a : f.args) {
            // Arguments that were not given are left out of the call, so that the function's own
            // defaults apply.
            if (a.name.empty() || !args.contains(a.name)) continue;
            call += (firstArg ? "" : ", ") + quoteIdent(a.name) + " := pgrst_args." + quoteIdent(a.name);
            defs += (firstArg ? "" : ", ") + quoteIdent(a.name) + " " + a.type;
            firstArg = false;
        }
        // All arguments travel in one JSON parameter, which json_to_record unpacks into typed
        // columns. With a and b given, the call reads a := pgrst_args.a, b := pgrst_args.b, and
        // defs lists both with their types.
        if (!firstArg) argsFrom = "json_to_record(" + params.add(args.dump()) + "::json) AS pgrst_args(" + defs + ")";
    }
    call += ")";
    std::string argsFromClause = argsFrom.empty() ? "" : " FROM " + argsFrom;

    // There is no value to report, so the function is run for its effect and answered with 204,
    // without a body.
    if (f.shape == Function::Shape::Void) {
        tx.exec("SELECT " + call + argsFromClause, params.values(), commitEarly(c, tx));
        Response r;
        r.status = 204;
        addPreferenceApplied(r, c.prefs);
        tx.finish(!c.prefs.txRollback);
        return r;
    }
    // A bare value has no columns to make CSV of.
    if (f.shape == Function::Shape::Scalar && c.csv) throw csvUnavailable();
    if (f.shape == Function::Shape::Scalar && !f.returnsSet) {
        auto res = tx.exec("SELECT to_json(" + call + ")::text" + argsFromClause, params.values(), commitEarly(c, tx));
        Response r;
        r.status = 200;
        r.headers.emplace_back("Content-Type", kJsonType);
        std::string body = cell(res.get(), 0);
        // An empty cell can only mean SQL NULL here, since even an empty string is written by
        // to_json as two quotes.
        if (!c.head) r.body = body.empty() ? "null" : body;
        r.headers.emplace_back("Content-Range", contentRange(0, 1, c.prefs.countExact ? 1 : -1));
        addPreferenceApplied(r, c.prefs);
        tx.finish(!c.prefs.txRollback);
        return r;
    }
    // LATERAL lets the function call read the columns of pgrst_args, which stands before it in the
    // same FROM.
    std::string from = argsFrom.empty() ? " FROM " : " FROM " + argsFrom + ", LATERAL ";
    if (f.shape == Function::Shape::Scalar) {
        // setof a scalar type: an array of bare values, paged like rows.
        auto level = parts.levels.find("");
        // No SqlBuilder is used for bare values, so limit and offset are taken directly from the
        // root level, if there is one.
        RangeRequest range = effectiveRange(c.req, level == parts.levels.end() ? nullptr : &level->second);
        std::string page;
        if (range.limit) page += " LIMIT " + std::to_string(*range.limit);
        if (range.offset > 0) page += " OFFSET " + std::to_string(range.offset);
        // Materialised: the call runs once, however often the page and the count read it.
        std::string countExpr = c.prefs.countExact ? "(SELECT count(*) FROM pgrst_source)" : "NULL::bigint";
        // The alias pgrst_s(v) names the single column, whatever the function calls it. The three
        // result columns have the same order as in readRows.
        auto res = tx.exec("WITH pgrst_source AS MATERIALIZED (SELECT pgrst_s.v" + from + call +
                               " AS pgrst_s(v)) SELECT " + countExpr +
                               ", count(*), COALESCE(json_agg(pgrst_t.v), '[]')::text FROM (SELECT v FROM pgrst_source" +
                               page + ") pgrst_t",
                           params.values(), commitEarly(c, tx));
        long long total = cellInt(res.get(), 0);
        long long n = cellInt(res.get(), 1);
        if (total >= 0 && range.offset > total) {
            Response er = errorResponse(ApiError(416, "PGRST103", "Requested range not satisfiable",
                                                 "An offset of " + std::to_string(range.offset) +
                                                     " was requested, but there are only " + std::to_string(total) +
                                                     " rows."),
                                        c.head);
            er.headers.emplace_back("Content-Range", "*/" + std::to_string(total));
            tx.finish(false);
            return er;
        }
        Response r;
        // With a counted total of 25 and a page of 10 rows the status is 206; without a count it
        // is 200.
        r.status = total >= 0 && n < total ? 206 : 200;
        r.headers.emplace_back("Content-Type", kJsonType);
        r.headers.emplace_back("Content-Range", contentRange(range.offset, n, total));
        if (!c.head) r.body = cell(res.get(), 2);
        addPreferenceApplied(r, c.prefs);
        tx.finish(!c.prefs.txRollback);
        return r;
    }
    // Describes the result by the function's own columns. If the function returns rows of a known
    // table, that table's entry is used instead. rel may point at this local, which lives until
    // readRows returns.
    Relation resultRel{f.name, f.resultColumns, {}};
    const Relation* rel = &resultRel;
    if (!f.resultRelation.empty())
        if (const Relation* t = c.schema.table(f.resultRelation)) rel = t;
    std::string alias = quoteIdent(rel->name);
    // The call runs once, in a materialised CTE, however often the statement reads its rows
    // (the page and the total count): a volatile function must not act twice.
    Source src{rel, alias, " FROM pgrst_source AS " + alias,
               "WITH pgrst_source AS MATERIALIZED (SELECT " + alias + ".*" + from + call + " AS " + alias + ") "};
    // returnsSet decides between an array and a single object in the body.
    return readRows(c, tx, params, parts, src, f.returnsSet);
}

}  // namespace

// The mutex guards only the pointer. The Schema behind it is const, and snapshot() hands out
// shared ownership, so a request keeps its version until it ends even if a reload replaces it
// meanwhile.
struct RestService::Impl {
    mutable std::mutex mutex;
    std::shared_ptr<const Schema> schema;

    std::shared_ptr<const Schema> snapshot() const {
        std::lock_guard lock(mutex);
        return schema;
    }
};

RestService::RestService() : d(new Impl) {}

RestService::~RestService() { delete d; }

void RestService::loadSchema(PGconn* conn) {
    // The database is read before the lock is taken, so running requests do not wait for it. If
    // this throws, the previous schema stays in use.
    auto fresh = std::make_shared<const Schema>(loadSchemaFrom(conn));
    std::lock_guard lock(d->mutex);
    d->schema = std::move(fresh);
}

Response RestService::handle(PGconn* conn, const Request& request, const Caller& caller) const {
    // Set outside the try block because the handlers at the end need it as well.
    bool head = request.method == "HEAD";
    try {
        auto schema = d->snapshot();
        if (!schema)
            throw ApiError(503, "PGRST002", "Could not query the database for the schema cache. Retrying.");
        // In a path a + is an ordinary character, so only percent sequences are decoded.
        std::string path = percentDecode(request.path, false);
        checkRequestText(path);
        // The decoded pairs serve only this check; the handlers parse the raw query again.
        for (const auto& [k, v] : parseQueryString(request.rawQuery)) {
            checkRequestText(k);
            checkRequestText(v);
        }
        while (!path.empty() && path.back() == '/') path.pop_back();
        while (!path.empty() && path.front() == '/') path.erase(0, 1);
        // Only the public schema is served, so naming another one is refused instead of being
        // answered from public.
        for (const char* profile : {"accept-profile", "content-profile"}) {
            std::string wanted = header(request, profile);
            if (!wanted.empty() && wanted != "public")
                throw ApiError(406, "PGRST106", "Invalid schema: " + wanted, std::nullopt,
                               "Only the following schemas are exposed: public");
        }
        Context c{*schema, conn, request, caller, parsePrefer(header(request, "prefer")), wantsSingleObject(request),
                  head, wantsCsv(request)};
        if (c.prefs.strict && !c.prefs.unknown.empty()) {
            std::string list;
            for (const auto& u : c.prefs.unknown) list += (list.empty() ? "" : ", ") + u;
            throw ApiError(400, "PGRST122", "Invalid preferences given with handling=strict",
                           "Invalid preferences: " + list);
        }
        // Four characters are cut off, the length of the prefix; the rest is the function name.
        if (path.rfind("rpc/", 0) == 0) return handleRpc(c, path.substr(4));
        // The path is decoded by now, so a%2Fb counts as two segments and is refused like a/b.
        if (path.empty() || path.find('/') != std::string::npos)
            throw ApiError(404, "PGRST125", "Invalid path specified in request URL");
        return handleTable(c, path);
    } catch (const ApiError& e) {
        // ApiError derives from std::exception, so this handler must stand first, or each planned
        // error would turn into a 500.
        return errorResponse(e, head);
    } catch (const std::exception& e) {
        // The text stays in the log: it may name internals no client should see.
        std::cerr << "rest: " << e.what() << "\n";
        return errorResponse(ApiError(500, "PGRST000", "Internal server error"), head);
    }
}

}  // namespace rest
