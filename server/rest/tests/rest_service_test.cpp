// The REST engine against a real PostgreSQL: reads, embeds, paging, writes, procedures, errors,
// row-level security and injection attempts, over a small schema of the tests' own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "rest_service.h"

using json = nlohmann::json;

namespace {

// Sends requests through RestService::handle to a live PostgreSQL and checks status, body and
// headers, then often reads the tables directly to see what was really stored. The fixture creates
// the database once, loads its schema into one shared service, and reruns the data script before
// each test. Direct reads use the same connection under its own postgres login, so handle must
// leave no transaction or role behind. Tables of cases cover paging, procedures, errors and
// injection, and the closing tests cover threads, a leftover transaction and schema reloads.
const std::string kUserA = "aaaaaaaa-0000-4000-8000-000000000001";
// Many expected numbers rest on who sees what: of the six items, user A sees five and user B sees
// one, "Beta secret".
const std::string kUserB = "bbbbbbbb-0000-4000-8000-000000000002";

// The second member is the claims as JSON text; the whoami case shows role and sub coming back out
// of the database.
rest::Caller user(const std::string& sub) {
    return {"authenticated", json{{"sub", sub}, {"role", "authenticated"}, {"aud", "authenticated"}}.dump()};
}
// Built from kUserA above, so it must stay below it: globals in one file are initialised in the
// order they are written. The thread test also compares callers by the address of this object.
const rest::Caller kA = user(kUserA);
const rest::Caller kB = user(kUserB);
const rest::Caller kAnon{"anon", R"({"role":"anon"})"};
// This role sees all six items, which makes it the caller to use when row policies must not hide
// an effect.
const rest::Caller kService{"service_role", R"({"role":"service_role"})"};

// A file that cannot be opened reads as an empty string. For the SQL scripts that still shows,
// because PostgreSQL answers an empty command with PGRES_EMPTY_QUERY, which execOrDie does not
// accept.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Returns an empty string when the environment variable is not set; the suite set-up turns that
// into a readable failure.
std::string clusterUrl(const std::string& db) {
    const char* dir = std::getenv("REST_TEST_CLUSTER");
    if (!dir) return {};
    // The trailing newline or blank is cut off below, since it would otherwise land inside the
    // URL, between the port and the database name.
    std::string port = readFile(std::string(dir) + "/port");
    while (!port.empty() && (port.back() == '\n' || port.back() == ' ')) port.pop_back();
    return "postgresql://postgres@127.0.0.1:" + port + "/" + db;
}

// Runs a whole script in one PQexec call, which stops at the first failing statement and returns
// its error, so one status check covers the script. A failed ASSERT returns from this function
// only; the caller carries on unless it checks for itself.
void execOrDie(PGconn* c, const std::string& sql) {
    PGresult* r = PQexec(c, sql.c_str());
    auto st = PQresultStatus(r);
    // Copied at once, because the message buffer belongs to the connection and changes with its
    // next command.
    std::string err = PQerrorMessage(c);
    PQclear(r);
    ASSERT_TRUE(st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) << err;
}

// Holds the reply twice: raw is the exact text, needed for CSV and for telling an empty reply from
// the JSON text null, and body is the parsed form, which stays null when raw is empty.
struct Reply {
    int status = 0;
    std::string raw;
    json body;
    std::vector<std::pair<std::string, std::string>> headers;

    // The name must match exactly, including case, and a header that is absent reads as an empty
    // string.
    std::string header(const std::string& name) const {
        for (const auto& [k, v] : headers)
            if (k == name) return v;
        return {};
    }
};

class RestServiceTest : public testing::Test {
protected:
    // Every parameterised suite derives from this one: the database is made once per run.
    static void SetUpTestSuite() {
        // Without this return the next suite would drop the database while conn_ is still
        // connected to it.
        if (conn_) return;
        // A database cannot be dropped from a session connected to it, so dropping and creating go
        // through a second connection to "postgres".
        std::string adminUrl = clusterUrl("postgres");
        ASSERT_FALSE(adminUrl.empty()) << "REST_TEST_CLUSTER is not set";
        PGconn* admin = PQconnectdb(adminUrl.c_str());
        ASSERT_EQ(PQstatus(admin), CONNECTION_OK) << PQerrorMessage(admin);
        // The force option ends sessions left over from an earlier run, which would make the drop
        // fail. Drop and create are sent separately because neither may run inside a transaction
        // block, and PQexec treats several statements in one string as one transaction.
        execOrDie(admin, "drop database if exists rest_test with (force)");
        execOrDie(admin, "create database rest_test");
        PQfinish(admin);
        conn_ = PQconnectdb(clusterUrl("rest_test").c_str());
        ASSERT_EQ(PQstatus(conn_), CONNECTION_OK) << PQerrorMessage(conn_);
        execOrDie(conn_, readFile(REST_FIXTURE_SQL));
        service_ = new rest::RestService;
        // Must come after the fixture script: the service answers from the schema it has loaded
        // and would not know tables created later.
        service_->loadSchema(conn_);
    }
    void SetUp() override {
        // Null means the suite set-up stopped before it reached the test database. A fatal failure
        // in SetUp keeps the test body from running.
        ASSERT_NE(conn_, nullptr);
        // Tests insert, change and delete rows, yet others count on exactly six items and a Bolt
        // quantity of 120, so the data is loaded afresh each time.
        execOrDie(conn_, readFile(REST_FIXTURE_DATA));
    }

    // Sends one request on the shared connection, as user A unless told otherwise, and returns the
    // reply in both raw and parsed form.
    static Reply call(const std::string& method, const std::string& path, const std::string& query = "",
                      const std::string& body = "", std::map<std::string, std::string> headers = {},
                      const rest::Caller& who = kA) {
        rest::Request req{method, path, query, std::move(headers), body};
        rest::Response res = service_->handle(conn_, req, who);
        Reply r{res.status, res.body, json(), res.headers};
        // Exceptions are turned off, so text that is not JSON, such as CSV, gives a discarded
        // value instead of ending the test here.
        if (!res.body.empty()) r.body = json::parse(res.body, nullptr, false);
        // An open transaction would hide later direct reads behind its role or its uncommitted
        // changes, so each call is checked, including those that end in an error.
        EXPECT_EQ(PQtransactionStatus(conn_), PQTRANS_IDLE) << "transaction left open by " << method << " " << path;
        return r;
    }

    // Reads the first column of the first row under the connection's own login, past the row
    // policies. A failed query or an empty result gives "<error>", so a dropped table shows up as
    // a mismatch; SQL null reads as an empty string.
    static std::string scalar(const std::string& sql) {
        PGresult* r = PQexec(conn_, sql.c_str());
        std::string v = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) ? PQgetvalue(r, 0, 0) : "<error>";
        PQclear(r);
        return v;
    }

    // An error object in place of the rows makes at() throw, which fails the test.
    static std::vector<std::string> names(const json& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r.at("name").get<std::string>());
        return out;
    }

    // Derived suites share these static members of the base, and a null conn_ tells the set-up
    // that nothing has been made yet.
    static inline PGconn* conn_ = nullptr;
    static inline rest::RestService* service_ = nullptr;
};

using Names = std::vector<std::string>;

// ---- reads ---------------------------------------------------------------------------------

TEST_F(RestServiceTest, SelectWithEmbedFiltersAndOrder) {
    auto r = call("GET", "items",
                  "select=id,name,organizations(name)&deleted_at=is.null&parent_item_id=is.null&order=name.desc");
    ASSERT_EQ(r.status, 200) << r.raw;
    // Of the five rows user A sees, "Bolt long" has a parent and "Old drill" is filtered out as
    // well, which leaves three in descending order.
    EXPECT_EQ(names(r.body), (Names{"Washer, flat", "Nut", "Bolt"}));
    EXPECT_EQ(r.body[0]["organizations"], json({{"name", "Acme"}}));
    // Exactly the three selected keys: columns used just for filtering must not leak into the
    // output.
    EXPECT_EQ(r.body[0].size(), 3u);
    // Positions count from zero, so three rows are 0-2; the star says that no total was asked for.
    EXPECT_EQ(r.header("Content-Range"), "0-2/*");
    EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
}

TEST_F(RestServiceTest, RowLevelSecurityDecidesWhatEachCallerSees) {
    EXPECT_EQ(names(call("GET", "items", "select=name&order=id", "", {}, kB).body), (Names{"Beta secret"}));
    // A caller without visible rows gets an empty array, not an error.
    EXPECT_EQ(call("GET", "items", "select=name", "", {}, kAnon).body, json::array());
    EXPECT_EQ(call("GET", "items", "select=id", "", {}, kService).body.size(), 6u);
    // A parent the caller may not see embeds as null.
    auto r = call("GET", "transfers", "select=note,from:organizations!from_org(name),to:organizations!transfers_to_org_fkey(name)");
    ASSERT_EQ(r.status, 200) << r.raw;
    // The table has two foreign keys to organizations, so each embed needs a hint. One hint names
    // the column, from_org, and the other the constraint, transfers_to_org_fkey.
    EXPECT_EQ(r.body, json::parse(R"([{"note":"first","from":{"name":"Acme"},"to":null}])"));
}

TEST_F(RestServiceTest, ValuesComeOutWithTheirJsonTypes) {
    auto r = call("GET", "items", "select=id,tags,meta,price,created_at,quantity,deleted_at,qty:quantity::text&id=eq.1");
    ASSERT_EQ(r.status, 200) << r.raw;
    // The same column comes out twice with different types: quantity as the number 120, and qty,
    // cast to text, as the string "120".
    EXPECT_EQ(r.body[0], json::parse(R"({"id":1,"tags":["metal","small"],"meta":{"colour":"grey"},"price":0.25,
        "created_at":"2025-01-01T10:00:00+00:00","quantity":120,"deleted_at":null,"qty":"120"})"));
}

TEST_F(RestServiceTest, JsonPathsInSelectFilterAndOrder) {
    auto r = call("GET", "items", "select=id,meta->>colour,c:meta->colour,first:meta->0&meta->>colour=eq.grey");
    ASSERT_EQ(r.status, 200) << r.raw;
    // Without an alias the output takes the last key of the path, hence "colour". An array index
    // applied to an object finds nothing and gives null.
    EXPECT_EQ(r.body, json::parse(R"([{"id":1,"colour":"grey","c":"grey","first":null}])"));
    auto ordered = call("GET", "items", "select=id&meta->>colour=not.is.null&order=meta->>colour.desc");
    EXPECT_EQ(ordered.body, json::parse(R"([{"id":1}])"));
    auto bad = call("GET", "items", "select=id,nope->>x");
    // The column at the head of a JSON path is checked like a plain one and reports the same code.
    EXPECT_EQ(bad.body["code"], "42703");
}

TEST_F(RestServiceTest, OneToManyEmbedWithItsOwnOrderLimitAndFilter) {
    auto r = call("GET", "organizations",
                  "select=name,items(name,sku)&items.order=name.asc&items.limit=2&items.deleted_at=is.null");
    ASSERT_EQ(r.status, 200) << r.raw;
    ASSERT_EQ(r.body.size(), 1u);
    // The "items." settings work inside the embed, after its own filter: Bolt, Bolt long, Nut and
    // Washer, flat in name order, cut to the first two.
    EXPECT_EQ(names(r.body[0]["items"]), (Names{"Bolt", "Bolt long"}));
    // The table refers to itself, so the link could be followed either way; here the hint with the
    // foreign key column yields the parent as a single object.
    auto self = call("GET", "items", "select=name,parent:items!parent_item_id(name)&id=in.(1,3)&order=id");
    ASSERT_EQ(self.status, 200) << self.raw;
    EXPECT_EQ(self.body, json::parse(R"([{"name":"Bolt","parent":null},{"name":"Bolt long","parent":{"name":"Bolt"}}])"));
}

TEST_F(RestServiceTest, InnerEmbedDropsParentsWithoutMatch) {
    // User A may not see Beta, so no item has a matching embed, and "!inner" then drops the items
    // too.
    auto beta = call("GET", "items", "select=name,organizations!inner(name)&organizations.name=eq.Beta");
    EXPECT_EQ(beta.body, json::array()) << beta.raw;
    auto some = call("GET", "items", "select=name,organizations!inner(name)&organizations.name=eq.Acme&id=lt.3&order=id");
    EXPECT_EQ(names(some.body), (Names{"Bolt", "Nut"}));
    // Empty brackets embed nothing into the output but still let the filters refer to the
    // relation. "not.is.null" keeps parents that have at least one matching row: Bolt, with 120,
    // passes gt.100.
    auto present = call("GET", "organizations", "select=name,items()&items.quantity=gt.100&items=not.is.null");
    EXPECT_EQ(present.body, json::parse(R"([{"name":"Acme"}])")) << present.raw;
    auto none = call("GET", "organizations", "select=name,items()&items.quantity=gt.1000&items=not.is.null");
    EXPECT_EQ(none.body, json::array()) << none.raw;
    // The opposite test: "is.null" on the embed keeps rows without a related row, so "Bolt long",
    // whose parent is Bolt, is left out.
    auto absent = call("GET", "items", "select=name,parent:items!parent_item_id(name)&parent=is.null&id=lt.4&order=id");
    EXPECT_EQ(names(absent.body), (Names{"Bolt", "Nut"})) << absent.raw;
    // Sorts by a column of the parent row. Just one row has a parent, so it comes first, the
    // others tie as nulls at the end, and id decides between them.
    auto byParent = call("GET", "items", "select=name,parent:items!parent_item_id(name)&order=parent(name).desc.nullslast,id&limit=2");
    EXPECT_EQ(names(byParent.body), (Names{"Bolt long", "Bolt"})) << byParent.raw;
    // An embed with many rows has no single value per parent to sort by, so it is refused.
    auto toMany = call("GET", "organizations", "select=name,items(name)&order=items(name)");
    EXPECT_EQ(toMany.body["code"], "PGRST118") << toMany.raw;
    // Without "!inner" a filter on the embed empties the embed and leaves the parent row in place.
    auto left = call("GET", "items", "select=name,organizations(name)&organizations.name=eq.Beta&id=eq.1");
    EXPECT_EQ(left.body, json::parse(R"([{"name":"Bolt","organizations":null}])"));
}

TEST_F(RestServiceTest, OrFilterWithQuotedSearchMatchesLiterally) {
    // Decoded, the pattern is "*r, f*" in double quotes. The quotes keep the comma from splitting
    // the list, and the stars become %, so it finds "Washer, flat".
    auto r = call("GET", "items", "select=name&or=(name.ilike.%22*r,%20f*%22,sku.ilike.%22*r,%20f*%22)");
    EXPECT_EQ(names(r.body), (Names{"Washer, flat"})) << r.raw;
    // Here %25 decodes to a percent sign, so the pattern uses SQL's own wildcard, and the match
    // comes from the sku "W,1" instead of the name.
    auto sku = call("GET", "items", "select=name&or=(name.ilike.%22%25W,1%25%22,sku.ilike.%22%25W,1%25%22)");
    EXPECT_EQ(names(sku.body), (Names{"Washer, flat"})) << sku.raw;
    // Nut has quantity 0 and meets the first term; the washer lies strictly between 6 and 8 and
    // meets the nested one.
    auto nested = call("GET", "items", "select=name&or=(quantity.eq.0,and(quantity.gt.6,quantity.lt.8))&order=name");
    EXPECT_EQ(names(nested.body), (Names{"Nut", "Washer, flat"}));
    auto in = call("GET", "items", "select=name&sku=in.(%22W,1%22,N-M4)&order=name");
    EXPECT_EQ(names(in.body), (Names{"Nut", "Washer, flat"}));
    // Row 6 is not in the list either, but its policy hides it from user A, so one row remains.
    auto notIn = call("GET", "items", "select=name&id=not.in.(1,2,3,4)&order=id");
    EXPECT_EQ(names(notIn.body), (Names{"Old drill"}));
    // An empty list matches no row; written out as "in ()" it would be a syntax error in
    // PostgreSQL.
    auto emptyIn = call("GET", "items", "select=name&id=in.()");
    EXPECT_EQ(emptyIn.body, json::array());
    // The first operand holds an escaped quote and the second is the bare word NULL; neither may
    // break the list or keep Nut from matching.
    auto quotes = call("GET", "items", "select=name&name=in.(%22a%5C%22b%22,NULL,Nut)");
    EXPECT_EQ(names(quotes.body), (Names{"Nut"}));
    // More than 70000 operands, above the 65535 bind parameters that one PostgreSQL statement can
    // carry, so the list cannot be sent as one parameter per operand. Only the last two match a
    // row.
    std::string longList = "select=id&id=in.(";
    for (int i = 0; i < 70000; ++i) longList += std::to_string(1000 + i) + ",";
    longList += "2,1)&order=id";
    auto many = call("GET", "items", longList);
    EXPECT_EQ(many.body, json::parse(R"([{"id":1},{"id":2}])")) << many.raw.substr(0, 300);
}

struct RangeCase {
    const char* name;
    // GoogleTest finds this by argument lookup and prints the case name instead of the bytes of
    // the struct.
    friend void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }
    std::string query;
    std::map<std::string, std::string> headers;
    int status;
    const char* contentRange;
    size_t rows;
};

class RangeTest : public RestServiceTest, public testing::WithParamInterface<RangeCase> {};

TEST_P(RangeTest, PagingStatusAndContentRange) {
    const auto& c = GetParam();
    // The case's query is appended as it is, so it must be empty or start with "&".
    auto r = call("GET", "items", "select=id&order=id" + c.query, "", c.headers);
    EXPECT_EQ(r.status, c.status) << r.raw;
    EXPECT_EQ(r.header("Content-Range"), c.contentRange);
    // A refused request returns an error object, whose size would be its number of keys and not of
    // rows.
    if (r.status < 300) {
        EXPECT_EQ(r.body.size(), c.rows);
    }
}

const std::map<std::string, std::string> kCount{{"prefer", "count=exact"}};

INSTANTIATE_TEST_SUITE_P(
    Cases, RangeTest,
    testing::Values(RangeCase{"all", "", {}, 200, "0-4/*", 5},
                    RangeCase{"limitOffset", "&limit=2&offset=1", {}, 200, "1-2/*", 2},
                    RangeCase{"countedPage", "&limit=2&offset=1", kCount, 206, "1-2/5", 2},
                    RangeCase{"countedAll", "", kCount, 200, "0-4/5", 5},
                    RangeCase{"rangeHeader", "", {{"range", "0-1"}, {"prefer", "count=exact"}}, 206, "0-1/5", 2},
                    RangeCase{"rangeAndLimit", "&limit=2", {{"range", "1-3"}}, 200, "1-1/*", 1},
                    RangeCase{"limitZero", "&limit=0", kCount, 206, "*/5", 0},
                    RangeCase{"emptyPage", "&offset=5", kCount, 206, "*/5", 0},
                    RangeCase{"beyondEnd", "&offset=10", kCount, 416, "*/5", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RestServiceTest, BeyondEndExplainsTheOffset) {
    auto r = call("GET", "items", "offset=10", "", kCount);
    EXPECT_EQ(r.body["code"], "PGRST103");
    // The total is what this caller sees, five, not the six rows in the table.
    EXPECT_EQ(r.body["details"], "An offset of 10 was requested, but there are only 5 rows.");
}

TEST_F(RestServiceTest, HeadAnswersHeadersOnly) {
    auto r = call("HEAD", "items", "select=id", "", kCount);
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.raw.empty());
    // The range and the total are worked out as for GET, although no rows are sent.
    EXPECT_EQ(r.header("Content-Range"), "0-4/5");
}

TEST_F(RestServiceTest, SingleObject) {
    // This media type asks for a bare object instead of an array, which works only when exactly
    // one row results.
    std::map<std::string, std::string> object{{"accept", "application/vnd.pgrst.object+json"}};
    auto one = call("GET", "items", "select=id,name&id=eq.1", "", object);
    EXPECT_EQ(one.status, 200);
    EXPECT_EQ(one.body, json::parse(R"({"id":1,"name":"Bolt"})"));
    EXPECT_EQ(one.header("Content-Type"), "application/vnd.pgrst.object+json; charset=utf-8");
    // No row and two rows are refused alike, and details gives the number found.
    for (auto [query, n] : {std::pair{"id=eq.999", 0}, std::pair{"id=lt.3", 2}}) {
        auto r = call("GET", "items", query, "", object);
        EXPECT_EQ(r.status, 406);
        // The whole object is compared, so hint has to be present as null and no further key may
        // appear.
        EXPECT_EQ(r.body, json({{"code", "PGRST116"},
                                {"message", "JSON object requested, multiple (or no) rows returned"},
                                {"details", "The result contains " + std::to_string(n) + " rows"},
                                {"hint", nullptr}}));
    }
}

// ---- writes --------------------------------------------------------------------------------

TEST_F(RestServiceTest, InsertReturnsTheRowAsAskedFor) {
    auto rep = call("POST", "items", "select=id,name,quantity,organizations(name)",
                    R"({"organization_id":1,"name":"Screw","sku":"SC-1"})",
                    {{"prefer", "return=representation"}, {"accept", "application/vnd.pgrst.object+json"}});
    ASSERT_EQ(rep.status, 201) << rep.raw;
    // The reply is built from the stored row, so it shows id and quantity, which the body left to
    // their defaults, and the embed follows the new organization_id.
    EXPECT_EQ(rep.body, json::parse(R"({"id":101,"name":"Screw","quantity":0,"organizations":{"name":"Acme"}})"));

    auto minimal = call("POST", "items", "", R"({"organization_id":1,"name":"Pin"})");
    EXPECT_EQ(minimal.status, 201);
    // Without a return preference the row is stored but not sent back, and the range names neither
    // rows nor a total.
    EXPECT_TRUE(minimal.raw.empty());
    EXPECT_EQ(minimal.header("Content-Range"), "*/*");

    // Array bodies: keys missing from a row become null.
    auto many = call("POST", "items", "columns=%22organization_id%22,%22name%22,%22sku%22&select=name,sku",
                     R"([{"organization_id":1,"name":"A1","sku":"A-1"},{"organization_id":1,"name":"A2"}])",
                     {{"prefer", "return=representation"}});
    ASSERT_EQ(many.status, 201) << many.raw;
    EXPECT_EQ(many.body, json::parse(R"([{"name":"A1","sku":"A-1"},{"name":"A2","sku":null}])"));
    // Six rows from the data script plus Screw, Pin, A1 and A2.
    EXPECT_EQ(scalar("select count(*) from items"), "10");

    // An empty array is a valid insert of nothing, so it still answers 201.
    auto none = call("POST", "items", "", "[]", {{"prefer", "return=representation"}});
    EXPECT_EQ(none.status, 201) << none.raw;
    EXPECT_EQ(none.body, json::array());

    // With missing=default an absent key takes the column default, per row.
    auto defaults = call("POST", "items", "select=name,quantity,tags",
                         R"([{"organization_id":1,"name":"D1","quantity":4},{"organization_id":1,"name":"D2"}])",
                         {{"prefer", "return=representation,missing=default"}});
    ASSERT_EQ(defaults.status, 201) << defaults.raw;
    // D2 gives no quantity and gets the default 0 instead of null, while D1 keeps its 4 in the
    // same statement.
    EXPECT_EQ(defaults.body, json::parse(R"([{"name":"D1","quantity":4,"tags":[]},{"name":"D2","quantity":0,"tags":[]}])"));
    // The id default must be evaluated once for each row; a single shared value would give both
    // rows the same id.
    EXPECT_EQ(scalar("select count(distinct id) from items where name in ('D1', 'D2')"), "2");
}

TEST_F(RestServiceTest, UpsertMergesOnTheConflictColumns) {
    std::map<std::string, std::string> prefer{{"prefer", "resolution=merge-duplicates, return=representation"}};
    auto first = call("POST", "preferences", "on_conflict=user_id",
                      json{{"user_id", kUserA}, {"frequency", "weekly"}}.dump(), prefer);
    // A new row answers 201; the second call merges into that row and answers 200.
    ASSERT_EQ(first.status, 201) << first.raw;
    EXPECT_EQ(first.body[0]["frequency"], "weekly");
    EXPECT_EQ(first.body[0]["enabled"], true);
    auto second = call("POST", "preferences", "on_conflict=user_id",
                       json{{"user_id", kUserA}, {"frequency", "never"}, {"enabled", false}}.dump(), prefer);
    ASSERT_EQ(second.status, 200) << second.raw;
    EXPECT_EQ(second.body[0]["frequency"], "never");
    EXPECT_EQ(second.body[0]["enabled"], false);
    EXPECT_EQ(second.header("Preference-Applied"), "resolution=merge-duplicates, return=representation");
    // No conflict column is named, yet the clash with the stored row is found and the new row
    // skipped. The status is still 201, with an empty array as the body.
    auto ignored = call("POST", "preferences", "", json{{"user_id", kUserA}, {"frequency", "daily"}}.dump(),
                        {{"prefer", "resolution=ignore-duplicates,return=representation"}});
    EXPECT_EQ(ignored.status, 201) << ignored.raw;
    EXPECT_EQ(ignored.body, json::array());
    // One row with "never" shows that the merge replaced the row in place and that the ignored
    // "daily" was not written.
    EXPECT_EQ(scalar("select count(*) || ' ' || min(frequency) from preferences"), "1 never");
    // Someone else's key is refused by the policy.
    auto other = call("POST", "preferences", "on_conflict=user_id", json{{"user_id", kUserB}}.dump(), prefer);
    // A merge is bound by the row policies too, so a row for user B is refused when user A sends
    // it.
    EXPECT_EQ(other.status, 403) << other.raw;
    EXPECT_EQ(other.body["code"], "42501");
}

TEST_F(RestServiceTest, UpdateAndDeleteFollowTheFilters) {
    auto upd = call("PATCH", "items", "id=eq.2&select=id,quantity", R"({"quantity":9})",
                    {{"prefer", "return=representation"}});
    ASSERT_EQ(upd.status, 200) << upd.raw;
    // In an update the filter picks the rows, while select only shapes what comes back.
    EXPECT_EQ(upd.body, json::parse(R"([{"id":2,"quantity":9}])"));
    EXPECT_EQ(upd.header("Content-Range"), "0-0/*");

    // The star becomes %, so the pattern matches B-M4 and B-M4-L. A 204 has no body, so the range
    // 0-1 is what reports the two changed rows.
    auto minimal = call("PATCH", "items", "sku=like.B-*", R"({"meta":{"checked":true}})");
    EXPECT_EQ(minimal.status, 204);
    EXPECT_EQ(minimal.header("Content-Range"), "0-1/*");
    EXPECT_EQ(scalar("select count(*) from items where meta = '{\"checked\":true}'"), "2");

    // Rows hidden by row-level security are silently left alone.
    auto hidden = call("PATCH", "items", "id=eq.1", R"({"name":"stolen"})", {{"prefer", "return=representation"}}, kB);
    EXPECT_EQ(hidden.status, 200);
    EXPECT_EQ(hidden.body, json::array());
    auto hiddenDelete = call("DELETE", "items", "id=eq.1", "", {}, kB);
    EXPECT_EQ(hiddenDelete.status, 204);
    // Read directly, because a 204 alone does not tell whether a row was deleted.
    EXPECT_EQ(scalar("select name from items where id = 1"), "Bolt");

    auto del = call("DELETE", "items", "id=eq.3&select=name", "", {{"prefer", "return=representation"}});
    EXPECT_EQ(del.status, 200);
    // The rows come back as they were before deletion, shaped by select like a read.
    EXPECT_EQ(names(del.body), (Names{"Bolt long"}));
    EXPECT_EQ(scalar("select count(*) from items where id = 3"), "0");
}

TEST_F(RestServiceTest, PutInsertsOrReplacesOneRowByPrimaryKey) {
    std::string row = json{{"user_id", kUserA}, {"frequency", "weekly"}}.dump();
    // The filter must give the primary key, and its value must equal the one in the body; the two
    // refusals at the end break one of these conditions each.
    auto created = call("PUT", "preferences", "user_id=eq." + kUserA, row, {{"prefer", "return=representation"}});
    ASSERT_EQ(created.status, 200) << created.raw;
    EXPECT_EQ(created.body[0]["frequency"], "weekly");
    auto replaced = call("PUT", "preferences", "user_id=eq." + kUserA,
                         json{{"user_id", kUserA}, {"frequency", "never"}}.dump());
    EXPECT_EQ(replaced.status, 204) << replaced.raw;
    // Still one row, now with the new value, so the second request replaced the row instead of
    // adding one.
    EXPECT_EQ(scalar("select count(*) || ' ' || min(frequency) from preferences"), "1 never");
    // The URL names user B while the body holds user A.
    auto mismatch = call("PUT", "preferences", "user_id=eq." + kUserB, row);
    EXPECT_EQ(mismatch.body["code"], "PGRST115");
    // The column exists but is not the primary key, so the filter does not identify one row to
    // replace.
    auto notKey = call("PUT", "preferences", "frequency=eq.weekly", row);
    EXPECT_EQ(notKey.status, 405);
    EXPECT_EQ(notKey.body["code"], "PGRST105");
}

TEST_F(RestServiceTest, SingleObjectWriteThatHitsManyRowsRollsBack) {
    auto r = call("PATCH", "items", "organization_id=eq.1", R"({"quantity":1})",
                  {{"prefer", "return=representation"}, {"accept", "application/vnd.pgrst.object+json"}});
    EXPECT_EQ(r.status, 406);
    // The filter matches the five rows of organization 1 that user A sees, too many for a single
    // object.
    EXPECT_EQ(r.body["details"], "The result contains 5 rows");
    // The number of rows is known only once the update has run, so the refusal has to undo it: 120
    // and not 1.
    EXPECT_EQ(scalar("select quantity from items where id = 1"), "120");
}

TEST_F(RestServiceTest, TxRollbackPreferenceLeavesNoTrace) {
    auto r = call("POST", "items", "select=name", R"({"organization_id":1,"name":"Trial"})",
                  {{"prefer", "return=representation, tx=rollback"}});
    EXPECT_EQ(r.status, 201);
    // The reply looks like that of a committed insert; only the count below shows that the row was
    // not kept.
    EXPECT_EQ(names(r.body), (Names{"Trial"}));
    EXPECT_EQ(scalar("select count(*) from items"), "6");
}

// ---- procedures ----------------------------------------------------------------------------

struct RpcCase {
    const char* name;
    friend void PrintTo(const RpcCase& c, std::ostream* os) { *os << c.name; }
    std::string method;
    std::string fn;
    std::string query;
    std::string body;
    int status;
    std::string expected;  // JSON, or "" for no body
};

class RpcTest : public RestServiceTest, public testing::WithParamInterface<RpcCase> {};

// Arguments come from the query on GET and from the JSON body on POST.
TEST_P(RpcTest, ResultShape) {
    const auto& c = GetParam();
    auto r = call(c.method, "rpc/" + c.fn, c.query, c.body);
    EXPECT_EQ(r.status, c.status) << r.raw;
    if (c.expected.empty()) {
        // Checked on raw, because an empty reply and the JSON text null both leave body null.
        EXPECT_TRUE(r.raw.empty()) << r.raw;
    } else {
        EXPECT_EQ(r.body, json::parse(c.expected)) << r.raw;
    }
}

// Row results accept select, filters, order, limit and embeds like a table, and lists of scalars
// accept paging: one name with offset 1 gives []. Arguments may be left out when they have a
// default, so 2 alone gives 3. In count_tags the element "b,c" must stay whole, or the count would
// be 4. For echo_body the whole body is the single unnamed argument. The composite case adds 4 to
// Nut's 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, RpcTest,
    testing::Values(
        RpcCase{"scalar", "POST", "add_numbers", "", R"({"p_a":2,"p_b":3})", 200, "5"},
        RpcCase{"scalarDefaultArg", "POST", "add_numbers", "", R"({"p_a":2})", 200, "3"},
        RpcCase{"scalarByGet", "GET", "add_numbers", "p_a=4&p_b=6", "", 200, "10"},
        RpcCase{"setOfRows", "POST", "items_for_org", "select=name&order=name.desc&limit=2", R"({"p_org_id":1})", 200,
                R"([{"name":"Washer, flat"},{"name":"Nut"}])"},
        RpcCase{"setOfRowsFiltered", "POST", "items_for_org", "select=id&quantity=gt.100", R"({"p_org_id":1})", 200,
                R"([{"id":1}])"},
        RpcCase{"setOfRowsEmbed", "POST", "items_for_org", "select=name,organizations(name)&id=eq.2",
                R"({"p_org_id":1})", 200, R"([{"name":"Nut","organizations":{"name":"Acme"}}])"},
        RpcCase{"json", "POST", "item_summary", "", R"({"p_item_id":1})", 200,
                R"({"id":1,"name":"Bolt","tags":["metal","small"]})"},
        RpcCase{"jsonNull", "POST", "item_summary", "", R"({"p_item_id":999})", 200, "null"},
        RpcCase{"setOfScalars", "POST", "org_names", "", "{}", 200, R"(["Acme"])"},
        RpcCase{"setOfScalarsEmptyBody", "POST", "org_names", "", "", 200, R"(["Acme"])"},
        RpcCase{"setOfScalarsPaged", "POST", "org_names", "offset=1", "{}", 200, "[]"},
        RpcCase{"composite", "POST", "adjust", "", R"({"p_item_id":2,"p_delta":4})", 200,
                R"({"id":2,"organization_id":1,"parent_item_id":null,"name":"Nut","sku":"N-M4","quantity":4,
                    "tags":["metal"],"meta":null,"price":0.10,"created_at":"2025-01-01T10:00:00+00:00","deleted_at":null})"},
        RpcCase{"returnsTable", "POST", "member_counts", "", "{}", 200, R"([{"organization_id":1,"members":1}])"},
        RpcCase{"arrayArgument", "POST", "count_tags", "", R"({"p_tags":["a","b,c","d"]})", 200, "3"},
        RpcCase{"unnamedJsonb", "POST", "echo_body", "", R"({"x":[1,"two"]})", 200, R"({"x":[1,"two"]})"},
        RpcCase{"void", "POST", "touch_nothing", "", "{}", 204, ""},
        RpcCase{"claims", "POST", "whoami", "", "{}", 200,
                R"({"role":"authenticated","sub":"aaaaaaaa-0000-4000-8000-000000000001"})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RestServiceTest, RaisedExceptionKeepsItsMessageAndRollsBack) {
    auto r = call("POST", "rpc/fail_with", "", R"({"p_reason":"last_admin"})");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, json::parse(R"({"code":"P0001","message":"last_admin","details":null,"hint":null})"));
    // Item 6 is hidden from user A by its policy, so the procedure raises its own error, and that
    // error's details reach the reply.
    auto hidden = call("POST", "rpc/adjust", "", R"({"p_item_id":6,"p_delta":1})");
    EXPECT_EQ(hidden.status, 400);
    EXPECT_EQ(hidden.body["message"], "item_not_found");
    EXPECT_EQ(hidden.body["details"], "no visible item 6");
    // 120 - 500 is negative, which the check constraint refuses; the last line confirms that the
    // stored quantity has not changed.
    auto negative = call("POST", "rpc/adjust", "", R"({"p_item_id":1,"p_delta":-500})");
    EXPECT_EQ(negative.status, 400);
    EXPECT_EQ(negative.body["code"], "23514");
    EXPECT_EQ(scalar("select quantity from items where id = 1"), "120");
}

TEST_F(RestServiceTest, CountedSetReturningCallActsOnce) {
    auto r = call("POST", "rpc/bump_all", "select=id&id=lt.3&order=id", R"({"p_org_id":1})",
                  {{"prefer", "count=exact"}});
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body, json::parse(R"([{"id":1},{"id":2}])"));
    // The total counts rows after the filter, two of two, so the status is 200 and not 206.
    EXPECT_EQ(r.header("Content-Range"), "0-1/2");
    // The procedure adds one to each quantity, so a second run just for counting would leave 122.
    EXPECT_EQ(scalar("select quantity from items where id = 1"), "121");
}

// ---- CSV and counted calls -----------------------------------------------------------------

TEST_F(RestServiceTest, CsvKeepsColumnOrderExactValuesAndQuotes) {
    auto r = call("GET", "items", "select=id,name,sku,tags,meta,price&id=lt.5&order=id", "", {{"accept", "text/csv"}});
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.header("Content-Type"), "text/csv; charset=utf-8");
    EXPECT_EQ(r.header("Content-Range"), "0-3/*");
    // A value with a comma or a quote is wrapped in quotes, with inner quotes doubled, and null is
    // an empty field. The price stays 0.10, where a trip through a JSON number would give 0.1. No
    // line break follows the last row.
    EXPECT_EQ(r.raw,
              "id,name,sku,tags,meta,price\n"
              "1,Bolt,B-M4,\"[\"\"metal\"\",\"\"small\"\"]\",\"{\"\"colour\"\": \"\"grey\"\"}\",0.25\n"
              "2,Nut,N-M4,\"[\"\"metal\"\"]\",,0.10\n"
              "3,Bolt long,B-M4-L,[],,\n"
              "4,\"Washer, flat\",\"W,1\",[],,");
    // (jsonb keeps its own spelling: a space after the colon.) Rows a procedure yields, and none.
    auto rpc = call("POST", "rpc/items_for_org", "select=name,quantity&id=lt.3&order=id", R"({"p_org_id":1})",
                    {{"accept", "text/csv"}});
    EXPECT_EQ(rpc.raw, "name,quantity\nBolt,120\nNut,0");
    // With no rows there is no header line either.
    EXPECT_EQ(call("GET", "items", "id=eq.999", "", {{"accept", "text/csv"}}).raw, "");
}

// CSV needs column names, and a lone scalar or a list of scalars has none.
TEST_F(RestServiceTest, CsvOfBareValuesIsRefused) {
    for (auto [fn, args] : {std::pair<std::string, std::string>{"add_numbers", R"({"p_a":1,"p_b":2})"}, {"org_names", "{}"}}) {
        auto r = call("POST", "rpc/" + fn, "", args, {{"accept", "text/csv"}});
        EXPECT_EQ(r.status, 406) << fn << " " << r.raw;
        EXPECT_EQ(r.body["code"], "PGRST107") << fn;
        EXPECT_EQ(r.body["message"], "None of these media types are available: text/csv") << fn;
    }
}

struct RangeOfCallCase {
    const char* name;
    friend void PrintTo(const RangeOfCallCase& c, std::ostream* os) { *os << c.name; }
    std::string fn, query, body, prefer;
    int status;
    std::string contentRange;
};
class RpcContentRangeTest : public RestServiceTest, public testing::WithParamInterface<RangeOfCallCase> {};

TEST_P(RpcContentRangeTest, LikeATableRead) {
    const auto& c = GetParam();
    std::map<std::string, std::string> headers;
    // An empty string means that the header is not sent at all.
    if (!c.prefer.empty()) headers["prefer"] = c.prefer;
    auto r = call("POST", "rpc/" + c.fn, c.query, c.body, headers);
    EXPECT_EQ(r.status, c.status) << r.raw;
    EXPECT_EQ(r.header("Content-Range"), c.contentRange) << r.raw;
}

// A scalar, a JSON value or a composite counts as one row, giving 0-0. For org_names, offset 3
// lies beyond its single row and gives 416. The partly counted case returns two of the four rows
// that the procedure yields, hence 206.
INSTANTIATE_TEST_SUITE_P(
    Cases, RpcContentRangeTest,
    testing::Values(RangeOfCallCase{"scalar", "add_numbers", "", R"({"p_a":1})", "", 200, "0-0/*"},
                    RangeOfCallCase{"scalarCounted", "add_numbers", "", R"({"p_a":1})", "count=exact", 200, "0-0/1"},
                    RangeOfCallCase{"jsonCounted", "item_summary", "", R"({"p_item_id":1})", "count=exact", 200, "0-0/1"},
                    RangeOfCallCase{"scalarsCounted", "org_names", "", "{}", "count=exact", 200, "0-0/1"},
                    RangeOfCallCase{"scalarsPagedPastTheEnd", "org_names", "offset=3", "{}", "count=exact", 416, "*/1"},
                    RangeOfCallCase{"rowsCountedPartly", "items_for_org", "limit=2&order=id", R"({"p_org_id":1})",
                                    "count=exact", 206, "0-1/4"},
                    RangeOfCallCase{"compositeCounted", "adjust", "", R"({"p_item_id":2,"p_delta":1})", "count=exact", 200,
                                    "0-0/1"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- errors --------------------------------------------------------------------------------

struct ErrorCase {
    const char* name;
    friend void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }
    std::string method;
    std::string path;
    std::string query;
    std::string body;
    int status;
    std::string code;
    std::string message;  // "" when only the code matters
    std::map<std::string, std::string> headers = {};
    // Last in the struct, so a case that sets the caller must also write out the headers, if only
    // as {}.
    rest::Caller who = kA;
};

class ErrorTest : public RestServiceTest, public testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorTest, ShapeCodeAndStatus) {
    const auto& c = GetParam();
    auto r = call(c.method, c.path, c.query, c.body, c.headers, c.who);
    EXPECT_EQ(r.status, c.status) << r.raw;
    // Fatal, because looking up a key in something that is not an object would throw, and the raw
    // text tells more.
    ASSERT_TRUE(r.body.is_object()) << r.raw;
    EXPECT_EQ(r.body["code"], c.code) << r.raw;
    // The keys must be there even when their value is null, so presence is tested and not content.
    for (const char* key : {"code", "message", "details", "hint"}) EXPECT_TRUE(r.body.contains(key)) << key;
    if (!c.message.empty()) {
        EXPECT_EQ(r.body["message"], c.message);
    }
    if (c.status == 401) {
        EXPECT_EQ(r.header("WWW-Authenticate"), "Bearer");
    }
    // Several cases are writes, and none of them may leave a row behind.
    EXPECT_EQ(scalar("select count(*) from items"), "6");
}

// A bad operator is caught by the parser (PGRST100), but "id=eq.abc" parses and fails in
// PostgreSQL (22P02). An unknown column is 42703 in a read and PGRST204 in a write. The foreign
// key case runs as kService so that the row policy does not refuse it first. One policy code gives
// 403 to a signed-in user and 401 to anon. Argument names are listed sorted: p_b, p_a in the body,
// p_a, p_b in the message. Calling adjust by GET fails as a write in a read-only transaction.
INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorTest,
    testing::Values(
        ErrorCase{"unknownTable", "GET", "itemz", "", "", 404, "PGRST205",
                  "Could not find the table 'public.itemz' in the schema cache"},
        ErrorCase{"unknownFilterColumn", "GET", "items", "nope=eq.1", "", 400, "42703", "column items.nope does not exist"},
        ErrorCase{"unknownSelectColumn", "GET", "items", "select=id,nope", "", 400, "42703", ""},
        ErrorCase{"unknownOrderColumn", "GET", "items", "order=nope.desc", "", 400, "42703", ""},
        ErrorCase{"badOperator", "GET", "items", "id=zz.1", "", 400, "PGRST100", ""},
        ErrorCase{"badLogicTree", "GET", "items", "or=(id.eq.1", "", 400, "PGRST100", ""},
        ErrorCase{"wrongType", "GET", "items", "id=eq.abc", "", 400, "22P02", ""},
        ErrorCase{"noRelationship", "GET", "items", "select=id,preferences(user_id)", "", 400, "PGRST200",
                  "Could not find a relationship between 'items' and 'preferences' in the schema cache"},
        ErrorCase{"ambiguousRelationship", "GET", "transfers", "select=id,organizations(name)", "", 300, "PGRST201", ""},
        ErrorCase{"modifierOnMissingEmbed", "GET", "items", "select=id&organizations.order=name", "", 400, "PGRST108", ""},
        ErrorCase{"unknownWriteColumn", "POST", "items", "", R"({"organization_id":1,"name":"x","nope":1})", 400,
                  "PGRST204", "Could not find the 'nope' column of 'items' in the schema cache"},
        ErrorCase{"malformedJson", "POST", "items", "", R"({"name":)", 400, "PGRST102", "Empty or invalid json"},
        ErrorCase{"scalarBody", "POST", "items", "", "42", 400, "PGRST102", ""},
        ErrorCase{"uniqueViolation", "POST", "items", "", R"({"organization_id":1,"name":"x","sku":"B-M4"})", 409,
                  "23505", "duplicate key value violates unique constraint \"items_sku_key\""},
        ErrorCase{"foreignKeyViolation", "POST", "items", "", R"({"organization_id":999,"name":"x"})", 409, "23503", "",
                  {}, kService},
        ErrorCase{"notNullViolation", "POST", "items", "", R"({"organization_id":1})", 400, "23502", ""},
        ErrorCase{"checkViolation", "PATCH", "items", "id=eq.1", R"({"quantity":-1})", 400, "23514", ""},
        ErrorCase{"rlsUser", "POST", "items", "", R"({"organization_id":2,"name":"x"})", 403, "42501",
                  "new row violates row-level security policy for table \"items\""},
        ErrorCase{"rlsAnon", "POST", "items", "", R"({"organization_id":1,"name":"x"})", 401, "42501", "", {}, kAnon},
        ErrorCase{"functionMissing", "POST", "rpc/nosuch", "", R"({"p_b":1,"p_a":2})", 404, "PGRST202",
                  "Could not find the function public.nosuch(p_a, p_b) in the schema cache"},
        ErrorCase{"functionNoArgs", "POST", "rpc/nosuch", "", "{}", 404, "PGRST202",
                  "Could not find the function public.nosuch without parameters in the schema cache"},
        ErrorCase{"functionWrongArgs", "POST", "rpc/add_numbers", "", R"({"p_c":1})", 404, "PGRST202",
                  "Could not find the function public.add_numbers(p_c) in the schema cache"},
        ErrorCase{"functionMissingRequiredArg", "POST", "rpc/add_numbers", "", R"({"p_b":1})", 404, "PGRST202", ""},
        ErrorCase{"customStatus", "POST", "rpc/fail_with", "", R"({"p_reason":"teapot"})", 418, "PT418",
                  "short and stout"},
        ErrorCase{"rpcWrongMethod", "DELETE", "rpc/add_numbers", "", "", 405, "PGRST101",
                  "Cannot use the DELETE method on RPC"},
        ErrorCase{"volatileByGet", "GET", "rpc/adjust", "p_item_id=1&p_delta=1", "", 405, "25006", ""},
        ErrorCase{"strictPreferences", "GET", "items", "", "", 400, "PGRST122",
                  "Invalid preferences given with handling=strict", {{"prefer", "handling=strict, frobnicate=1"}}},
        ErrorCase{"otherSchema", "GET", "items", "", "", 406, "PGRST106", "Invalid schema: auth",
                  {{"accept-profile", "auth"}}},
        ErrorCase{"unknownRole", "GET", "items", "", "", 401, "PGRST301", "", {}, rest::Caller{"postgres", "{}"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RestServiceTest, AmbiguousEmbedListsTheCandidates) {
    auto r = call("GET", "transfers", "select=id,organizations(name)");
    ASSERT_TRUE(r.body["details"].is_array()) << r.raw;
    // One candidate for each foreign key from transfers to organizations; the hint spells out an
    // embed that names its constraint.
    EXPECT_EQ(r.body["details"].size(), 2u);
    EXPECT_NE(r.body["hint"].get<std::string>().find("organizations!transfers_from_org_fkey"), std::string::npos);
}

TEST_F(RestServiceTest, FunctionNotFoundDetailsNameTheParameters) {
    auto r = call("POST", "rpc/nosuch", "", R"({"p_x":1})");
    // The text also mentions a single json parameter because a function of that form, like
    // echo_body, would have accepted the body.
    EXPECT_EQ(r.body["details"],
              "Searched for the function public.nosuch with parameter p_x or with a single unnamed json/jsonb "
              "parameter, but no matches were found in the schema cache.");
    EXPECT_EQ(r.body["hint"], nullptr);
    // A near miss in the name, for a function or a table, brings a suggestion; a name close to
    // nothing leaves the hint null.
    EXPECT_EQ(call("POST", "rpc/add_number", "", R"({"p_a":1})").body["hint"],
              "Perhaps you meant to call the function public.add_numbers");
    EXPECT_EQ(call("GET", "itemz").body["hint"], "Perhaps you meant the table 'public.items'");
    EXPECT_EQ(call("GET", "zzzzzzzz").body["hint"], nullptr);
}

// ---- injection attempts --------------------------------------------------------------------

struct InjectionCase {
    const char* name;
    friend void PrintTo(const InjectionCase& c, std::ostream* os) { *os << c.name; }
    std::string method;
    std::string path;
    std::string query;
    std::string body;
    std::map<std::string, std::string> headers = {};
};

class InjectionTest : public RestServiceTest, public testing::WithParamInterface<InjectionCase> {};

TEST_P(InjectionTest, IsRefusedAndChangesNothing) {
    const auto& c = GetParam();
    // Sent with the role that sees all rows, so that a refusal does not merely come from a row
    // policy.
    auto r = call(c.method, c.path, c.query, c.body, c.headers, kService);
    EXPECT_GE(r.status, 400) << r.raw;
    EXPECT_TRUE(r.body.is_object() && r.body.contains("code")) << r.raw;
    EXPECT_EQ(scalar("select count(*) from organizations"), "2");
    EXPECT_EQ(scalar("select count(*) from items"), "6");
    // The row counts would not notice an altered row, so the first two names are compared as well.
    EXPECT_EQ(scalar("select string_agg(name, ',' order by id) from items where id < 3"), "Bolt,Nut");
}

// Decodes to text that closes a string literal and a bracket before starting a new statement; the
// variant below starts with a double quote, to close a quoted identifier. Both are percent-encoded
// for use in the query string.
const std::string kDrop = "%27)%3Bdrop%20table%20organizations%3B--";
const std::string kDropQuoted = "%22%3Bdrop%20table%20organizations%3B--";

// Each case puts the text in another part of the request: table, column, operator, list, cast,
// alias, embed, hint, order, limit, body key or procedure name. Values appear only where the
// target is a number, since a text column would accept them. Paths and bodies are written plain,
// because only the query is percent-encoded here.
INSTANTIATE_TEST_SUITE_P(
    Cases, InjectionTest,
    testing::Values(
        InjectionCase{"table", "GET", "items;drop table organizations", ""},
        InjectionCase{"tableEncoded", "GET", "items%3Bdrop%20table%20organizations", ""},
        InjectionCase{"filterColumn", "GET", "items", "name" + kDrop + "=eq.1"},
        InjectionCase{"quotedFilterColumn", "GET", "items", "name" + kDropQuoted + "=eq.1"},
        InjectionCase{"filterOperator", "GET", "items", "name=eq" + kDrop + ".1"},
        InjectionCase{"filterValueOnNumber", "GET", "items", "id=eq.1" + kDrop},
        InjectionCase{"inList", "GET", "items", "id=in.(1)" + kDrop},
        InjectionCase{"orTree", "GET", "items", "or=(id.eq.1" + kDrop + ")"},
        InjectionCase{"orTreeColumn", "GET", "items", "or=(id" + kDropQuoted + ".eq.1)"},
        InjectionCase{"select", "GET", "items", "select=id" + kDrop},
        InjectionCase{"selectCast", "GET", "items", "select=id::text" + kDrop},
        InjectionCase{"selectAlias", "GET", "items", "select=%22x" + kDropQuoted + "%22:id"},
        InjectionCase{"embed", "GET", "items", "select=id,organizations" + kDrop + "(name)"},
        InjectionCase{"embedHint", "GET", "items", "select=id,organizations!x" + kDrop + "(name)"},
        InjectionCase{"order", "GET", "items", "order=name" + kDrop},
        InjectionCase{"orderDirection", "GET", "items", "order=name.desc" + kDrop},
        InjectionCase{"limit", "GET", "items", "limit=1" + kDrop},
        InjectionCase{"insertColumn", "POST", "items", "", R"({"name\"; drop table organizations;--":1})"},
        InjectionCase{"columnsParam", "POST", "items", "columns=name)" + kDrop, R"({"name":"x"})"},
        InjectionCase{"onConflict", "POST", "items", "on_conflict=sku)%20do%20nothing" + kDrop,
                      R"({"organization_id":1,"name":"x","sku":"B-M4"})", {{"prefer", "resolution=merge-duplicates"}}},
        InjectionCase{"patchValue", "PATCH", "items", "id=eq.1", R"({"quantity":"1; drop table organizations"})"},
        InjectionCase{"rpcName", "POST", "rpc/add_numbers(1,2);drop table organizations;--", "", "{}"},
        InjectionCase{"rpcArgName", "POST", "rpc/add_numbers", "", R"({"p_a\" := 1); drop table organizations;--":1})"},
        InjectionCase{"rpcArgValue", "POST", "rpc/add_numbers", "", R"({"p_a":"1); drop table organizations;--"})"},
        InjectionCase{"rpcGetArg", "GET", "rpc/add_numbers", "p_a=1" + kDrop}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RestServiceTest, InjectionInATextValueIsJustAValue) {
    // The name column holds text, so this is an ordinary comparison that matches no row and
    // succeeds.
    auto r = call("GET", "items", "name=eq.x" + kDrop, "", {}, kService);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, json::array());
    auto ins = call("POST", "items", "select=name", R"({"organization_id":1,"name":"x'); drop table organizations;--"})",
                    {{"prefer", "return=representation"}});
    EXPECT_EQ(ins.status, 201);
    // The text comes back character for character, so it was stored as data.
    EXPECT_EQ(ins.body[0]["name"], "x'); drop table organizations;--");
    // A Range header that is not a range is ignored, as PostgREST does.
    auto range = call("GET", "items", "select=id", "", {{"range", "0-1;drop table organizations"}}, kService);
    EXPECT_EQ(range.status, 200);
    // Six rows plus the one just inserted; had the header been read as 0-1, there would be two.
    EXPECT_EQ(range.body.size(), 7u);
    EXPECT_EQ(scalar("select count(*) from organizations"), "2");
}

// ---- concurrency ---------------------------------------------------------------------------

TEST_F(RestServiceTest, OneServiceServesManyThreads) {
    std::vector<std::thread> threads;
    // The threads only count their failures, and the main thread checks the sum after joining
    // them.
    std::atomic<int> failures{0};
    for (int t = 0; t < 6; ++t) {
        // The loop variable t is captured by value, since it moves on while the thread runs; the
        // rest is captured by reference and outlives the threads because they are joined below.
        threads.emplace_back([&, t] {
            // A libpq connection must not be used by two threads at once, so each thread opens its
            // own and shares just the service.
            PGconn* c = PQconnectdb(clusterUrl("rest_test").c_str());
            for (int i = 0; i < 20; ++i) {
                // Callers alternate on the same connection, so a role or claims left over from the
                // previous request would change the row count.
                const rest::Caller& who = (t + i) % 2 ? kA : kB;
                rest::Request req{"GET", "items", "select=name,organizations(name)&order=id", {}, ""};
                auto res = service_->handle(c, req, who);
                // Parsing without exceptions matters here, as one that escapes a thread ends the
                // whole process.
                auto body = json::parse(res.body, nullptr, false);
                // The reference points at one of the two globals, so comparing addresses tells
                // which caller it is: five rows for A, one for B.
                size_t expected = &who == &kA ? 5u : 1u;
                if (res.status != 200 || !body.is_array() || body.size() != expected) ++failures;
            }
            PQfinish(c);
        });
    }
    // Reloading the schema meanwhile (as on a schema-change notice) must not disturb them.
    for (int i = 0; i < 5; ++i) service_->loadSchema(conn_);
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(RestServiceTest, LeftoverTransactionOnTheConnectionIsDiscarded) {
    // "set local" lasts until the transaction ends, so a request that joined this transaction
    // would start under the anon role.
    execOrDie(conn_, "begin; set local role anon");
    auto r = call("GET", "items", "select=id", "", {}, kService);
    // Six rows are the view of kService, while anon would see none; call also checks that the
    // connection is idle afterwards.
    EXPECT_EQ(r.body.size(), 6u) << r.raw;
}

TEST_F(RestServiceTest, ReloadedSchemaKnowsNewTables) {
    EXPECT_EQ(call("GET", "late_table").body["code"], "PGRST205");
    // The grant is needed because user A's requests run as the authenticated role.
    execOrDie(conn_, "create table if not exists late_table (id int primary key); grant select on late_table to authenticated;"
                     "insert into late_table values (7) on conflict do nothing");
    // The service learns of the table through this explicit reload.
    service_->loadSchema(conn_);
    auto r = call("GET", "late_table");
    EXPECT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body, json::parse(R"([{"id":7}])"));
    execOrDie(conn_, "drop table late_table");
    // The service is shared with the tests that follow, so it is reloaded to forget the dropped
    // table.
    service_->loadSchema(conn_);
}

}  // namespace
