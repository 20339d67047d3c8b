// Catalog procedures: the catalog page, moving and deleting items and folders,
// moving one item to another inventory, and direct item/folder writes.
#include "db_support.h"

#include <algorithm>

using namespace corvane::dbtest;

namespace {

// Keeps the row order, so comparing the result with a list checks sorting as well as membership. A
// row whose name is null makes get<std::string>() throw.
std::vector<std::string> namesOf(const json& rows) {
  std::vector<std::string> names;
  for (const auto& r : rows) names.push_back(r["name"].get<std::string>());
  return names;
}

}  // namespace

// GoogleTest builds a new fixture object for each test, so each test starts with its own admin
// user and its own inventory. Tests can therefore reuse names such as Lamp and count rows by
// organization id.
class CatalogTest : public DbTest {
 protected:
  // Must stay declared before org: members are initialized in declaration order, and newOrg(admin)
  // needs a finished admin.
  Client admin = newUser();
  std::string org = newOrg(admin);

  // Merges args over the default p_org_id and expects the call to succeed, so refusals are tested
  // through rpc() directly. EXPECT_TRUE does not stop the test: after a failed call the caller
  // still gets r.value.
  json page(const json& args) {
    json all = {{"p_org_id", org}};
    // page({}) passes a null json rather than an empty object, and update() throws on anything but
    // an object, hence the check.
    if (args.is_object()) all.update(args);
    Reply r = admin.rpc("list_catalog_items", all);
    EXPECT_TRUE(r.ok) << r;
    return r.value;
  }
};

// expected is compared in order, so a new case must list its names in the order the page sorts
// them.
struct SearchCase {
  const char* term;
  std::vector<std::string> expected;
};

// CatalogTest already brings in the test base class, so only WithParamInterface is added here;
// TestWithParam would bring in a second one.
class CatalogSearchTest : public CatalogTest, public ::testing::WithParamInterface<SearchCase> {};

// Wildcard characters typed by the user are matched as themselves.
TEST_P(CatalogSearchTest, MatchesNameOrSkuLiterallyAndCaseInsensitively) {
  // The rows come in near pairs, so that a wildcard left unescaped shows up as an extra match. An
  // unescaped _ would match every name, axb included, while the literal one matches only a_b.
  newItem(org, "100% cotton", 0, "TX-1");
  newItem(org, "100 cotton");
  newItem(org, "a_b");
  newItem(org, "axb");
  newItem(org, "back\\slash");
  // This name holds no percent sign; the term % finds it through its SKU Q%R alone, which proves
  // that both columns are searched.
  newItem(org, "backslash", 0, "Q%R");
  EXPECT_EQ(namesOf(page({{"p_search", GetParam().term}})), GetParam().expected);
}

// The term tx- finds TX-1 by SKU despite the case. A term of blanks counts as no filter and
// returns all six rows. No name generator is given, since terms such as % are not valid in test
// names.
INSTANTIATE_TEST_SUITE_P(
    Terms, CatalogSearchTest,
    ::testing::Values(SearchCase{"%", {"100% cotton", "backslash"}},
                      SearchCase{"_", {"a_b"}},
                      SearchCase{"\\", {"back\\slash"}},
                      SearchCase{"COTTON", {"100 cotton", "100% cotton"}},
                      SearchCase{"tx-", {"100% cotton"}},
                      SearchCase{"  ", {"100 cotton", "100% cotton", "a_b", "axb", "back\\slash",
                                        "backslash"}}));

// Builds one inventory where each filter gives a different answer, then asks for the filters alone
// and together. Lower-case hammer sorts between Bucket and Zinc, so the order ignores case; plain
// byte order would put it last.
TEST_F(CatalogTest, PageAppliesFiltersTogetherAlphabeticallyAndHidesVariationsAndDeleted) {
  std::string tools = newFolder(org, "Tools");
  // The values after the name are quantity, SKU, folder and parent item. Passing a parent, as for
  // Hammer head below, makes the new item a variation.
  std::string hammer = newItem(org, "hammer", 0, "H-1", tools);
  newItem(org, "Anvil", 0, std::nullopt, tools);
  newItem(org, "Zinc", 1, std::nullopt, tools);
  newItem(org, "Hammer head", 0, std::nullopt, tools, hammer);  // a variation
  newItem(org, "Bucket", 9);
  std::string gone = newItem(org, "Crate", 3);
  // Goes through su because even an admin may not write deleted_at directly, as
  // DirectItemAndFolderWritesFollowPermissions checks.
  su.exec("update items set deleted_at = now() where id = $1", {gone});
  // With a minimum of 2, Zinc is low (1 of 2) and Bucket is not (9 of 2). Anvil keeps 0 of minimum
  // 0, which also counts as low, since the test is quantity at or below the minimum.
  su.exec("update items set min_quantity = 2 where id in (select id from items "
          "where organization_id = $1 and name in ('Zinc', 'Bucket'))",
          {org});
  // A second variation of hammer, deleted right after, so that a count including deleted rows
  // would give 2 instead of 1.
  newItem(org, "Hammer small", 0, std::nullopt, tools, hammer);
  su.exec("update items set deleted_at = now() where name = 'Hammer small' and organization_id = $1",
          {org});

  EXPECT_EQ(namesOf(page({})), (std::vector<std::string>{"Anvil", "Bucket", "hammer", "Zinc"}));
  EXPECT_EQ(namesOf(page({{"p_folder_id", tools}})),
            (std::vector<std::string>{"Anvil", "hammer", "Zinc"}));
  EXPECT_EQ(namesOf(page({{"p_unfiled_only", true}})), (std::vector<std::string>{"Bucket"}));
  // hammer is low through its live variation (0 of minimum 0).
  EXPECT_EQ(namesOf(page({{"p_low_stock_only", true}})),
            (std::vector<std::string>{"Anvil", "hammer", "Zinc"}));
  EXPECT_EQ(namesOf(page({{"p_folder_id", tools}, {"p_search", "z"}, {"p_low_stock_only", true}})),
            (std::vector<std::string>{"Zinc"}));
  // The offset applies to the sorted list: Anvil is skipped and the next two of the four names are
  // returned.
  EXPECT_EQ(namesOf(page({{"p_offset", 1}, {"p_limit", 2}})),
            (std::vector<std::string>{"Bucket", "hammer"}));

  // The term also matches the variation Hammer head, yet one row comes back because variations are
  // not listed on their own. The size is asserted first because rows[0] is read next.
  json rows = page({{"p_search", "hammer"}});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["variation_count"], 1);  // the deleted variation does not count
  EXPECT_EQ(rows[0]["sku"], "H-1");

  Client outsider = newUser();
  // Someone outside the inventory gets an error, not an empty page.
  EXPECT_EQ(outsider.rpc("list_catalog_items", {{"p_org_id", org}}).error, "forbidden");
}

// A parent with variations holds 0 of minimum 0 itself: the filter judges it by its live
// variations instead, so it is listed exactly when one of them is low.
TEST_F(CatalogTest, LowStockFilterJudgesAParentByItsLiveVariations) {
  std::string paint = newItem(org, "Paint");
  std::string blue = newItem(org, "Paint Blue", 2, std::nullopt, std::nullopt, paint);
  newItem(org, "Paint White", 12, std::nullopt, std::nullopt, paint);
  std::string glue = newItem(org, "Glue");
  newItem(org, "Glue Tube", 9, std::nullopt, std::nullopt, glue);
  std::string gone = newItem(org, "Glue Pot", 0, std::nullopt, std::nullopt, glue);
  // Sets the minimum on variations only. Paint Blue is then low (2 of 3) and lists Paint. Glue
  // Tube is not (9 of 3), and Glue Pot (0 of 3) is low but deleted next, so Glue stays off the
  // list.
  su.exec("update items set min_quantity = 3 where organization_id = $1 and parent_item_id is not null",
          {org});
  su.exec("update items set deleted_at = now() where id = $1", {gone});
  // An item without variations is still judged by its own numbers: 5 of minimum 0 is not low.
  newItem(org, "Tape", 5);
  EXPECT_EQ(namesOf(page({{"p_low_stock_only", true}})), (std::vector<std::string>{"Paint"}));

  // Both live variations are now above 3, at 7 and 12, so Paint drops out although its own row
  // still reads 0 of 0.
  su.exec("update items set quantity = 7 where id = $1", {blue});
  EXPECT_EQ(namesOf(page({{"p_low_stock_only", true}})), (std::vector<std::string>{}));
}

// Moves only the parent by RPC and then reads the variation's row, since the two must share a
// folder. The later calls reuse the same parent, so their order matters: it is unfiled before the
// folder manager files it again.
TEST_F(CatalogTest, MoveToFolderTakesVariationsAlongAndStaysInTheInventory) {
  std::string from = newFolder(org, "From");
  std::string to = newFolder(org, "To");
  std::string parent = newItem(org, "Shirt", 0, std::nullopt, from);
  std::string variation = newItem(org, "Shirt L", 2, std::nullopt, from, parent);

  Reply moved = admin.rpc("move_item_to_folder", {{"p_item_id", parent}, {"p_folder_id", to}});
  ASSERT_TRUE(moved.ok) << moved;
  EXPECT_EQ(moved.value["folder_id"], to);
  EXPECT_EQ(su.scalar("select folder_id from items where id = $1", {variation}), to);

  // A null folder is a valid target and means unfiled.
  Reply loose = admin.rpc("move_item_to_folder", {{"p_item_id", parent}, {"p_folder_id", nullptr}});
  ASSERT_TRUE(loose.ok) << loose;
  EXPECT_TRUE(loose.value["folder_id"].is_null());

  Client other = newUser();
  std::string foreignFolder = newFolder(newOrg(other, "Other"), "Theirs");
  // The admin may move this item, so the refusal is about the folder: it exists, but in another
  // inventory.
  EXPECT_EQ(admin.rpc("move_item_to_folder", {{"p_item_id", parent}, {"p_folder_id", foreignFolder}})
                .error,
            "invalid_folder");
  Client staff = newUser();
  addMember(org, staff, "staff");
  EXPECT_EQ(staff.rpc("move_item_to_folder", {{"p_item_id", parent}, {"p_folder_id", to}}).error,
            "forbidden");
  // Folder managers sort items into folders too.
  Client sorter = newUser();
  addMember(org, sorter, "staff", permissionsWith({"manage_folders"}));
  Reply sorted = sorter.rpc("move_item_to_folder", {{"p_item_id", parent}, {"p_folder_id", to}});
  ASSERT_TRUE(sorted.ok) << sorted;
  EXPECT_EQ(sorted.value["folder_id"], to);
}

TEST_F(CatalogTest, SoftDeleteRemovesItemAndVariationsButKeepsHistory) {
  std::string parent = newItem(org, "Boot");
  std::string variation = newItem(org, "Boot 42", 0, std::nullopt, std::nullopt, parent);
  // Stock is added by RPC so that exactly one quantity event exists before the delete; newItem
  // writes none. The count of 1 afterwards shows that the delete neither drops nor adds events.
  ASSERT_TRUE(admin.rpc("adjust_item_quantity", {{"p_item_id", variation}, {"p_delta", 4},
                                                 {"p_client_request_id", newRequestId()}})
                  .ok);

  // The cart line is for the variation while the delete names the parent, so clearing it proves
  // that the cart cleanup covers variations too.
  ASSERT_TRUE(admin.rpc("transfer_cart_add_line",
                        {{"p_org_id", org}, {"p_item_id", variation}, {"p_quantity", 1}})
                  .ok);
  Client staff = newUser();
  addMember(org, staff, "staff");
  // Tried while the item is still live, so that the permission decides the answer and not a
  // missing item.
  EXPECT_EQ(staff.rpc("soft_delete_item", {{"p_item_id", parent}}).error, "forbidden");

  Reply r = admin.rpc("soft_delete_item", {{"p_item_id", parent}});
  ASSERT_TRUE(r.ok) << r;
  // Both rows must still exist, marked as deleted; a hard delete would make this count 0.
  EXPECT_EQ(count("select 1 from items where id in ($1, $2) and deleted_at is not null",
                  {parent, variation}),
            2);
  EXPECT_EQ(count("select 1 from quantity_events where item_id = $1", {variation}), 1);
  // A deleted item leaves every transfer cart, so no later commit moves it.
  EXPECT_EQ(count("select 1 from transfer_cart_lines where item_id = $1", {variation}), 0);
  // A deleted item is treated as absent, so a second delete is an error and not a silent success.
  EXPECT_EQ(admin.rpc("soft_delete_item", {{"p_item_id", parent}}).error, "not_found");
}

// Folders are really removed while their items are only marked, so item rows and their events
// outlive the folder.
TEST_F(CatalogTest, DeleteFolderCascadeRemovesSubtreeAndSoftDeletesItsItems) {
  std::string root = newFolder(org, "Root");
  std::string child = newFolder(org, "Child", root);
  std::string grandchild = newFolder(org, "Grandchild", child);
  std::string keep = newFolder(org, "Keep");
  std::string inRoot = newItem(org, "In root", 1, std::nullopt, root);
  // Placed two levels below Root, with a variation, so a delete that handled only direct children
  // would miss both rows.
  std::string deep = newItem(org, "Deep", 0, std::nullopt, grandchild);
  std::string deepVariation = newItem(org, "Deep v", 0, std::nullopt, grandchild, deep);
  std::string kept = newItem(org, "Kept", 1, std::nullopt, keep);
  ASSERT_TRUE(admin.rpc("adjust_item_quantity", {{"p_item_id", inRoot}, {"p_delta", 1},
                                                 {"p_client_request_id", newRequestId()}})
                  .ok);

  Client staff = newUser();
  // The right to manage items is not enough here, even though the call deletes items.
  addMember(org, staff, "staff", permissionsWith({"manage_items"}));
  EXPECT_EQ(staff.rpc("delete_folder_cascade", {{"p_folder_id", root}}).error, "forbidden");

  Reply r = admin.rpc("delete_folder_cascade", {{"p_folder_id", root}});
  ASSERT_TRUE(r.ok) << r;
  EXPECT_EQ(count("select 1 from folders where id in ($1, $2, $3)", {root, child, grandchild}), 0);
  EXPECT_EQ(count("select 1 from items where id in ($1, $2, $3) and deleted_at is not null",
                  {inRoot, deep, deepVariation}),
            3);
  // The sibling folder and its item must be untouched: still live and still filed in Keep.
  EXPECT_EQ(count("select 1 from items where id = $1 and deleted_at is null and folder_id = $2",
                  {kept, keep}),
            1);
  EXPECT_EQ(count("select 1 from quantity_events where item_id = $1", {inRoot}), 1);
}

// Sending the whole stock moves the row itself, which keeps its id. Sending less leaves the row in
// place and creates another one in the target inventory.
TEST_F(CatalogTest, TransferItemMovesWholeItemOrCopiesPart) {
  std::string target = newOrg(admin, "Truck");
  std::string bin = newFolder(target, "Bin");
  std::string whole = newItem(org, "Drill", 3, "DR-1");
  std::string part = newItem(org, "Screws", 10, "SC-1");

  // 3 of 3 units is the whole stock, so the mode is full, and the same item id is looked up in the
  // target afterwards.
  Reply full = admin.rpc("transfer_item_quantity", {{"p_item_id", whole}, {"p_target_org_id", target},
                                                    {"p_quantity", 3}, {"p_target_folder_id", bin}});
  ASSERT_TRUE(full.ok) << full;
  EXPECT_EQ(full.value["mode"], "full");
  EXPECT_EQ(full.value["quantity"], 3);
  EXPECT_EQ(count("select 1 from items where id = $1 and organization_id = $2 and folder_id = $3 "
                  "and quantity = 3",
                  {whole, target, bin}),
            1);
  // The move is booked as -3 in the source and +3 in the target under one item id, so the
  // inventory id tells the two events apart. Shop is the name newOrg gives when none is passed.
  EXPECT_EQ(count("select 1 from quantity_events where item_id = $1 and organization_id = $2 "
                  "and delta = -3 and note = 'Transfer to Truck'",
                  {whole, org}),
            1);
  EXPECT_EQ(count("select 1 from quantity_events where item_id = $1 and organization_id = $2 "
                  "and delta = 3 and note = 'Transfer from Shop'",
                  {whole, target}),
            1);

  // 4 of 10 leaves 6 behind, and the new row holds 4 with the same SKU. Units are conserved: 6 + 4
  // = 10.
  Reply partial = admin.rpc("transfer_item_quantity",
                            {{"p_item_id", part}, {"p_target_org_id", target}, {"p_quantity", 4},
                             {"p_target_folder_id", nullptr}});
  ASSERT_TRUE(partial.ok) << partial;
  EXPECT_NE(partial.value["mode"], "full");
  EXPECT_EQ(partial.value["quantity"], 4);
  EXPECT_EQ(quantityOf(part), 6);
  std::string copy = partial.value["target_item_id"];
  EXPECT_EQ(count("select 1 from items where id = $1 and organization_id = $2 and quantity = 4 "
                  "and sku = 'SC-1' and folder_id is null",
                  {copy, target}),
            1);
  // One transfer writes two events in total, counted over the original and the copy.
  EXPECT_EQ(count("select 1 from quantity_events where item_id in ($1, $2)", {part, copy}), 2);
}

// name does two jobs: the test body compares it to choose the setup, and the generator below uses
// it as the test name. Renaming a case means changing both places.
struct TransferRefusal {
  const char* name;
  const char* expected;
};

class TransferItemRefusalTest : public CatalogTest,
                                public ::testing::WithParamInterface<TransferRefusal> {};

// Starts from a valid request, 2 of 5 units by an admin of both inventories, and lets each case
// spoil one thing. A name that matches no branch would run that valid transfer and fail on the
// expected error.
TEST_P(TransferItemRefusalTest, ChangesNothing) {
  const std::string c = GetParam().name;
  std::string item = newItem(org, "Saw", 5);
  Client caller = admin;
  std::string target;
  std::optional<std::string> folder;
  int quantity = 2;
  if (c == "not_member_of_target") {
    Client other = newUser();
    target = newOrg(other, "Theirs");
  } else {
    target = newOrg(admin, "Truck");
  }
  // The folder lies in the source inventory, while the transfer needs one in the target.
  if (c == "folder_of_other_inventory") folder = newFolder(org, "Here");
  if (c == "more_than_stock") quantity = 6;
  // Gives the saw stock and a variation at once, a state that ordinary writes refuse with
  // parent_has_stock; legacyVariation sets it up.
  if (c == "has_variations") legacyVariation(item, "Saw small");
  if (c == "same_inventory") target = org;
  if (c == "staff_without_transfer") {
    caller = newUser();
    // Staff joins both inventories, so the refusal comes from the missing permission and not from
    // missing membership.
    addMember(org, caller, "staff");
    addMember(target, caller, "staff");
  }

  Reply r = caller.rpc("transfer_item_quantity", {{"p_item_id", item}, {"p_target_org_id", target},
                                                  {"p_quantity", quantity},
                                                  {"p_target_folder_id", folder ? json(*folder)
                                                                                : json(nullptr)}});
  EXPECT_EQ(r.error, GetParam().expected) << r;
  EXPECT_EQ(quantityOf(item), 5);
  // Skipped when target is org, because the saw itself lives there and the count could not be 0.
  if (target != org) { EXPECT_EQ(count("select 1 from items where organization_id = $1", {target}), 0); }
  EXPECT_EQ(count("select 1 from quantity_events where item_id = $1", {item}), 0);
}

// The generator turns each name into a test name, so names must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Refusals, TransferItemRefusalTest,
    ::testing::Values(TransferRefusal{"not_member_of_target", "forbidden"},
                      TransferRefusal{"staff_without_transfer", "forbidden"},
                      TransferRefusal{"folder_of_other_inventory", "invalid_folder"},
                      TransferRefusal{"more_than_stock", "insufficient_stock"},
                      TransferRefusal{"has_variations", "has_variations"},
                      TransferRefusal{"same_inventory", "same_inventory"}),
    [](const auto& info) { return std::string(info.param.name); });

// Direct table writes follow the permission keys; stock and deletion marks
// are never written directly.
TEST_F(CatalogTest, DirectItemAndFolderWritesFollowPermissions) {
  std::string item = newItem(org, "Lamp", 2);
  Client editor = newUser();
  addMember(org, editor, "staff", permissionsWith({"manage_items", "manage_folders"}));
  Client pictures = newUser();
  addMember(org, pictures, "staff", permissionsWith({"manage_images"}));
  Client plain = newUser();
  addMember(org, plain, "staff");

  // Leaves out currency, so the USD checked below is filled in by the database.
  const std::string insertItem =
      "insert into items (organization_id, name, quantity, tags) values ($1, $2, $3, '[\"a\"]') "
      "returning id, tags, currency";
  Reply created = editor.write(insertItem, {org, "Desk", "0"});
  ASSERT_TRUE(created.ok) << created;
  EXPECT_EQ(created.value[0]["tags"], json::array({"a"}));
  EXPECT_EQ(created.value[0]["currency"], "USD");
  // Differs from the accepted insert only in name and quantity: a new row must start at 0, so
  // stock has to arrive by another route.
  EXPECT_FALSE(editor.write(insertItem, {org, "Stocked", "5"}).ok);
  EXPECT_FALSE(plain.write(insertItem, {org, "Chair", "0"}).ok);

  const std::string rename = "update items set name = $2 where id = $1 returning name";
  EXPECT_EQ(editor.write(rename, {item, "Lamp 2"}).value[0]["name"], "Lamp 2");
  // Two kinds of refusal: manage_images reaches the row but may not change its name, which is an
  // error. For plain staff the update matches no row, so it succeeds with an empty result.
  EXPECT_EQ(pictures.write(rename, {item, "Lamp 3"}).error, "forbidden");
  EXPECT_EQ(plain.write(rename, {item, "Lamp 4"}).value, json::array());  // row not writable
  Reply picture = pictures.write("update items set image_path = $2 where id = $1 returning image_path",
                                 {item, org + "/" + item + "/p.jpg"});
  ASSERT_TRUE(picture.ok) << picture;
  EXPECT_EQ(picture.value.size(), 1u);

  // Not even the admin may set stock, set the deletion mark or delete the row directly. quantityOf
  // at the end confirms the original 2.
  EXPECT_EQ(admin.write("update items set quantity = 99 where id = $1", {item}).error, "forbidden");
  EXPECT_EQ(admin.write("update items set deleted_at = now() where id = $1", {item}).error,
            "forbidden");
  EXPECT_FALSE(admin.write("delete from items where id = $1", {item}).ok);
  EXPECT_EQ(quantityOf(item), 2);

  const std::string insertFolder =
      "insert into folders (organization_id, name) values ($1, 'Shelf') returning id";
  EXPECT_TRUE(editor.write(insertFolder, {org}).ok);
  EXPECT_FALSE(plain.write(insertFolder, {org}).ok);
  std::string ownSecondOrg = newOrg(admin, "Second");
  // Refused although the admin owns both inventories: a folder stays in the one it was created in.
  EXPECT_FALSE(admin.write("update folders set organization_id = $2 where organization_id = $1",
                           {org, ownSecondOrg})
                   .ok);

  // A folder or parent from another inventory is refused.
  Client other = newUser();
  std::string theirs = newFolder(newOrg(other, "Other"), "Theirs");
  EXPECT_EQ(editor.write("update items set folder_id = $2 where id = $1", {item, theirs}).error,
            "invalid_folder");
}

// Folders nest at most five levels, root = 1. A new folder goes under a folder of level 4 or
// less; a moved subtree must end with its deepest folder at level 5 or less.
struct DepthCase {
  // Only labels the test, unlike in TransferRefusal; the two numbers below drive the setup.
  const char* name;
  int parentLevel;    // 0: to the root
  int subtreeHeight;  // 0: a new folder; else a root chain of that height is moved
  // The bare error code, or an empty string when the write must succeed.
  const char* expected;
};

class FolderDepthTest : public CatalogTest, public ::testing::WithParamInterface<DepthCase> {};

// Builds a full chain L1 to L5, picks the parent from it, then inserts a folder or moves a second
// chain as a user who may only sort folders. The resulting depth is parentLevel plus the height,
// where a new folder counts as 1.
TEST_P(FolderDepthTest, DeeperThanFiveIsRefused) {
  const DepthCase& c = GetParam();
  Client sorter = newUser();
  addMember(org, sorter, "staff", permissionsWith({"manage_folders"}));
  std::vector<std::string> levels;  // levels[i] is at level i + 1
  for (int i = 0; i < 5; ++i)
    levels.push_back(newFolder(org, "L" + std::to_string(i + 1),
                               levels.empty() ? std::nullopt : std::optional(levels.back())));
  std::optional<std::string> parent;
  // Levels start at 1 and the vector at 0: parentLevel 4 picks levels[3], the folder L4. Level 0
  // leaves parent unset, which is sent as null and means the root.
  if (c.parentLevel > 0) parent = levels[c.parentLevel - 1];
  // Taken before the M chain is built, so after a refused move the expected total is before +
  // subtreeHeight, and after a refused insert just before.
  const int before = count("select 1 from folders where organization_id = $1", {org});

  Reply r;
  std::string moved;
  if (c.subtreeHeight == 0) {
    r = sorter.write("insert into folders (organization_id, name, parent_folder_id) "
                     "values ($1, 'New', $2) returning id",
                     {org, parent});
  } else {
    // The chain M1, M2 and so on starts as a tree of its own at the root. Only M1 is updated, and
    // the rest follows because each folder points to its parent.
    std::vector<std::string> chain;
    for (int i = 0; i < c.subtreeHeight; ++i)
      chain.push_back(newFolder(org, "M" + std::to_string(i + 1),
                                chain.empty() ? std::nullopt : std::optional(chain.back())));
    moved = chain.front();
    r = sorter.write("update folders set parent_folder_id = $2 where id = $1 returning id",
                     {moved, parent});
  }
  // r.error carries a detail after the code, as in folder_too_deep: M1, and codeOf reduces it to
  // the part compared here.
  EXPECT_EQ(codeOf(r), c.expected) << r;
  if (!r.ok) {
    // The error names the folder being written, M1 or New, not the deepest folder that breaks the
    // limit.
    EXPECT_EQ(r.error, std::string("folder_too_deep: ") + (c.subtreeHeight ? "M1" : "New"));
    EXPECT_EQ(count("select 1 from folders where organization_id = $1", {org}),
              before + c.subtreeHeight);
    if (!moved.empty()) {
      EXPECT_EQ(count("select 1 from folders where id = $1 and parent_folder_id is null", {moved}), 1);
    }
  }
}

// Traced: a height of 2 under level 3 ends at 5 and passes, under level 4 it ends at 6 and fails.
// Five levels fit at the root (0 + 5) but not under a root folder (1 + 5).
INSTANTIATE_TEST_SUITE_P(
    Cases, FolderDepthTest,
    ::testing::Values(DepthCase{"new_root", 0, 0, ""},
                      DepthCase{"new_at_level_5", 4, 0, ""},
                      DepthCase{"new_at_level_6", 5, 0, "folder_too_deep"},
                      DepthCase{"move_subtree_to_end_at_5", 3, 2, ""},
                      DepthCase{"move_subtree_to_end_at_6", 4, 2, "folder_too_deep"},
                      DepthCase{"move_leaf_under_level_5", 5, 1, "folder_too_deep"},
                      DepthCase{"move_five_levels_under_a_root", 1, 5, "folder_too_deep"},
                      DepthCase{"move_five_levels_to_the_root", 0, 5, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Mid lies under Top, so putting Top under Mid would close a loop. The second write sends Mid's
// current parent along with the new name, and that must pass.
TEST_F(CatalogTest, FolderMovesStillRefuseCyclesAndRenamesNeedNoDepthCheck) {
  std::string top = newFolder(org, "Top");
  std::string mid = newFolder(org, "Mid", top);
  Reply cycle = admin.write("update folders set parent_folder_id = $2 where id = $1", {top, mid});
  // Named for what it is: a folder inside its own subtree, not a folder from elsewhere.
  EXPECT_EQ(cycle.error, "folder_cycle: Top") << cycle;
  ASSERT_TRUE(admin.write("update folders set name = 'Middle', parent_folder_id = $2 where id = $1",
                          {mid, top})
                  .ok);
}

// An item's units live either on it or in its variations: no variation under a parent that
// holds stock, whether the variation is new or an item is moved under the parent.
struct VariationCase {
  const char* name;
  int parentQuantity;
  bool existingItem;
  const char* expected;
};

class VariationParentTest : public CatalogTest,
                            public ::testing::WithParamInterface<VariationCase> {};

// The parent's quantity alone decides, for an insert and for a move alike. The editor holds
// manage_items and the child carries no stock, so neither can cause the refusal.
TEST_P(VariationParentTest, ParentMustHoldNoStock) {
  const VariationCase& c = GetParam();
  Client editor = newUser();
  addMember(org, editor, "staff", permissionsWith({"manage_items"}));
  std::string lamp = newItem(org, "Lamp", c.parentQuantity);
  Reply r;
  if (c.existingItem) {
    std::string shade = newItem(org, "Shade");
    r = editor.write("update items set parent_item_id = $2 where id = $1 returning id", {shade, lamp});
  } else {
    r = editor.write("insert into items (organization_id, name, quantity, parent_item_id) "
                     "values ($1, 'Lamp small', 0, $2) returning id",
                     {org, lamp});
  }
  EXPECT_EQ(codeOf(r), c.expected) << r;
  if (!r.ok) { EXPECT_EQ(r.error, "parent_has_stock: Lamp"); }
  // On refusal no child may be attached, and either way the parent's own quantity stays as it was.
  EXPECT_EQ(count("select 1 from items where parent_item_id = $1", {lamp}), r.ok ? 1 : 0);
  EXPECT_EQ(quantityOf(lamp), c.parentQuantity);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VariationParentTest,
    ::testing::Values(VariationCase{"new_under_empty_parent", 0, false, ""},
                      VariationCase{"new_under_stocked_parent", 5, false, "parent_has_stock"},
                      VariationCase{"moved_under_empty_parent", 0, true, ""},
                      VariationCase{"moved_under_stocked_parent", 5, true, "parent_has_stock"}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs the move once and checks the variation, the parent and both events, then sends the same
// arguments again to show that the request id makes a retry harmless.
TEST_F(CatalogTest, MoveStockToNewVariationMovesEveryUnitOnceWithOneEventPair) {
  std::string shelf = newFolder(org, "Shelf");
  std::string lamp = newItem(org, "Lamp", 5, "LMP", shelf);
  // Gives the parent a minimum so the test can see it copied to the variation, along with the
  // folder.
  su.exec("update items set min_quantity = 2 where id = $1", {lamp});
  std::string request = newRequestId();
  // The blanks around the name must be trimmed: the result and the event note both read Lamp
  // small. The same args object serves the retry, so the request id is identical.
  json args = {{"p_parent_id", lamp}, {"p_name", " Lamp small "}, {"p_client_request_id", request},
               {"p_sku", "LMP-S"}, {"p_price_cents", 1200}, {"p_cost_cents", nullptr}};

  Reply first = admin.rpc("move_stock_to_new_variation", args);
  ASSERT_TRUE(first.ok) << first;
  EXPECT_EQ(first.value["moved"], 5);
  const json& variation = first.value["variation"];
  EXPECT_EQ(variation["name"], "Lamp small");
  EXPECT_EQ(variation["sku"], "LMP-S");
  EXPECT_EQ(variation["price_cents"], 1200);
  EXPECT_EQ(variation["parent_item_id"], lamp);
  EXPECT_EQ(variation["folder_id"], shelf);
  EXPECT_EQ(variation["min_quantity"], 2);
  EXPECT_EQ(variation["quantity"], 5);
  EXPECT_EQ(first.value["parent"]["quantity"], 0);
  EXPECT_EQ(first.value["parent"]["variation_count"], 1);
  const json& events = first.value["events"];
  // The order is fixed, parent first: -5 down to 0, then +5 up from 0 on the variation, so the
  // total does not change.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["item_id"], lamp);
  EXPECT_EQ(events[0]["delta"], -5);
  EXPECT_EQ(events[0]["quantity_after"], 0);
  EXPECT_EQ(events[0]["client_request_id"], request);
  EXPECT_EQ(events[0]["note"], "Moved to variation Lamp small");
  EXPECT_EQ(events[1]["item_id"], variation["id"]);
  EXPECT_EQ(events[1]["delta"], 5);
  EXPECT_EQ(events[1]["quantity_before"], 0);
  // One request writes two events, and the suffix gives the second its own id while still showing
  // which request it came from.
  EXPECT_EQ(events[1]["client_request_id"], request + ":variation");
  EXPECT_EQ(events[1]["note"], "Moved from Lamp");

  // A retry after a lost reply answers the same and moves nothing again.
  Reply again = admin.rpc("move_stock_to_new_variation", args);
  ASSERT_TRUE(again.ok) << again;
  // The ids prove that the first result is returned. The lamp now holds 0, so running the move
  // afresh would end in parent_has_no_stock; the request id has to be recognized before the stock
  // is checked.
  EXPECT_EQ(again.value["variation"]["id"], variation["id"]);
  EXPECT_EQ(again.value["events"][0]["id"], events[0]["id"]);
  EXPECT_EQ(count("select 1 from items where parent_item_id = $1", {lamp}), 1);
  // Counts the whole inventory, so an extra event on any item would show.
  EXPECT_EQ(count("select 1 from quantity_events where organization_id = $1", {org}), 2);
  EXPECT_EQ(quantityOf(lamp), 0);
  // The parent, now with a variation, takes no stock of its own.
  EXPECT_EQ(admin.rpc("adjust_item_quantity", {{"p_item_id", lamp}, {"p_delta", 1},
                                               {"p_client_request_id", newRequestId()}})
                .error,
            "has_variations");
}

struct MoveRefusal {
  const char* name;
  const char* expected;
};

class MoveToVariationRefusalTest : public CatalogTest,
                                   public ::testing::WithParamInterface<MoveRefusal> {};

// Same pattern as the transfer refusals: a valid move of 5 units by an admin, with one thing
// spoiled per case, and nothing changed afterwards.
TEST_P(MoveToVariationRefusalTest, ChangesNothing) {
  const std::string c = GetParam().name;
  std::string lamp = newItem(org, "Lamp", 5);
  std::string parent = lamp;
  std::string name = "Lamp small";
  std::optional<std::string> request = newRequestId();
  Client caller = admin;
  if (c == "without_request_id") request.reset();
  if (c == "empty_name") name = "  ";
  if (c == "parent_without_stock") parent = newItem(org, "Empty lamp");
  if (c == "variation_as_parent") {
    // Units are added so that the call is refused for being a variation, not for having no stock.
    parent = legacyVariation(lamp, "Lamp large");
    su.exec("update items set quantity = 2 where id = $1", {parent});
  }
  if (c == "deleted_parent") su.exec("update items set deleted_at = now() where id = $1", {lamp});
  // Each of the two staff cases holds one permission, and neither manage_items nor adjust_quantity
  // is enough alone.
  if (c == "staff_managing_items_only" || c == "staff_adjusting_only") {
    caller = newUser();
    addMember(org, caller, "staff",
              c == "staff_adjusting_only" ? permissionsWith({"adjust_quantity"})
                                          : permissionsWith({"manage_items"}));
  }
  if (c == "outsider") {
    // The outsider owns an inventory elsewhere, which gives no access here. The answer is
    // not_found, while staff inside the inventory get forbidden.
    caller = newUser();
    newOrg(caller, "Elsewhere");
  }
  // Another admin of the same inventory has already used this request id on a different item. The
  // call must be refused, not answered with that user's result as a retry would be.
  if (c == "request_id_of_another_user") {
    Client other = newUser();
    addMember(org, other, "admin");
    std::string bolt = newItem(org, "Bolt", 3);
    ASSERT_TRUE(other.rpc("adjust_item_quantity", {{"p_item_id", bolt}, {"p_delta", 1},
                                                   {"p_client_request_id", *request}})
                    .ok);
  }
  // Counted after the setup, because some cases add items or events themselves: the reused request
  // id brings a Bolt and one event.
  const int events = count("select 1 from quantity_events where organization_id = $1", {org});
  const int items = count("select 1 from items where organization_id = $1", {org});
  // Read from parent, which is not always the lamp: 0 for the empty lamp, 2 for the variation,
  // otherwise 5.
  const int held = quantityOf(parent);

  Reply r = caller.rpc("move_stock_to_new_variation",
                       {{"p_parent_id", parent}, {"p_name", name},
                        {"p_client_request_id", request ? json(*request) : json(nullptr)}});
  EXPECT_EQ(r.error, GetParam().expected) << r;
  EXPECT_EQ(quantityOf(parent), held);
  EXPECT_EQ(count("select 1 from items where organization_id = $1", {org}), items);
  EXPECT_EQ(count("select 1 from quantity_events where organization_id = $1", {org}), events);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, MoveToVariationRefusalTest,
    ::testing::Values(MoveRefusal{"without_request_id", "request_id_required"},
                      MoveRefusal{"empty_name", "invalid_name"},
                      MoveRefusal{"parent_without_stock", "parent_has_no_stock"},
                      MoveRefusal{"variation_as_parent", "invalid_parent"},
                      MoveRefusal{"deleted_parent", "not_found"},
                      MoveRefusal{"outsider", "not_found"},
                      MoveRefusal{"staff_managing_items_only", "forbidden"},
                      MoveRefusal{"staff_adjusting_only", "forbidden"},
                      MoveRefusal{"request_id_of_another_user", "duplicate_request"}),
    [](const auto& info) { return std::string(info.param.name); });
