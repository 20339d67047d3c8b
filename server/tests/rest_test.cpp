// REST through the HTTP front: row-level security decides per user, bad input writes nothing.
#include "core/util.h"
#include "stack_client.h"

#include <gtest/gtest.h>

using namespace stacktest;
using nlohmann::json;

namespace {
// Throws on failure, because ASSERT cannot be used in a function that returns a value and no test
// can go on without the id. The procedure answers with a single object, so the id is read without
// an index.
std::string createInventory(const User& u, const std::string& name) {
    auto r = request("POST", "/rest/v1/rpc/create_organization", api(u.accessToken), json{{"p_name", name}}.dump());
    if (r.status != 200) throw std::runtime_error("create_organization: " + std::to_string(r.status) + " " + r.body);
    return r.json()["id"];
}

// Other suites share the stack: count only one inventory's items.
std::string countItems(const std::string& org) {
    // The result is text, so tests compare it as a string. The query goes straight to the database
    // without a user's token, and so it can see rows a caller is denied.
    return sql("SELECT count(*) FROM public.items WHERE organization_id = $1::uuid", {org})[0][0];
}
}  // namespace

// Ann's item is the target. Bob first tries to read it, then to insert beside it, to adjust it and
// to rename it, and at the end the database is asked directly whether anything changed.
TEST(Rest, TwoUsersCannotSeeEachOthersInventories) {
    User ann = newUser("ann"), bob = newUser("bob");
    std::string annOrg = createInventory(ann, "Ann's shop");
    std::string bobOrg = createInventory(bob, "Bob's shop");

    // The lambda is called on the spot to build the headers inside the argument list. The Accept
    // value asks for one object instead of an array, which is why the id is read below without
    // [0].
    auto item = request("POST", "/rest/v1/items?select=id,name",
                        [&] {
                            auto h = api(ann.accessToken);
                            h.emplace_back("Prefer", "return=representation");
                            h.emplace_back("Accept", "application/vnd.pgrst.object+json");
                            return h;
                        }(),
                        json{{"organization_id", annOrg}, {"name", "Bolt"}}.dump());
    ASSERT_EQ(item.status, 201) << item.body;
    std::string itemId = item.json()["id"];
    // Stock of 5 gives Bob's later adjustment by -5 something to remove: if it went through, the
    // quantity would read 0 and not "5" at the end.
    auto stocked = request("POST", "/rest/v1/rpc/adjust_item_quantity", api(ann.accessToken),
                           json{{"p_item_id", itemId}, {"p_delta", 5}}.dump());
    ASSERT_EQ(stocked.status, 200) << stocked.body;

    auto annSees = request("GET", "/rest/v1/organizations?select=id,name", api(ann.accessToken));
    ASSERT_EQ(annSees.status, 200);
    // Fatal, since the next line indexes the list. Exactly one row also shows that inventories
    // made by other suites stay hidden.
    ASSERT_EQ(annSees.json().size(), 1u);
    EXPECT_EQ(annSees.json()[0]["id"], annOrg);

    auto bobOrgs = request("GET", "/rest/v1/organizations?select=id", api(bob.accessToken)).json();
    ASSERT_EQ(bobOrgs.size(), 1u);
    EXPECT_EQ(bobOrgs[0]["id"], bobOrg);
    // A hidden row looks like a missing one: the answer is an empty list and not an error that
    // would confirm the id exists.
    EXPECT_EQ(request("GET", "/rest/v1/items?select=id&id=eq." + itemId, api(bob.accessToken)).json(), json::array());

    // Bob cannot write into Ann's inventory, directly or through a procedure.
    std::string before = countItems(annOrg);
    auto insert = request("POST", "/rest/v1/items", api(bob.accessToken),
                          json{{"organization_id", annOrg}, {"name", "Intruder"}}.dump());
    // Several refusals are accepted, as the point is that the write is denied and not which layer
    // denies it.
    EXPECT_TRUE(insert.status == 403 || insert.status == 401 || insert.status == 400) << insert.body;
    auto adjust = request("POST", "/rest/v1/rpc/adjust_item_quantity", api(bob.accessToken),
                          json{{"p_item_id", itemId}, {"p_delta", -5}}.dump());
    EXPECT_GE(adjust.status, 400) << adjust.body;
    auto patch = request("PATCH", "/rest/v1/items?id=eq." + itemId, api(bob.accessToken), R"({"name":"Stolen"})");
    // A success status proves nothing about the row, so the name is read back from the database
    // further down.
    EXPECT_LT(patch.status, 300);  // RLS: nothing matched, nothing changed
    EXPECT_EQ(countItems(annOrg), before);
    // Read past the API: the name covers the PATCH and the quantity covers the procedure call,
    // neither of which the item count would reveal.
    auto row = sql("SELECT name, quantity FROM public.items WHERE id = $1::uuid", {itemId});
    EXPECT_EQ(row[0][0], "Bolt");
    EXPECT_EQ(row[0][1], "5");

    // The anon key sees no inventory at all (no rows, or no access to the table).
    auto anon = request("GET", "/rest/v1/organizations?select=id", api());
    // Either answer hides the data: row-level security leaves an empty list, while a missing table
    // privilege gives PostgreSQL's code 42501.
    EXPECT_TRUE((anon.status == 200 && anon.json() == json::array()) ||
                (anon.status == 401 && anon.json()["code"] == "42501"))
        << anon.status << " " << anon.body;
}

// The parameter is the path with its query, already percent-encoded, and is sent as it stands.
class RestInjection : public ::testing::TestWithParam<std::string> {};

TEST_P(RestInjection, AnsweredWithAClearErrorAndNothingWritten) {
    // Static, so the user and the inventory are made once, by the first case to run, and shared by
    // the rest. A case that changed them would therefore affect those after it.
    static User u = newUser("inject");
    static std::string org = createInventory(u, "Target");
    // Other suites share the stack and create inventories meanwhile: count only what this
    // caller could reach.
    const std::string mine = "SELECT count(*), min(name) FROM public.organizations o JOIN public.memberships m "
                             "ON m.organization_id = o.id WHERE m.user_id = $1::uuid";
    // The baseline is one row with a count of 1 and the name "Target". Comparing the whole result
    // later catches an added, removed or renamed inventory.
    auto before = sql(mine, {u.id});

    auto r = request("GET", GetParam(), api(u.accessToken));
    // Either outcome is fine: the text may be taken as a harmless value or refused as bad input. A
    // 5xx would mean that it got far enough to break something.
    EXPECT_TRUE(r.status == 200 || (r.status >= 400 && r.status < 500)) << r.status << " " << r.body;
    auto j = r.json();
    // Discarded is how the JSON library marks text it could not parse. The contains() calls below
    // need a real document.
    ASSERT_FALSE(j.is_discarded()) << r.body;
    if (r.status >= 400) {
        EXPECT_TRUE(j.contains("code") || j.contains("message")) << r.body;
    } else {
        EXPECT_TRUE(j.is_array()) << r.body;
    }

    EXPECT_EQ(sql(mine, {u.id}), before);
    // to_regclass gives null for a table that does not exist instead of raising an error, so a
    // dropped table shows as "f" here.
    EXPECT_EQ(sql("SELECT to_regclass('public.items') IS NOT NULL")[0][0], "t");
    EXPECT_EQ(request("GET", "/health").status, 200);
}

// The cases put SQL in a different part of the request each time: a filter value, the select list,
// the order, a logic group, an in-list, the table name, the limit, a column name and a procedure
// name. A new query feature deserves a case of its own here.
INSTANTIATE_TEST_SUITE_P(
    Queries, RestInjection,
    ::testing::Values("/rest/v1/organizations?name=eq.x%27)%3B%20DROP%20TABLE%20public.items%3B--",
                      "/rest/v1/organizations?select=id%3BDROP%20TABLE%20public.items",
                      "/rest/v1/organizations?select=id,(select%201)",
                      "/rest/v1/organizations?order=name%3Bdelete%20from%20organizations",
                      "/rest/v1/organizations?or=(name.eq.a,id.eq.1)%3Bdelete%20from%20organizations",
                      "/rest/v1/organizations?name=in.(%22a%22)%3B%20delete%20from%20organizations%3B--",
                      "/rest/v1/organizations%3Bdelete%20from%20organizations",
                      "/rest/v1/organizations?limit=1%3Bdelete%20from%20organizations",
                      "/rest/v1/organizations?%22name%22%3D1--=eq.1",
                      "/rest/v1/rpc/create_organization%28%27x%27%29"));

// CSV for spreadsheets and scripts: the header line, RFC 4180 quoting, only the caller's rows.
TEST(Rest, CsvAnswersWithQuotingAndRowLevelSecurity) {
    User ann = newUser("csv-ann"), bob = newUser("csv-bob");
    std::string org = createInventory(ann, "CSV shop");
    // Apart from "Plain", each name holds one character that forces quoting in CSV: a comma, a
    // double quote or a line break.
    for (const char* name : {"Plain", "Comma, separated", "Say \"hi\"", "Two\nlines"})
        ASSERT_EQ(request("POST", "/rest/v1/items", api(ann.accessToken), json{{"organization_id", org}, {"name", name}}.dump()).status,
                  201);
    // The inventory is Ann's whoever calls, so the two calls below differ only in the token. The
    // order is fixed because the body is compared as a whole.
    auto csv = [&](const User& u) {
        auto h = api(u.accessToken);
        h.emplace_back("Accept", "text/csv");
        return request("GET", "/rest/v1/items?select=name,quantity,sku&organization_id=eq." + org + "&order=name.desc", h);
    };
    auto r = csv(ann);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.header("content-type"), "text/csv; charset=utf-8");
    // Descending by name gives Two, Say, Plain, Comma. Inner quotes are doubled, the line break
    // stays raw inside its quotes, a missing sku is an empty last field, and no newline follows
    // the last row.
    EXPECT_EQ(r.body, "name,quantity,sku\n\"Two\nlines\",0,\n\"Say \"\"hi\"\"\",0,\nPlain,0,\n\"Comma, separated\",0,");
    // With no visible rows even the header line is absent, so a reader of this output has to
    // accept an empty body.
    EXPECT_EQ(csv(bob).body, "");

    // A procedure answering one value has no CSV form: refused before it runs.
    std::string orgsBefore = sql("SELECT count(*) FROM public.memberships WHERE user_id = $1::uuid", {ann.id})[0][0];
    auto h = api(ann.accessToken);
    h.emplace_back("Accept", "text/csv");
    auto scalar = request("POST", "/rest/v1/rpc/create_organization", h, json{{"p_name", "Not made"}}.dump());
    EXPECT_EQ(scalar.status, 406) << scalar.body;
    EXPECT_EQ(scalar.json()["code"], "PGRST107");
    // The status alone would not show whether the procedure ran. An inventory made by the call
    // would raise the number of Ann's memberships.
    EXPECT_EQ(sql("SELECT count(*) FROM public.memberships WHERE user_id = $1::uuid", {ann.id})[0][0], orgsBefore);
}

// "0-0/1" means rows 0 to 0 of 1 in total. Without the Prefer header the total is not counted and
// a star takes its place.
TEST(Rest, CountedProcedureCallAnswersContentRange) {
    User u = newUser("count-rpc");
    std::string org = createInventory(u, "Counted");
    auto h = api(u.accessToken);
    h.emplace_back("Prefer", "count=exact");
    auto r = request("POST", "/rest/v1/rpc/list_catalog_items", h, json{{"p_org_id", org}}.dump());
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.header("content-range"), "0-0/1");
    EXPECT_EQ(request("POST", "/rest/v1/rpc/list_catalog_items", api(u.accessToken), json{{"p_org_id", org}}.dump())
                  .header("content-range"),
              "0-0/*");
}

// The backend's rules reach a staff member's REST calls as the short code in the message (the
// application words it), and nothing is written.
TEST(Rest, StaffCallsMeetTheRulesWithTheirCodes) {
    User ann = newUser("rules-ann"), sam = newUser("rules-sam"), kim = newUser("rules-kim");
    std::string org = createInventory(ann, "Rules shop");
    // Sam may adjust stock and manage items, folders and the team, so the refusals below come from
    // the rules and not from a missing basic permission. "transfer" and "view_history" are off
    // because two checks depend on that.
    const char* samKeys =
        R"({"adjust_quantity": true, "manage_items": true, "manage_folders": true, "manage_images": false,
            "transfer": false, "invite_members": false, "view_history": false, "manage_team": true})";
    sql("INSERT INTO public.memberships (organization_id, user_id, role, permissions) VALUES ($1::uuid, $2::uuid, "
        "'staff', $3::jsonb)",
        {org, sam.id, samKeys});
    // Kim is only the target of the two permission calls. No permissions are given here, so the
    // row takes the column's default.
    std::string kimMembership = sql(
        "INSERT INTO public.memberships (organization_id, user_id, role) VALUES ($1::uuid, $2::uuid, 'staff') "
        "RETURNING id",
        {org, kim.id})[0][0];
    std::string parent;
    // Each new id becomes the parent of the next folder, so after five rounds parent holds the id
    // of "Level 5". nullif turns the unset parent of the first round into null, which makes "Level
    // 1" a top folder.
    for (int level = 1; level <= 5; ++level)
        parent = sql("INSERT INTO public.folders (organization_id, name, parent_folder_id) VALUES ($1::uuid, $2, "
                     "nullif($3, '')::uuid) RETURNING id",
                     {org, "Level " + std::to_string(level), parent})[0][0];
    std::string lamp =
        sql("INSERT INTO public.items (organization_id, name) VALUES ($1::uuid, 'Lamp') RETURNING id", {org})[0][0];
    // Stocked through the procedure and not by SQL: this is what leaves the one history row
    // counted below, and the stock of 5 is what blocks the variation case.
    ASSERT_EQ(request("POST", "/rest/v1/rpc/adjust_item_quantity", api(ann.accessToken),
                      json{{"p_item_id", lamp}, {"p_delta", 5}}.dump())
                  .status,
              200);
    std::string job = sql("INSERT INTO public.jobs (organization_id, name, status) VALUES ($1::uuid, 'Site 9', "
                          "'closed') RETURNING id",
                          {org})[0][0];

    // Without "view_history" the history rows are simply not there.
    auto history = request("GET", "/rest/v1/quantity_events?select=id&organization_id=eq." + org, api(sam.accessToken));
    ASSERT_EQ(history.status, 200) << history.body;
    // The status is 200 with an empty list, so a client cannot tell a missing permission from an
    // empty history. Ann's count of 1 shows that a row is there to hide.
    EXPECT_EQ(history.json(), json::array());
    EXPECT_EQ(request("GET", "/rest/v1/quantity_events?select=id&organization_id=eq." + org, api(ann.accessToken))
                  .json()
                  .size(),
              1u);

    struct Case {
        const char* name;
        std::string path;
        json body;
        const char* message;
    };
    // Each body breaks one rule: a sixth folder level, a variation under an item that still has
    // stock, two uses of a closed job, and two grants. Sam lacks "transfer", so granting it fails
    // as not held; he does hold "manage_team", and granting that is still refused, with a
    // different code.
    const std::vector<Case> cases = {
        {"folder_below_level_5", "/rest/v1/folders",
         {{"organization_id", org}, {"name", "Level 6"}, {"parent_folder_id", parent}}, "folder_too_deep: Level 6"},
        {"variation_under_stocked_parent", "/rest/v1/items",
         {{"organization_id", org}, {"name", "Lamp small"}, {"parent_item_id", lamp}}, "parent_has_stock: Lamp"},
        {"line_on_closed_job", "/rest/v1/job_material_lines",
         {{"job_id", job}, {"organization_id", org}, {"item_name", "Tape"}, {"quantity", 1}, {"source", "adhoc"},
          {"created_by", sam.id}},
         "job_closed: Site 9"},
        {"removal_for_closed_job", "/rest/v1/rpc/remove_stock_for_job",
         {{"p_item_id", lamp}, {"p_quantity", 2}, {"p_job_id", job}, {"p_client_request_id", "rules-rm-1"}},
         "job_closed: Site 9"},
        {"grant_not_held", "/rest/v1/rpc/update_member_permissions",
         {{"p_membership_id", kimMembership}, {"p_permissions", {{"transfer", true}}}}, "grant_not_held"},
        {"grant_manage_team", "/rest/v1/rpc/update_member_permissions",
         {{"p_membership_id", kimMembership}, {"p_permissions", {{"manage_team", true}}}}, "grant_admin_only"},
    };
    // Packs all that the cases could change into one string, here "5/1:5/0/" followed by Kim's
    // permissions: five folders, one item with a total stock of 5, no job lines.
    const std::string before = sql(
        "SELECT (SELECT count(*) FROM public.folders WHERE organization_id = $1::uuid) || '/' || "
        "(SELECT count(*) || ':' || sum(quantity) FROM public.items WHERE organization_id = $1::uuid) || '/' || "
        "(SELECT count(*) FROM public.job_material_lines WHERE job_id = $2::uuid) || '/' || "
        "(SELECT permissions::text FROM public.memberships WHERE id = $3::uuid)",
        {org, job, kimMembership})[0][0];
    for (const Case& c : cases) {
        // Adds the case name to any failure inside the loop, as the checks themselves look the
        // same for every case.
        SCOPED_TRACE(c.name);
        auto r = request("POST", c.path, api(sam.accessToken), c.body.dump());
        EXPECT_EQ(r.status, 400) << r.body;
        // P0001 is the code PostgreSQL gives to an exception raised by a function. It is the same
        // for every rule, so the message is what tells them apart.
        EXPECT_EQ(r.json().value("code", ""), "P0001") << r.body;
        // The whole message is compared. Where there is a detail after the colon, it is the name
        // of the row concerned, which the application can put in its own wording.
        EXPECT_EQ(r.json().value("message", ""), c.message) << r.body;
    }
    // Must stay the same query as the one above, or the strings differ for no real reason. It runs
    // once after all the cases, so a mismatch says that something was written but not by which
    // case.
    EXPECT_EQ(sql("SELECT (SELECT count(*) FROM public.folders WHERE organization_id = $1::uuid) || '/' || "
                  "(SELECT count(*) || ':' || sum(quantity) FROM public.items WHERE organization_id = $1::uuid) || '/' || "
                  "(SELECT count(*) FROM public.job_material_lines WHERE job_id = $2::uuid) || '/' || "
                  "(SELECT permissions::text FROM public.memberships WHERE id = $3::uuid)",
                  {org, job, kimMembership})[0][0],
              before);
}
