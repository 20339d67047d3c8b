// Helpers for the SQL-level tests: a libpq connection, and a client that acts
// as one signed-in user the way the server does (one transaction per call with
// SET LOCAL ROLE authenticated and request.jwt.claims).
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace corvane::dbtest {

using nlohmann::json;
using Params = std::vector<std::optional<std::string>>;

// Outcome of one call. `error` is the primary message (the short code the
// application matches); `value` is the JSON the call produced.
struct Reply {
  bool ok = false;
  std::string error;
  std::string sqlstate;
  json value;
};

std::ostream& operator<<(std::ostream& os, const Reply& r);

// The short code of a refusal: its message up to the first ':' ("job_closed: Site 9" gives
// "job_closed"); empty for a success.
std::string codeOf(const Reply& r);

class Connection {
 public:
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs one statement; the first column of the first row, if any, is parsed
  // as JSON when it is JSON text, else kept as a JSON string.
  Reply exec(const std::string& sql, const Params& params = {});
  // Superuser shortcut that fails the test on error and returns the first value as text.
  std::string scalar(const std::string& sql, const Params& params = {});

 private:
  PGconn* conn_ = nullptr;
};

// A signed-in user (or the anonymous role when `userId` is empty).
class Client {
 public:
  Client(Connection& conn, std::string userId, std::string email);

  const std::string& id() const { return userId_; }
  const std::string& email() const { return email_; }

  // Calls public.<fn> with named arguments; strings pass as text, other JSON
  // values as their JSON text, null as SQL NULL.
  Reply rpc(const std::string& fn, const json& args = json::object());
  // Rows of a query as a JSON array of objects.
  Reply select(const std::string& sql, const Params& params = {});
  // A write; with a RETURNING clause the returned rows come back as a JSON array.
  Reply write(const std::string& sql, const Params& params = {});

 private:
  Reply inTransaction(const std::string& sql, const Params& params);

  Connection* conn_;
  std::string userId_;
  std::string email_;
};

// Per-test fixture: a superuser connection plus helpers to set up users,
// inventories and items. Every test makes its own rows, so tests run in
// parallel against one database.
class DbTest : public ::testing::Test {
 protected:
  Connection su;

  Client newUser(const std::string& displayName = "");
  Client anonymous();
  std::string newOrg(Client& admin, const std::string& name = "Shop");
  // Adds a membership directly (setup only); permissions null means the default.
  std::string addMember(const std::string& org, const Client& user, const std::string& role,
                        const json& permissions = nullptr);
  std::string newFolder(const std::string& org, const std::string& name,
                        const std::optional<std::string>& parent = std::nullopt);
  std::string newItem(const std::string& org, const std::string& name, int quantity = 0,
                      const std::optional<std::string>& sku = std::nullopt,
                      const std::optional<std::string>& folder = std::nullopt,
                      const std::optional<std::string>& parent = std::nullopt);
  // A variation under a parent that keeps the stock it held: data from before variations
  // needed an empty parent.
  std::string legacyVariation(const std::string& parent, const std::string& name);
  int quantityOf(const std::string& item);
  int count(const std::string& sql, const Params& params = {});
};

// Permissions object with only the given keys set to true (all others false).
json permissionsWith(std::initializer_list<const char*> keys);

std::string newRequestId();

}  // namespace corvane::dbtest
