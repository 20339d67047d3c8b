// Row-level security across tables: isolation between inventories, jobs shared
// across a user's inventories, own notification preferences, read-only config.
#include "db_support.h"

using namespace corvane::dbtest;

// Adds nothing to DbTest; it gives the tests their suite name and is the base of the parameterized
// fixtures further down.
class AccessTest : public DbTest {};

// Ann's inventory first gets a folder, an item, a quantity event and a job. For those tables an
// empty answer to Bob then comes from row security and not from an empty table.
TEST_F(AccessTest, TwoInventoriesSeeAndTouchNothingOfEachOther) {
  Client ann = newUser();
  Client bob = newUser();
  std::string annOrg = newOrg(ann, "Ann's");
  std::string bobOrg = newOrg(bob, "Bob's");
  std::string annFolder = newFolder(annOrg, "Ann folder");
  std::string annItem = newItem(annOrg, "Ann item", 3, "A-1", annFolder);
  newItem(bobOrg, "Bob item", 3);
  // Brings the item from 3 to 4 and leaves a history row; the 4 is checked again after Bob's
  // attempts.
  ASSERT_TRUE(ann.rpc("adjust_item_quantity", {{"p_item_id", annItem}, {"p_delta", 1},
                                               {"p_client_request_id", newRequestId()}})
                  .ok);
  ASSERT_TRUE(ann.write("insert into jobs (organization_id, name, created_by) values ($1, 'J', $2)",
                        {annOrg, ann.id()})
                  .ok);

  for (const char* table : {"organizations", "memberships", "folders", "items", "quantity_events",
                            "jobs", "invites", "transfer_carts"}) {
    // An inventory's own row is found by its id, the rows of the other tables by the inventory
    // they belong to.
    std::string column = std::string(table) == "organizations" ? "id" : "organization_id";
    Reply seen = bob.select(std::string("select 1 from ") + table + " where " + column + " = $1",
                            {annOrg});
    // The invites table may refuse the select outright. The others must answer, and with no rows,
    // so a misspelled table or column cannot pass as hidden.
    ASSERT_TRUE(seen.ok || std::string(table) == "invites") << table << seen;
    EXPECT_TRUE(!seen.ok || seen.value.empty()) << table;
  }

  // Writes into the other inventory fail or touch nothing.
  EXPECT_FALSE(bob.write("insert into items (organization_id, name, quantity) values ($1, 'x', 0)",
                         {annOrg})
                   .ok);
  EXPECT_FALSE(bob.write("insert into folders (organization_id, name) values ($1, 'x')", {annOrg}).ok);
  // Row security hides the row from the update instead of raising an error, so the statement
  // succeeds on zero rows. The returning clause makes that visible as an empty array; the delete
  // below works the same way.
  EXPECT_EQ(bob.write("update items set name = 'mine' where id = $1 returning id", {annItem}).value,
            json::array());
  EXPECT_EQ(bob.write("delete from folders where id = $1 returning id", {annFolder}).value,
            json::array());
  EXPECT_FALSE(bob.write("insert into jobs (organization_id, name, created_by) values ($1, 'J', $2)",
                         {annOrg, bob.id()})
                   .ok);
  // A member cannot move their own item into someone else's inventory.
  std::string bobItem = su.scalar("select id from items where organization_id = $1", {bobOrg});
  // Bob may change this row as it stands, but the changed row would belong to Ann's inventory, and
  // that must be refused.
  EXPECT_FALSE(bob.write("update items set organization_id = $2 where id = $1", {bobItem, annOrg}).ok);

  // Procedures refuse the other inventory's rows.
  EXPECT_EQ(bob.rpc("soft_delete_item", {{"p_item_id", annItem}}).error, "not_found");
  EXPECT_EQ(bob.rpc("delete_folder_cascade", {{"p_folder_id", annFolder}}).error, "not_found");
  // Procedures given a row of a hidden inventory answer not_found, which does not reveal that the
  // row exists; those given just the inventory answer forbidden.
  EXPECT_EQ(bob.rpc("delete_organization", {{"p_org_id", annOrg}}).error, "forbidden");
  EXPECT_EQ(bob.rpc("list_org_quantity_history", {{"p_org_id", annOrg}}).error, "forbidden");
  EXPECT_EQ(bob.rpc("get_or_create_transfer_cart", {{"p_org_id", annOrg}}).error, "forbidden");
  // The target is Bob's own inventory, so it is the source item that stops the transfer.
  EXPECT_EQ(bob.rpc("transfer_item_quantity", {{"p_item_id", annItem}, {"p_target_org_id", bobOrg},
                                               {"p_quantity", 1}})
                .error,
            "not_found");
  // Still 3 + 1 = 4, so the refused transfer took nothing.
  EXPECT_EQ(quantityOf(annItem), 4);
  // A soft delete would keep the row and set deleted_at, so counting the row without this
  // condition would miss it.
  EXPECT_EQ(count("select 1 from items where id = $1 and deleted_at is null", {annItem}), 1);

  // Signed out, nothing is readable and no procedure runs.
  Client anon = anonymous();
  // Signed out, the select itself must fail; an empty result would not be enough here.
  EXPECT_FALSE(anon.select("select 1 from items").ok);
  EXPECT_FALSE(anon.rpc("list_catalog_items", {{"p_org_id", annOrg}}).ok);
}

// Jobs are shared with their inventory; a material line is visible to members
// of the job's inventory and of the inventory the stock came from.
TEST_F(AccessTest, JobMaterialLinesAreVisibleFromBothInventories) {
  // The people differ by membership: both inventories, the job's inventory, the stock's inventory,
  // or neither. The visibility checks below need all four.
  Client crew = newUser();  // works in both
  std::string shop = newOrg(crew, "Shop");
  std::string truck = newOrg(crew, "Truck");
  Client office = newUser();  // shop only
  addMember(shop, office, "staff");
  Client driver = newUser();  // truck only
  addMember(truck, driver, "staff");
  Client outsider = newUser();
  newOrg(outsider, "Elsewhere");

  // A staff member, not the creator of the inventory, adds the job, which shows that plain
  // membership is enough.
  Reply job = office.write(
      "insert into jobs (organization_id, name, created_by, scheduled_start) "
      "values ($1, 'Site 9', $2, '2026-03-05') returning id, status, scheduled_start, closed_at",
      {shop, office.id()});
  ASSERT_TRUE(job.ok) << job;
  std::string jobId = job.value[0]["id"];
  EXPECT_EQ(job.value[0]["status"], "open");
  EXPECT_EQ(job.value[0]["scheduled_start"], "2026-03-05");

  std::string cable = newItem(truck, "Cable", 5);
  // The attempts share this text and differ in inventory, item or writer, so a refusal points to
  // the changed parameter.
  const std::string addLine =
      "insert into job_material_lines (job_id, organization_id, item_id, item_name, quantity, "
      "source, created_by) values ($1, $2, $3, 'Cable', 2, 'inventory', $4) returning id";
  // The job belongs to the shop and the line to the truck, which works because this writer is a
  // member of both.
  ASSERT_TRUE(crew.write(addLine, {jobId, truck, cable, crew.id()}).ok);
  // The item must belong to the line's inventory, and the job must be visible.
  EXPECT_FALSE(crew.write(addLine, {jobId, shop, cable, crew.id()}).ok);
  EXPECT_FALSE(driver.write(addLine, {jobId, truck, cable, driver.id()}).ok);
  // The zero quantity is the point here: a line of the same form with quantity 1 is accepted next.
  EXPECT_FALSE(crew.write("insert into job_material_lines (job_id, organization_id, item_name, "
                          "quantity, source) values ($1, $2, 'x', 0, 'adhoc')",
                          {jobId, shop})
                   .ok);
  ASSERT_TRUE(office.write("insert into job_material_lines (job_id, organization_id, item_name, "
                           "quantity, source) values ($1, $2, 'Tape', 1, 'adhoc')",
                           {jobId, shop})
                  .ok);

  auto linesSeenBy = [&](Client& c) {
    return c.select("select id from job_material_lines where job_id = $1", {jobId}).value.size();
  };
  // The office sees its own line and the truck's, as both hang on a job of its inventory.
  EXPECT_EQ(linesSeenBy(office), 2u);
  EXPECT_EQ(linesSeenBy(driver), 1u);  // only the line of its own inventory
  EXPECT_EQ(linesSeenBy(outsider), 0u);
  // Seeing a line does not open up its job: the driver reads the truck's line but not the shop's
  // job.
  EXPECT_EQ(driver.select("select id from jobs where id = $1", {jobId}).value, json::array());

  // Any member may close the job; stamps come from the update.
  Reply closed = office.write(
      "update jobs set status = 'closed', closed_at = now() where id = $1 returning status, closed_at",
      {jobId});
  ASSERT_TRUE(closed.ok) << closed;
  EXPECT_EQ(closed.value[0]["status"], "closed");
  // The status column does not take just any word; "done" is refused.
  EXPECT_FALSE(office.write("update jobs set status = 'done' where id = $1", {jobId}).ok);
  // The job is closed by now, and that protects its lines from a direct delete.
  EXPECT_FALSE(office.write("delete from job_material_lines where job_id = $1", {jobId}).ok);
}

// A closed job's lines stay for any direct delete, the owner's included; deleting the job
// or its whole inventory still takes them along.
TEST_F(AccessTest, ClosedJobLinesGoOnlyWithTheJobOrInventory) {
  Client crew = newUser();
  std::string shop = newOrg(crew, "Shop");
  // Checks in this lambda use EXPECT because the ASSERT macros return without a value and do not
  // compile in a function that returns a string.
  auto closedJobWithLine = [&](const std::string& name) {
    Reply job = crew.write("insert into jobs (organization_id, name, created_by) values ($1, $2, $3) returning id",
                           {shop, name, crew.id()});
    EXPECT_TRUE(job.ok) << job;
    std::string id = job.value[0]["id"];
    // The line has to go in before the job is closed, since a closed job takes no new lines.
    EXPECT_TRUE(crew.write("insert into job_material_lines (job_id, organization_id, item_name, quantity, source) "
                           "values ($1, $2, 'Tape', 1, 'adhoc')",
                           {id, shop})
                    .ok);
    su.exec("update jobs set status = 'closed' where id = $1", {id});
    return id;
  };
  std::string kept = closedJobWithLine("Kept");
  // The first 20 characters are exactly the length of the code, so any text after it does not
  // matter to the check.
  Reply direct = su.exec("delete from job_material_lines where job_id = $1", {kept});
  EXPECT_EQ(direct.error.substr(0, 20), "job_closed_materials") << direct;
  EXPECT_EQ(count("select 1 from job_material_lines where job_id = $1", {kept}), 1);

  std::string dropped = closedJobWithLine("Dropped");
  // The same lines that resist a direct delete go when their job does, so the guard must let the
  // cascade through.
  EXPECT_TRUE(crew.write("delete from jobs where id = $1", {dropped}).ok);
  EXPECT_EQ(count("select 1 from job_material_lines where job_id = $1", {dropped}), 0);

  // The kept job is still closed and still has its line, so this covers the longer way from
  // inventory to job to line.
  EXPECT_TRUE(su.exec("delete from organizations where id = $1", {shop}).ok);
  EXPECT_EQ(count("select 1 from job_material_lines where job_id = $1", {kept}), 0);
}

TEST_F(AccessTest, NotificationPreferencesAreOwnRowOnly) {
  Client ann = newUser();
  Client bob = newUser();
  // One row per user: a second write with the same user_id takes the update branch. That branch
  // does not mention job_closed_enabled, so an existing value stays.
  const std::string upsert =
      "insert into notification_preferences (user_id, low_stock_enabled, low_stock_frequency, "
      "job_closed_enabled, transfer_receipt_enabled, updated_at) values ($1, $2, $3, false, true, now()) "
      "on conflict (user_id) do update set low_stock_enabled = excluded.low_stock_enabled, "
      "low_stock_frequency = excluded.low_stock_frequency, "
      "transfer_receipt_enabled = excluded.transfer_receipt_enabled returning *";
  Reply first = ann.write(upsert, {ann.id(), "true", "daily"});
  ASSERT_TRUE(first.ok) << first;
  // Repeats the statement for the same user, so it proves that the update branch is allowed as
  // well as the insert.
  Reply second = ann.write(upsert, {ann.id(), "false", "weekly"});
  ASSERT_TRUE(second.ok) << second;
  EXPECT_EQ(second.value[0]["low_stock_frequency"], "weekly");
  EXPECT_EQ(second.value[0]["transfer_receipt_enabled"], true);

  // There is no where clause, so row security alone must keep Ann's row away. Bob has no row of
  // his own yet, hence the empty array.
  EXPECT_EQ(bob.select("select * from notification_preferences").value, json::array());
  // Bob names Ann as the user, which must fail instead of overwriting her settings.
  EXPECT_FALSE(bob.write(upsert, {ann.id(), "true", "daily"}).ok);
  // Ann may write her row, so it is the frequency that is refused; daily and weekly were accepted
  // above.
  EXPECT_FALSE(ann.write(upsert, {ann.id(), "true", "hourly"}).ok);
  // Giving just the user shows the column defaults: low-stock mail is off, with a weekly
  // frequency.
  Reply defaults = bob.write(
      "insert into notification_preferences (user_id) values ($1) returning *", {bob.id()});
  ASSERT_TRUE(defaults.ok) << defaults;
  EXPECT_EQ(defaults.value[0]["low_stock_enabled"], false);
  EXPECT_EQ(defaults.value[0]["low_stock_frequency"], "weekly");
}

TEST_F(AccessTest, AppConfigIsReadOnlyForSignedInUsers) {
  Client ann = newUser();
  // The order by makes the comparison with the fixed list stable. The whole table is compared, so
  // a new config key has to be added to that list.
  Reply flags = ann.select("select key, value from app_config order by key");
  ASSERT_TRUE(flags.ok) << flags;
  EXPECT_EQ(flags.value, json::parse(R"([{"key": "quantity_adjust_enabled", "value": true},
                                         {"key": "realtime_enabled", "value": true}])"));
  // The update must raise an error. One that merely matched no rows would count as success and
  // fail this check.
  EXPECT_FALSE(ann.write("update app_config set value = 'false' where key = 'realtime_enabled'").ok);
  EXPECT_FALSE(ann.write("insert into app_config (key, value) values ('x', 'true')").ok);
}

// Stock history rows are read by admins and by holders of "view_history" only, from the table
// as from the history procedure.
struct HistoryReader {
  const char* name;
  // "owner" stands for the creator of the inventory, for whom the test adds no further membership.
  const char* role;
  // Has no effect for "owner", because permissions are set just when a reader is added as a
  // member.
  bool viewHistory;
  bool sees;
};

class HistoryRightsTest : public AccessTest, public ::testing::WithParamInterface<HistoryReader> {};

// Compares two ways to the same rows, so a change to the table's policy or to the procedure's
// check alone shows up as a mismatch.
TEST_P(HistoryRightsTest, TableAndProcedureAgree) {
  Client admin = newUser();
  std::string org = newOrg(admin);
  std::string item = newItem(org, "Bolt");
  // This one adjustment makes one history row, so a permitted reader sees exactly 1 and others 0.
  ASSERT_TRUE(admin.rpc("adjust_item_quantity", {{"p_item_id", item}, {"p_delta", 3},
                                                 {"p_client_request_id", newRequestId()}})
                  .ok);
  Client reader = admin;
  if (std::string(GetParam().role) != "owner") {
    reader = newUser();
    addMember(org, reader, GetParam().role,
              GetParam().viewHistory ? permissionsWith({"view_history"}) : permissionsWith({}));
  }

  Reply rows = reader.select("select id, delta from quantity_events where organization_id = $1",
                             {org});
  // Without the right, the table read still succeeds and returns no rows, whereas the procedure
  // reports forbidden.
  ASSERT_TRUE(rows.ok) << rows;
  EXPECT_EQ(rows.value.size(), GetParam().sees ? 1u : 0u);
  Reply page = reader.rpc("list_org_quantity_history", {{"p_org_id", org}});
  EXPECT_EQ(page.ok, GetParam().sees) << page;
  if (!GetParam().sees) { EXPECT_EQ(page.error, "forbidden"); }
}

// The admin sees the history with every key off, so the role is enough; for staff, the permission
// decides. The names become part of the test names and must be unique, with letters, digits and
// underscores only.
INSTANTIATE_TEST_SUITE_P(
    Readers, HistoryRightsTest,
    ::testing::Values(HistoryReader{"creator", "owner", false, true},
                      HistoryReader{"admin_with_every_key_off", "admin", false, true},
                      HistoryReader{"staff_with_view_history", "staff", true, true},
                      HistoryReader{"staff_without_view_history", "staff", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Material lines go onto open jobs only, whoever writes them and whatever the line.
struct LineOnJob {
  const char* name;
  const char* status;  // "open", "closed", or "reopened" (closed, then opened again)
  // True inserts a line without an item, with source "adhoc"; false inserts one that refers to
  // stock of the inventory.
  bool adhoc;
  // The error code, or an empty string where the insert must succeed.
  const char* expected;
};

class LinesOnJobsTest : public AccessTest, public ::testing::WithParamInterface<LineOnJob> {};

// The writer is a staff member who neither created the job nor owns the inventory, so the result
// depends on the state of the job.
TEST_P(LinesOnJobsTest, ClosedJobsTakeNoLines) {
  Client crew = newUser();
  std::string shop = newOrg(crew, "Shop");
  Client staff = newUser();
  addMember(shop, staff, "staff");
  std::string job = su.scalar(
      "insert into jobs (organization_id, name, created_by) values ($1, 'Site 9', $2) returning id",
      {shop, crew.id()});
  std::string cable = newItem(shop, "Cable", 5);
  const std::string status = GetParam().status;
  // "reopened" passes through here too, so that job has really been closed before it is opened
  // again.
  if (status != "open") {
    ASSERT_TRUE(crew.write("update jobs set status = 'closed', closed_at = now() where id = $1", {job}).ok);
  }
  if (status == "reopened") {
    ASSERT_TRUE(crew.write("update jobs set status = 'open', closed_at = null where id = $1", {job}).ok);
  }

  Reply r = GetParam().adhoc
                ? staff.write("insert into job_material_lines (job_id, organization_id, item_name, "
                              "quantity, source, created_by) values ($1, $2, 'Tape', 1, 'adhoc', $3)",
                              {job, shop, staff.id()})
                : staff.write("insert into job_material_lines (job_id, organization_id, item_id, "
                              "item_name, quantity, source, created_by) "
                              "values ($1, $2, $3, 'Cable', 2, 'inventory', $4)",
                              {job, shop, cable, staff.id()});
  // The code is compared on its own, since the full message also carries the job's name, as in
  // "job_closed: Site 9".
  EXPECT_EQ(codeOf(r), GetParam().expected) << r;
  if (!r.ok) { EXPECT_EQ(r.error, "job_closed: Site 9"); }
  // A refused insert must leave no line behind, and an accepted one exactly one.
  EXPECT_EQ(count("select 1 from job_material_lines where job_id = $1", {job}), r.ok ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LinesOnJobsTest,
    ::testing::Values(LineOnJob{"open_inventory_line", "open", false, ""},
                      LineOnJob{"open_field_purchase", "open", true, ""},
                      LineOnJob{"closed_inventory_line", "closed", false, "job_closed"},
                      LineOnJob{"closed_field_purchase", "closed", true, "job_closed"},
                      LineOnJob{"reopened_job", "reopened", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });
