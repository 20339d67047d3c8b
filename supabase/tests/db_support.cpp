/*
 * Runs statements against PostgreSQL through libpq, turns each outcome into a Reply, and builds
 * users, inventories and rows on top of that. A Client wraps its call in one transaction that
 * carries a role and, for a signed-in user, claims, while the fixture helpers mostly write
 * straight through `su`. Clients made by a fixture share that same connection, so the role must
 * end with the transaction or the next helper would run under it.
 */
#include "db_support.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>

namespace corvane::dbtest {
namespace {

// An empty variable counts as unset. From the file only the first line is taken, so a trailing
// newline never reaches the URL; a file that cannot be opened leaves `url` empty and ends in the
// second throw.
std::string databaseUrl() {
  if (const char* url = std::getenv("CORVANE_DB_URL"); url && *url) return url;
  const char* file = std::getenv("CORVANE_DB_URL_FILE");
  if (!file) throw std::runtime_error("set CORVANE_DB_URL or CORVANE_DB_URL_FILE");
  std::ifstream in(file);
  std::string url;
  std::getline(in, url);
  if (url.empty()) throw std::runtime_error(std::string("no database URL in ") + file);
  return url;
}

std::string randomHex(int bytes) {
  // One generator per thread, seeded on first use, because the engine must not be advanced by two
  // threads at once.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < bytes; ++i) {
    // One byte becomes two digits: 0xaf gives 10 and 15, so "af". The result is twice `bytes`
    // long.
    auto b = static_cast<unsigned>(rng() & 0xff);
    out += digits[b >> 4];
    out += digits[b & 0xf];
  }
  return out;
}

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Parses without exceptions. Text that happens to be JSON changes type: "7" becomes a number and
// "true" a boolean, while a UUID fails to parse and stays a string.
json parseValue(const char* text) {
  json parsed = json::parse(text, nullptr, false);
  return parsed.is_discarded() ? json(text) : parsed;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const Reply& r) {
  return os << (r.ok ? "ok " : "error ") << r.sqlstate << " " << r.error << " " << r.value.dump();
}

std::string codeOf(const Reply& r) {
  if (r.ok) return {};
  // Without a ':' find returns npos and the whole message is kept.
  return r.error.substr(0, r.error.find(':'));
}

Connection::Connection() {
  conn_ = PQconnectdb(databaseUrl().c_str());
  if (PQstatus(conn_) != CONNECTION_OK) {
    // The message belongs to the connection, so it is copied before PQfinish. The destructor does
    // not run when a constructor throws, hence the release here.
    std::string msg = PQerrorMessage(conn_);
    PQfinish(conn_);
    throw std::runtime_error("cannot connect: " + msg);
  }
  PQclear(PQexec(conn_, "set client_min_messages = warning"));
}

Connection::~Connection() { PQfinish(conn_); }

Reply Connection::exec(const std::string& sql, const Params& params) {
  std::vector<const char*> values;
  // These pointers borrow from `params`, which outlives the call; a null pointer is sent as SQL
  // NULL.
  for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
  Result res(PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                          values.data(), nullptr, nullptr, 0));
  Reply reply;
  auto status = PQresultStatus(res.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    const char* primary = PQresultErrorField(res.get(), PG_DIAG_MESSAGE_PRIMARY);
    const char* state = PQresultErrorField(res.get(), PG_DIAG_SQLSTATE);
    // A failure on the client side, such as a lost connection, has no server fields, so the
    // connection's message stands in.
    reply.error = primary ? primary : PQerrorMessage(conn_);
    reply.sqlstate = state ? state : "";
    return reply;
  }
  reply.ok = true;
  // `value` stays JSON null for a command, an empty result or an SQL NULL.
  if (status == PGRES_TUPLES_OK && PQntuples(res.get()) > 0 && PQnfields(res.get()) > 0 &&
      !PQgetisnull(res.get(), 0, 0)) {
    reply.value = parseValue(PQgetvalue(res.get(), 0, 0));
  }
  return reply;
}

std::string Connection::scalar(const std::string& sql, const Params& params) {
  Reply r = exec(sql, params);
  // A failed statement marks the test failed but does not stop it; the caller then gets an empty
  // string.
  EXPECT_TRUE(r.ok) << sql << ": " << r;
  if (r.value.is_string()) return r.value.get<std::string>();
  return r.value.is_null() ? std::string() : r.value.dump();
}

// Holds a pointer it does not own, so `conn` must outlive the client. A pointer also keeps clients
// assignable, which tests use to swap callers.
Client::Client(Connection& conn, std::string userId, std::string email)
    : conn_(&conn), userId_(std::move(userId)), email_(std::move(email)) {}

Reply Client::inTransaction(const std::string& sql, const Params& params) {
  conn_->exec("begin");
  if (userId_.empty()) {
    conn_->exec("set local role anon");
  } else {
    conn_->exec("set local role authenticated");
    json claims = {{"sub", userId_}, {"role", "authenticated"}, {"email", email_},
                   {"aud", "authenticated"}};
    // SET takes no parameters, so set_config is used; its `true` limits the claims to this
    // transaction, as `set local` does for the role.
    conn_->exec("select set_config('request.jwt.claims', $1, true)", {claims.dump()});
  }
  Reply r = conn_->exec(sql, params);
  // After an error PostgreSQL accepts nothing but the end of the transaction. Either ending also
  // drops the role and claims.
  conn_->exec(r.ok ? "commit" : "rollback");
  return r;
}

// {{"p_name", "Shop"}} becomes `select public.create_organization(p_name => $1)`. Named arguments
// make the JSON key order irrelevant. Function and key names are spliced in, so they must be plain
// identifiers.
Reply Client::rpc(const std::string& fn, const json& args) {
  std::string sql = "select public." + fn + "(";
  Params params;
  for (const auto& [key, value] : args.items()) {
    if (!params.empty()) sql += ", ";
    params.push_back(value.is_null()     ? std::nullopt
                     : value.is_string() ? std::optional(value.get<std::string>())
                                         : std::optional(value.dump()));
    sql += key + " => $" + std::to_string(params.size());
  }
  sql += ")";
  return inTransaction(sql, params);
}

Reply Client::select(const std::string& sql, const Params& params) {
  // json_agg over no rows is NULL; coalesce makes it [] so tests can compare with json::array().
  return inTransaction("select coalesce(json_agg(t), '[]'::json) from (" + sql + ") t", params);
}

Reply Client::write(const std::string& sql, const Params& params) {
  // PostgreSQL allows a write in a `with` clause but not in a `from` subquery. The search is
  // case-sensitive, so the keyword must be in lower case.
  if (sql.find("returning") == std::string::npos) return inTransaction(sql, params);
  return inTransaction("with w as (" + sql + ") select coalesce(json_agg(w), '[]'::json) from w",
                       params);
}

Client DbTest::newUser(const std::string& displayName) {
  std::string email = "user-" + randomHex(6) + "@example.test";
  std::string id = su.scalar(
      "insert into auth.users (email, aud, role, raw_user_meta_data, email_confirmed_at) "
      "values ($1, 'authenticated', 'authenticated', "
      "jsonb_build_object('display_name', $2::text), now()) returning id",
      {email, displayName});
  return Client(su, id, email);
}

Client DbTest::anonymous() { return Client(su, "", ""); }

std::string DbTest::newOrg(Client& admin, const std::string& name) {
  Reply r = admin.rpc("create_organization", {{"p_name", name}});
  EXPECT_TRUE(r.ok) << r;
  return r.value.value("id", "");
}

std::string DbTest::addMember(const std::string& org, const Client& user, const std::string& role,
                              const json& permissions) {
  // Leaving the column out lets the table's default apply; an explicit NULL would override it.
  if (permissions.is_null()) {
    return su.scalar(
        "insert into memberships (organization_id, user_id, role) values ($1, $2, $3) "
        "returning id",
        {org, user.id(), role});
  }
  return su.scalar(
      "insert into memberships (organization_id, user_id, role, permissions) "
      "values ($1, $2, $3, $4) returning id",
      {org, user.id(), role, permissions.dump()});
}

std::string DbTest::newFolder(const std::string& org, const std::string& name,
                              const std::optional<std::string>& parent) {
  return su.scalar(
      "insert into folders (organization_id, name, parent_folder_id) values ($1, $2, $3) "
      "returning id",
      {org, name, parent});
}

std::string DbTest::newItem(const std::string& org, const std::string& name, int quantity,
                            const std::optional<std::string>& sku,
                            const std::optional<std::string>& folder,
                            const std::optional<std::string>& parent) {
  // Stock set here leaves no row in quantity_events; AdjustRefusalTest starts at 5 and counts no
  // events.
  return su.scalar(
      "insert into items (organization_id, name, quantity, sku, folder_id, parent_item_id, "
      "price_cents) values ($1, $2, $3, $4, $5, $6, 250) returning id",
      {org, name, std::to_string(quantity), sku, folder, parent});
}

std::string DbTest::legacyVariation(const std::string& parent, const std::string& name) {
  // The order matters: the parent must be empty while the variation is inserted. A parent with 5
  // goes to 0, gets its child, and is set back to 5.
  std::string held = su.scalar("select quantity from items where id = $1", {parent});
  su.exec("update items set quantity = 0 where id = $1", {parent});
  std::string org = su.scalar("select organization_id from items where id = $1", {parent});
  std::string id = newItem(org, name, 0, std::nullopt, std::nullopt, parent);
  su.exec("update items set quantity = $2 where id = $1", {parent, held});
  return id;
}

int DbTest::quantityOf(const std::string& item) {
  // Also reads soft-deleted items, since deleted_at is not filtered; an unknown id makes stoi
  // throw.
  return std::stoi(su.scalar("select quantity from items where id = $1", {item}));
}

int DbTest::count(const std::string& sql, const Params& params) {
  return std::stoi(su.scalar("select count(*) from (" + sql + ") c", params));
}

json permissionsWith(std::initializer_list<const char*> keys) {
  json p = {{"adjust_quantity", false}, {"manage_items", false},   {"manage_folders", false},
            {"manage_images", false},   {"transfer", false},       {"invite_members", false},
            {"view_history", false},    {"manage_team", false}};
  for (const char* k : keys) p[k] = true;
  return p;
}

std::string newRequestId() {
  std::string h = randomHex(16);
  // Digits 12 and 16 are replaced by the fixed version "4" and variant "a", giving the shape of a
  // version 4 UUID.
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-4" + h.substr(13, 3) + "-a" + h.substr(17, 3) +
         "-" + h.substr(20, 12);
}

}  // namespace corvane::dbtest
