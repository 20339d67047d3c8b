// Transfer carts, the all-or-nothing commit and receipt visibility.
#include "db_support.h"

#include <functional>
#include <thread>

using namespace corvane::dbtest;

// Runs the transfer calls against a database and checks both the reply of each call and the rows
// it leaves behind. Each test starts with one admin who created two inventories, Shop as the
// source and Truck as the target. The helpers act as that admin on Shop's draft cart: add() fills
// it, commit() moves it to Truck and lines() reads back what is left. Other users call the same
// functions through their own clients, so permissions and receipt visibility are tested from
// several sides. The concurrency test gives each thread its own connection, and the last suite
// repeats a commit with a job in different states.
class TransferTest : public DbTest {
 protected:
  // Members initialise in declaration order, and both inventories are created by this user, so
  // admin has to stay first.
  Client admin = newUser("Ann");
  std::string shop = newOrg(admin, "Shop");
  std::string truck = newOrg(admin, "Truck");

  // Returns the lines newest first, so the item added last is at index 0. The checks here are
  // EXPECT because gtest's ASSERT macros only compile in functions that return void.
  json lines() {
    Reply cart = admin.rpc("get_or_create_transfer_cart", {{"p_org_id", shop}});
    EXPECT_TRUE(cart.ok) << cart;
    Reply r = admin.select(
        "select item_id, quantity, target_folder_id from transfer_cart_lines where cart_id = $1 "
        "order by created_at desc",
        {cart.value["id"].get<std::string>()});
    EXPECT_TRUE(r.ok) << r;
    return r.value;
  }
  // Adds to the quantity already in the cart, unlike transfer_cart_upsert_line, which sets it. The
  // reply is returned unchecked so that tests can also look at refusals.
  Reply add(const std::string& item, int quantity) {
    return admin.rpc("transfer_cart_add_line",
                     {{"p_org_id", shop}, {"p_item_id", item}, {"p_quantity", quantity}});
  }
  // Passes a null target folder, so only lines given a folder of their own ask for a particular
  // place in Truck.
  Reply commit(const std::string& job = "Restock") {
    return admin.rpc("commit_transfer_cart", {{"p_org_id", shop}, {"p_job_name", job},
                                              {"p_target_org_id", truck},
                                              {"p_target_folder_id", nullptr}});
  }
};

TEST_F(TransferTest, DraftCartIsOnePerUserAndInventoryAndLinesAreEditedByItem) {
  Reply first = admin.rpc("get_or_create_transfer_cart", {{"p_org_id", shop}});
  ASSERT_TRUE(first.ok) << first;
  EXPECT_EQ(first.value["organization_id"], shop);
  EXPECT_EQ(first.value["user_id"], admin.id());
  EXPECT_EQ(first.value["status"], "draft");
  // A second call has to return the same draft, not open another one.
  EXPECT_EQ(admin.rpc("get_or_create_transfer_cart", {{"p_org_id", shop}}).value["id"],
            first.value["id"]);

  std::string rope = newItem(shop, "Rope", 10);
  std::string tape = newItem(shop, "Tape", 10);
  std::string bin = newFolder(truck, "Bin");
  ASSERT_TRUE(add(rope, 2).ok);
  ASSERT_TRUE(add(rope, 3).ok);  // adds to the existing line
  ASSERT_TRUE(add(tape, 1).ok);
  // Tape was added last and comes first, which puts Rope at index 1. Its two adds make one line of
  // 2 + 3 = 5.
  json l = lines();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[1]["item_id"], rope);
  EXPECT_EQ(l[1]["quantity"], 5);

  // Sets the quantity outright: Rope goes from 5 to 4 below, not to 9.
  auto upsert = [&](const std::string& item, int q) {
    return admin.rpc("transfer_cart_upsert_line",
                     {{"p_org_id", shop}, {"p_item_id", item}, {"p_quantity", q}});
  };
  ASSERT_TRUE(upsert(rope, 4).ok);
  ASSERT_TRUE(admin.rpc("transfer_cart_set_line_folder",
                        {{"p_org_id", shop}, {"p_item_id", rope}, {"p_target_folder_id", bin}})
                  .ok);
  // Rope is still expected at index 1, so editing a line must not change its place in the
  // created_at order.
  l = lines();
  EXPECT_EQ(l[1]["quantity"], 4);
  EXPECT_EQ(l[1]["target_folder_id"], bin);
  ASSERT_TRUE(upsert(tape, 0).ok);  // zero removes the line
  EXPECT_EQ(lines().size(), 1u);

  // Another member has a draft of their own and cannot see this one's lines.
  Client other = newUser();
  addMember(shop, other, "staff", permissionsWith({"transfer"}));
  Reply theirs = other.rpc("get_or_create_transfer_cart", {{"p_org_id", shop}});
  ASSERT_TRUE(theirs.ok);
  EXPECT_NE(theirs.value["id"], first.value["id"]);
  // The query has no filter and the admin's cart still holds the Rope line, so an empty result
  // shows that row visibility hides it.
  EXPECT_EQ(other.select("select id from transfer_cart_lines").value, json::array());

  // Refusals.
  Client outsider = newUser();
  // The admin does not belong to this inventory, so the folder is out of reach as a destination.
  std::string foreignFolder = newFolder(newOrg(outsider, "Theirs"), "Theirs");
  EXPECT_EQ(admin.rpc("transfer_cart_set_line_folder", {{"p_org_id", shop}, {"p_item_id", rope},
                                                        {"p_target_folder_id", foreignFolder}})
                .error,
            "invalid_folder");
  // The admin owns Truck as well, so the refusal is not about access: the item simply isn't in the
  // inventory the cart draws from.
  EXPECT_EQ(add(newItem(truck, "Not here", 3), 1).error, "not_found");
  // Zero is refused when adding, although the upsert above takes it as a request to remove the
  // line.
  EXPECT_EQ(add(rope, 0).error, "invalid_quantity");
  // Membership alone is not enough to use a cart; this staff member was given no "transfer"
  // permission.
  Client noTransfer = newUser();
  addMember(shop, noTransfer, "staff");
  EXPECT_EQ(noTransfer.rpc("transfer_cart_add_line",
                           {{"p_org_id", shop}, {"p_item_id", rope}, {"p_quantity", 1}})
                .error,
            "forbidden");
  EXPECT_EQ(outsider.rpc("get_or_create_transfer_cart", {{"p_org_id", shop}}).error, "forbidden");

  ASSERT_TRUE(admin.rpc("transfer_cart_remove_line", {{"p_org_id", shop}, {"p_item_id", rope}}).ok);
  EXPECT_EQ(lines().size(), 0u);
  // The cart is empty by now, so it needs a fresh line for the clear to have something to remove.
  ASSERT_TRUE(add(tape, 1).ok);
  ASSERT_TRUE(admin.rpc("transfer_cart_clear", {{"p_org_id", shop}}).ok);
  EXPECT_EQ(lines().size(), 0u);
}

TEST_F(TransferTest, CommitIsAllOrNothingAndNamesTheShortItem) {
  std::string rope = newItem(shop, "Rope", 10);
  std::string tape = newItem(shop, "Tape", 1);
  // Rope is well covered, 4 of 10, and only Tape is short, 2 of 1. A commit that worked line by
  // line would leave Rope at 6.
  ASSERT_TRUE(add(rope, 4).ok);
  ASSERT_TRUE(add(tape, 2).ok);

  Reply r = commit();
  EXPECT_FALSE(r.ok);
  // rfind with position 0 tests for a prefix, since the code is followed by details that include
  // the item's name.
  EXPECT_EQ(r.error.rfind("insufficient_stock", 0), 0u) << r;
  EXPECT_NE(r.error.find("Tape"), std::string::npos) << r;
  EXPECT_EQ(quantityOf(rope), 10);
  EXPECT_EQ(quantityOf(tape), 1);
  EXPECT_EQ(count("select 1 from items where organization_id = $1", {truck}), 0);
  EXPECT_EQ(count("select 1 from quantity_events where organization_id in ($1, $2)", {shop, truck}),
            0);
  EXPECT_EQ(count("select 1 from transfer_receipts where source_org_id = $1", {shop}), 0);
  // A refused commit keeps the cart, so the user can correct a line and try again.
  EXPECT_EQ(lines().size(), 2u);

  // A line aimed at a folder of another inventory is refused the same way.
  ASSERT_TRUE(admin.rpc("transfer_cart_upsert_line",
                        {{"p_org_id", shop}, {"p_item_id", tape}, {"p_quantity", 1}})
                  .ok);
  // Setting a folder of Shop succeeds here because the call names no target inventory; the
  // mismatch only shows once the commit names Truck.
  ASSERT_TRUE(admin.rpc("transfer_cart_set_line_folder", {{"p_org_id", shop}, {"p_item_id", tape},
                                                          {"p_target_folder_id",
                                                           newFolder(shop, "Shop shelf")}})
                  .ok);
  r = commit();
  EXPECT_EQ(r.error.rfind("invalid_folder", 0), 0u) << r;
  EXPECT_EQ(quantityOf(rope), 10);
  EXPECT_EQ(count("select 1 from transfer_receipts where source_org_id = $1", {shop}), 0);
}

TEST_F(TransferTest, CommitCombinesBySkuThenNameAndWritesReceiptAndEvents) {
  // The three lines take three routes: Rope matches by SKU despite a different name, Tape has no
  // SKU and matches by name, and Glue matches nothing and becomes a new item on this shelf.
  std::string shelf = newFolder(truck, "Shelf");
  std::string rope = newItem(shop, "Rope", 10, "RP-1");
  std::string tape = newItem(shop, "Tape", 5);
  std::string glue = newItem(shop, "Glue", 3, "GL-1");
  std::string truckRope = newItem(truck, "Rope (truck)", 1, "rp-1");  // same SKU, other case
  std::string truckTape = newItem(truck, "tape", 2);                  // same name, other case
  ASSERT_TRUE(add(rope, 4).ok);
  ASSERT_TRUE(add(tape, 5).ok);
  ASSERT_TRUE(add(glue, 1).ok);
  ASSERT_TRUE(admin.rpc("transfer_cart_set_line_folder",
                        {{"p_org_id", shop}, {"p_item_id", glue}, {"p_target_folder_id", shelf}})
                  .ok);

  Reply r = commit("Job 42");
  ASSERT_TRUE(r.ok) << r;
  EXPECT_EQ(r.value["line_count"], 3);
  EXPECT_EQ(quantityOf(rope), 6);
  // A line may take the whole stock: 5 of 5 leaves the item at zero.
  EXPECT_EQ(quantityOf(tape), 0);
  EXPECT_EQ(quantityOf(glue), 2);
  // Merged into the existing items: 1 + 4 = 5 for Rope and 2 + 5 = 7 for Tape.
  EXPECT_EQ(quantityOf(truckRope), 5);
  EXPECT_EQ(quantityOf(truckTape), 7);
  EXPECT_EQ(count("select 1 from items where organization_id = $1 and name = 'Glue' and sku = 'GL-1' "
                  "and quantity = 1 and folder_id = $2",
                  {truck, shelf}),
            1);
  // Each moved line leaves a negative event in the source, and the next check expects its positive
  // counterpart in the target.
  EXPECT_EQ(count("select 1 from quantity_events where organization_id = $1 and delta < 0 "
                  "and note like 'Transfer to Truck%'",
                  {shop}),
            3);
  EXPECT_EQ(count("select 1 from quantity_events where organization_id = $1 and delta > 0 "
                  "and note like 'Transfer from Shop%'",
                  {truck}),
            3);
  EXPECT_EQ(lines().size(), 0u);

  Reply receipts = admin.select("select * from transfer_receipts where source_org_id = $1", {shop});
  ASSERT_EQ(receipts.value.size(), 1u);
  const json& receipt = receipts.value[0];
  EXPECT_EQ(receipt["target_org_id"], truck);
  EXPECT_EQ(receipt["job_name"], "Job 42");
  EXPECT_EQ(receipt["created_by"], admin.id());
  EXPECT_EQ(receipt["line_count"], 3);
  // Units are summed over the lines: 4 + 5 + 1 = 10.
  EXPECT_EQ(receipt["total_units"], 10);
  ASSERT_EQ(receipt["lines"].size(), 3u);
  EXPECT_EQ(receipt["lines"][0]["name"], "Rope");
  EXPECT_EQ(receipt["lines"][0]["sku"], "RP-1");
  EXPECT_EQ(receipt["lines"][0]["quantity"], 4);
  EXPECT_EQ(receipt["lines"][0]["price_cents"], 250);

  // The successful commit emptied the cart, so repeating it is an error and not a transfer of
  // nothing.
  EXPECT_EQ(commit().error, "cart_empty");
}

TEST_F(TransferTest, CommitNeedsTransferInSourceAndMembershipInTarget) {
  Client staff = newUser();
  addMember(shop, staff, "staff");
  std::string rope = newItem(shop, "Rope", 10);
  auto commitAs = [&](Client& c, const std::string& target) {
    return c.rpc("commit_transfer_cart", {{"p_org_id", shop}, {"p_job_name", "x"},
                                          {"p_target_org_id", target}});
  };
  // The staff member's cart has no lines either, so "forbidden" instead of "cart_empty" shows that
  // permission is checked first.
  EXPECT_EQ(commitAs(staff, truck).error, "forbidden");  // no "transfer" key

  Client mover = newUser();
  addMember(shop, mover, "staff", permissionsWith({"transfer"}));
  ASSERT_TRUE(mover.rpc("transfer_cart_add_line",
                        {{"p_org_id", shop}, {"p_item_id", rope}, {"p_quantity", 1}})
                  .ok);
  EXPECT_EQ(commitAs(mover, truck).error, "forbidden");  // not a member of the target
  // Plain membership in the target is enough; the "transfer" permission is needed only in the
  // source. The line added before the refusal is still in the cart and is what moves now.
  addMember(truck, mover, "staff");
  Reply ok = commitAs(mover, truck);
  ASSERT_TRUE(ok.ok) << ok;
  EXPECT_EQ(quantityOf(rope), 9);
  // A staff member of the target sees no receipts; admins do.
  EXPECT_EQ(mover.select("select id from transfer_receipts").value, json::array());
  EXPECT_EQ(admin.select("select id from transfer_receipts where source_org_id = $1", {shop})
                .value.size(),
            1u);
}

// An inventory's viewer list limits its receipts to the admins on it; an empty
// list lets every admin of that inventory see them.
TEST_F(TransferTest, ReceiptViewersLimitWhichAdminsSeeReceipts) {
  Client second = newUser();  // admin of Shop only
  addMember(shop, second, "admin");
  Client truckAdmin = newUser();  // admin of Truck only
  addMember(truck, truckAdmin, "admin");
  std::string rope = newItem(shop, "Rope", 10);
  ASSERT_TRUE(add(rope, 1).ok);
  ASSERT_TRUE(commit().ok);

  // Filters on the source, yet admins of either side can match, because a receipt belongs to both
  // inventories.
  auto visible = [&](Client& c) {
    return c.select("select id from transfer_receipts where source_org_id = $1", {shop})
        .value.size();
  };
  EXPECT_EQ(visible(admin), 1u);
  EXPECT_EQ(visible(second), 1u);
  EXPECT_EQ(visible(truckAdmin), 1u);

  auto setViewers = [&](Client& c, const std::string& org, const json& ids) {
    return c.rpc("set_transfer_receipt_viewers", {{"p_org_id", org}, {"p_user_ids", ids}});
  };
  ASSERT_TRUE(setViewers(admin, shop, json::array({admin.id()})).ok);
  EXPECT_EQ(visible(second), 0u);      // not on Shop's list
  EXPECT_EQ(visible(truckAdmin), 1u);  // Truck's list is empty
  EXPECT_EQ(admin.select("select user_id from transfer_receipt_viewers where organization_id = $1",
                         {shop})
                .value,
            json::parse("[{\"user_id\": \"" + admin.id() + "\"}]"));

  // The admin belongs to both inventories and either one is enough to see the receipt. Truck's
  // list must therefore exclude them too before the count can drop to 0.
  ASSERT_TRUE(setViewers(truckAdmin, truck, json::array({truckAdmin.id()})).ok);
  ASSERT_TRUE(setViewers(admin, shop, json::array({second.id()})).ok);  // replaces the list
  EXPECT_EQ(visible(admin), 0u);
  EXPECT_EQ(visible(second), 1u);
  // An empty array clears the list. The admin sees the receipt again through Shop alone, as
  // Truck's list still names only its own admin.
  ASSERT_TRUE(setViewers(second, shop, json::array()).ok);
  EXPECT_EQ(visible(admin), 1u);

  Client staff = newUser();
  addMember(shop, staff, "staff");
  EXPECT_EQ(setViewers(staff, shop, json::array()).error, "forbidden");
  // A viewer has to belong to the inventory, and this new user doesn't.
  EXPECT_EQ(setViewers(admin, shop, json::array({newUser().id()})).error, "not_member");
}

// Two members commit carts between Shop and Truck at the same moment, on their own
// connections: opposite directions over the same SKUs, and both drawing on the same stock.
// Each commit moves all its lines or nothing, never fails with a deadlock, and stock is
// conserved per SKU across the two inventories.
TEST_F(TransferTest, ConcurrentCommitsNeverDeadlockAndConserveStock) {
  Client other = newUser("Ben");
  addMember(shop, other, "staff", permissionsWith({"transfer"}));
  addMember(truck, other, "staff", permissionsWith({"transfer"}));
  // Both inventories hold the same two SKUs, so commits merge into existing rows and each SKU
  // totals 40 + 40 = 80 throughout.
  std::string shopRope = newItem(shop, "Rope", 40, "RP-9");
  std::string shopTape = newItem(shop, "Tape", 40, "TP-9");
  std::string truckRope = newItem(truck, "Rope", 40, "RP-9");
  std::string truckTape = newItem(truck, "Tape", 40, "TP-9");
  // Sums the live rows of both inventories. The coalesce keeps the result a number for stoi even
  // if no row matches.
  auto total = [&](const std::string& sku) {
    return std::stoi(su.scalar(
        "select coalesce(sum(quantity), 0) from items where organization_id in ($1, $2) "
        "and sku = $3 and deleted_at is null",
        {shop, truck, sku}));
  };

  // What one thread needs to act as a user: who they are, the direction of the transfer and the
  // lines to put in the cart first.
  struct Side {
    std::string userId, email, from, to;
    std::vector<std::pair<std::string, int>> lines;
  };
  // Lines are added in opposite item orders, so line order differs from id order as well.
  const Side ann{admin.id(), admin.email(), shop, truck, {{shopTape, 3}, {shopRope, 2}}};
  const Side ben{other.id(), other.email(), truck, shop, {{truckRope, 2}, {truckTape, 3}}};
  // Runs on a worker thread, so it opens its own connection and shares no client. Results go out
  // through the reply, and a failed upsert is passed on there, which leaves the assertions to the
  // main thread.
  auto run = [](const Side& side, Reply& out) {
    Connection conn;
    Client me(conn, side.userId, side.email);
    for (const auto& [item, quantity] : side.lines) {
      Reply added = me.rpc("transfer_cart_upsert_line",
                           {{"p_org_id", side.from}, {"p_item_id", item}, {"p_quantity", quantity}});
      if (!added.ok) {
        out = added;
        return;
      }
    }
    out = me.rpc("commit_transfer_cart", {{"p_org_id", side.from}, {"p_job_name", "Swap"},
                                          {"p_target_org_id", side.to}});
  };

  for (int round = 0; round < 30; ++round) {
    // Ann's reply always lands in a and Ben's in b. Odd rounds only swap which of them starts
    // first.
    Reply a, b;
    std::thread first(run, round % 2 ? ben : ann, std::ref(round % 2 ? b : a));
    std::thread second(run, round % 2 ? ann : ben, std::ref(round % 2 ? a : b));
    // Both joins must precede the assertions: a failed ASSERT returns from the test, and
    // destroying a thread that is still joinable ends the process.
    first.join();
    second.join();
    ASSERT_TRUE(a.ok) << "round " << round << ": " << a;
    ASSERT_TRUE(b.ok) << "round " << round << ": " << b;
    ASSERT_EQ(a.value["lines"].size(), 2u) << a;
    EXPECT_EQ(total("RP-9"), 80) << "round " << round;
    EXPECT_EQ(total("TP-9"), 80) << "round " << round;
  }
  // Matching SKUs were combined: no commit made a second Rope in either inventory.
  EXPECT_EQ(count("select 1 from items where organization_id in ($1, $2) and deleted_at is null",
                  {shop, truck}),
            4);
  // Every round sends 2 Rope and 3 Tape each way, so after 30 rounds the stock is back where it
  // started.
  EXPECT_EQ(quantityOf(shopRope), 40);
  EXPECT_EQ(quantityOf(truckTape), 40);

  // One cart committed twice at once: one moves it, the other finds it empty.
  ASSERT_TRUE(add(shopRope, 5).ok);
  Reply x, y;
  // No lines of its own: both threads commit the one cart that add() just filled, on separate
  // connections as the same user.
  const Side again{admin.id(), admin.email(), shop, truck, {}};
  std::thread t1(run, again, std::ref(x));
  std::thread t2(run, again, std::ref(y));
  t1.join();
  t2.join();
  EXPECT_NE(x.ok, y.ok) << x << " / " << y;
  EXPECT_EQ((x.ok ? y : x).error, "cart_empty");
  // The 5 units left once, 40 - 5 = 35; a double commit would give 30.
  EXPECT_EQ(quantityOf(shopRope), 35);
  // The receipts of the earlier rounds have two lines each, so a line count of 1 picks out this
  // commit.
  EXPECT_EQ(count("select 1 from transfer_receipts where source_org_id = $1 and line_count = 1",
                  {shop}),
            1);
}

// The answer lists the lines as moved; a viewer list naming only an admin since made staff
// no longer hides the receipts from the remaining admins.
TEST_F(TransferTest, CommitAnswersTheMovedLinesAndDemotedViewersDoNotCount) {
  std::string rope = newItem(shop, "Rope", 10, "RP-1");
  ASSERT_TRUE(add(rope, 4).ok);
  Reply r = commit();
  ASSERT_TRUE(r.ok) << r;
  ASSERT_EQ(r.value["lines"].size(), 1u);
  // The answer identifies the line by the source item, not by the one created in Truck.
  EXPECT_EQ(r.value["lines"][0]["item_id"], rope);
  EXPECT_EQ(r.value["lines"][0]["name"], "Rope");
  EXPECT_EQ(r.value["lines"][0]["sku"], "RP-1");
  EXPECT_EQ(r.value["lines"][0]["quantity"], 4);

  Client second = newUser();
  addMember(shop, second, "admin");
  addMember(truck, second, "admin");
  // Both lists have to name only the second admin, since the first could otherwise still see the
  // receipt through Truck.
  for (const std::string& org : {shop, truck})
    ASSERT_TRUE(admin.rpc("set_transfer_receipt_viewers",
                          {{"p_org_id", org}, {"p_user_ids", json::array({second.id()})}})
                    .ok);
  auto visible = [&](Client& c) {
    return c.select("select id from transfer_receipts where source_org_id = $1", {shop})
        .value.size();
  };
  EXPECT_EQ(visible(admin), 0u);
  EXPECT_EQ(visible(second), 1u);
  // Changes the roles directly in the table, with no call that edits the viewer lists.
  su.exec("update memberships set role = 'staff' where organization_id in ($1, $2) and user_id = $3",
          {shop, truck, second.id()});
  EXPECT_EQ(visible(admin), 1u);  // the only listed viewer is no admin any more
  // Being named on a list is not enough; the viewer must also still be an admin.
  EXPECT_EQ(visible(second), 0u);
}

// A commit with a job records the moved lines as the job's materials in the same
// transaction; a job that is closed or out of reach refuses the whole commit.
struct CommitJob {
  // Labels the case in the test output and also selects the setup, because the test compares it as
  // a string.
  const char* name;
  // The error code without its details; empty means that the commit must succeed.
  const char* expected;
};

class CommitWithJobTest : public TransferTest, public ::testing::WithParamInterface<CommitJob> {};

TEST_P(CommitWithJobTest, MaterialsOnlyOnAnOpenJobAndAllOrNothing) {
  const std::string c = GetParam().name;
  Client stranger = newUser();
  // The open and the closed job belong to Truck, the target. Only the stranger's job sits in an
  // inventory the admin is not part of.
  std::string jobOrg = c == "job_of_a_stranger" ? newOrg(stranger, "Stranger") : truck;
  std::string job = su.scalar(
      "insert into jobs (organization_id, name) values ($1, 'Site 9') returning id", {jobOrg});
  if (c == "closed_job") su.exec("update jobs set status = 'closed' where id = $1", {job});
  std::string rope = newItem(shop, "Rope", 10, "RP-1");
  std::string tape = newItem(shop, "Tape", 5);
  ASSERT_TRUE(add(rope, 4).ok);
  ASSERT_TRUE(add(tape, 5).ok);

  // Calls the function directly because commit() has no way to pass a job.
  Reply r = admin.rpc("commit_transfer_cart", {{"p_org_id", shop}, {"p_job_name", "Restock"},
                                               {"p_target_org_id", truck}, {"p_job_id", job}});
  // Compares the bare code, as the full error may go on, for example "job_closed: Site 9".
  EXPECT_EQ(codeOf(r), GetParam().expected) << r;
  if (r.ok) {
    EXPECT_EQ(r.value["material_count"], 2);
    Reply materials = admin.select(
        "select organization_id, item_id, item_name, item_sku, quantity, source, note, created_by, "
        "unit_price_cents from job_material_lines where job_id = $1 order by item_name",
        {job});
    // The materials are booked under Shop, where the stock came from, although the job is Truck's.
    // Sorting by name puts Rope before Tape, and the unit price stays null.
    EXPECT_EQ(materials.value, json::parse(R"([
      {"organization_id": ")" + shop + R"(", "item_id": ")" + rope + R"(", "item_name": "Rope",
       "item_sku": "RP-1", "quantity": 4, "source": "inventory", "note": "Stock transfer → Truck",
       "created_by": ")" + admin.id() + R"(", "unit_price_cents": null},
      {"organization_id": ")" + shop + R"(", "item_id": ")" + tape + R"(", "item_name": "Tape",
       "item_sku": null, "quantity": 5, "source": "inventory", "note": "Stock transfer → Truck",
       "created_by": ")" + admin.id() + R"(", "unit_price_cents": null}])"));
    EXPECT_EQ(quantityOf(rope), 6);
    // Everything below applies to refused commits only.
    return;
  }
  if (c == "closed_job") { EXPECT_EQ(r.error, "job_closed: Site 9"); }
  // Stock, target items, receipts, materials and the cart must all be as they were before the
  // call.
  EXPECT_EQ(quantityOf(rope), 10);
  EXPECT_EQ(quantityOf(tape), 5);
  EXPECT_EQ(count("select 1 from items where organization_id = $1", {truck}), 0);
  EXPECT_EQ(count("select 1 from transfer_receipts where source_org_id = $1", {shop}), 0);
  EXPECT_EQ(count("select 1 from job_material_lines where job_id = $1", {job}), 0);
  EXPECT_EQ(lines().size(), 2u);
}

// The case names become part of the test names, where gtest allows only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Jobs, CommitWithJobTest,
    ::testing::Values(CommitJob{"open_job", ""}, CommitJob{"closed_job", "job_closed"},
                      CommitJob{"job_of_a_stranger", "job_not_found"}),
    [](const auto& info) { return std::string(info.param.name); });
