// Inventories, members and invites.
#include "db_support.h"

#include <regex>

using namespace corvane::dbtest;

class TeamTest : public DbTest {
 protected:
  // Members are initialised in this order, after `su` in the base class. `org` needs `admin`, so
  // the two must not be swapped.
  Client admin = newUser("Ann");
  std::string org = newOrg(admin, "Shop");

  // Reads through `su`, so it works whatever the user may see. Gives an empty string when the user
  // is not a member.
  std::string membershipOf(const Client& user) {
    return su.scalar("select id from memberships where organization_id = $1 and user_id = $2",
                     {org, user.id()});
  }
  // Hands back the raw reply, so the same helper serves for invites that must be refused.
  Reply invite(Client& by, const std::string& email, const std::string& role = "staff") {
    return by.rpc("create_invite", {{"p_org_id", org}, {"p_email", email}, {"p_role", role}});
  }
};

TEST_F(TeamTest, CreatorBecomesAdminAndMembersListCarriesEmailAndName) {
  EXPECT_EQ(admin.rpc("create_organization", {{"p_name", "   "}}).error, "invalid_name");
  // A display name of spaces only must be listed as null, checked further down.
  Client staff = newUser("  ");
  addMember(org, staff, "staff");

  Reply r = admin.rpc("list_org_members", {{"p_org_id", org}});
  ASSERT_TRUE(r.ok) << r;
  ASSERT_EQ(r.value.size(), 2u);
  EXPECT_EQ(r.value[0]["user_id"], admin.id());
  EXPECT_EQ(r.value[0]["role"], "admin");
  EXPECT_EQ(r.value[0]["email"], admin.email());
  EXPECT_EQ(r.value[0]["display_name"], "Ann");
  EXPECT_EQ(r.value[0]["organization_id"], org);
  EXPECT_TRUE(r.value[0]["id"].is_string());
  // Pins the defaults addMember relies on when it gets no permissions: adjust_quantity and
  // view_history on, the rest off.
  EXPECT_EQ(r.value[1]["permissions"],
            json::parse(R"({"adjust_quantity": true, "manage_items": false, "manage_folders": false,
                "manage_images": false, "transfer": false, "invite_members": false,
                "view_history": true, "manage_team": false})"));
  EXPECT_TRUE(r.value[1]["display_name"].is_null());

  // The member's own memberships embed the inventory name, as the app reads them.
  Reply mine = staff.select(
      "select m.role, o.name from memberships m join organizations o on o.id = m.organization_id "
      "where m.user_id = $1",
      {staff.id()});
  EXPECT_EQ(mine.value, json::parse(R"([{"role": "staff", "name": "Shop"}])"));
  // An outsider is refused outright and does not get an empty list.
  EXPECT_EQ(newUser().rpc("list_org_members", {{"p_org_id", org}}).error, "forbidden");
}

TEST_F(TeamTest, InviteIsAcceptedOnceByTheInvitedAddressBeforeItExpires) {
  Client invitee = newUser();
  // The spaces must be trimmed before the address is stored or compared, or the invitee could not
  // accept below.
  Reply created = invite(admin, "  " + invitee.email() + "  ");
  ASSERT_TRUE(created.ok) << created;
  std::string token = created.value["token"];
  EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{64}"))) << token;
  EXPECT_TRUE(created.value["invite_id"].is_string());
  // Only a hash of the token is stored.
  EXPECT_EQ(count("select 1 from invites where token_hash = $1", {token}), 0);

  Reply listed = admin.select(
      "select id, email, role, expires_at, accepted_at from invites where organization_id = $1",
      {org});
  ASSERT_EQ(listed.value.size(), 1u);
  EXPECT_EQ(listed.value[0]["role"], "staff");
  // The lifetime is seven days. The window leaves room for the time between the two statements,
  // and both sides use the database clock.
  EXPECT_EQ(count("select 1 from invites where organization_id = $1 "
                  "and expires_at between now() + interval '6 days 23 hours' and now() + interval '7 days 1 minute'",
                  {org}),
            1);

  // The failing attempts come first on purpose: neither a wrong user nor a wrong token may use up
  // the invite, which must still be accepted afterwards.
  Client stranger = newUser();
  EXPECT_EQ(stranger.rpc("accept_invite", {{"p_token", token}}).error, "invite_email_mismatch");
  EXPECT_EQ(invitee.rpc("accept_invite", {{"p_token", "nope"}}).error, "invite_not_found");
  Reply accepted = invitee.rpc("accept_invite", {{"p_token", token}});
  ASSERT_TRUE(accepted.ok) << accepted;
  EXPECT_EQ(accepted.value["organization_id"], org);
  // `->>` gives the text true, which exec parses to a boolean and scalar dumps back as "true".
  EXPECT_EQ(su.scalar("select permissions->>'view_history' from memberships where id = $1",
                      {membershipOf(invitee)}),
            "true");
  // The token is spent, and the address now belongs to a member, so a new invite is refused as
  // well.
  EXPECT_EQ(invitee.rpc("accept_invite", {{"p_token", token}}).error, "invite_used");
  EXPECT_EQ(invite(admin, invitee.email()).error, "already_member");

  // An expired invite is refused.
  Client late = newUser();
  std::string lateToken = invite(admin, late.email()).value["token"];
  // Moves the expiry into the past instead of waiting for it. The direct update needs `su`; the
  // functions called here offer no way to do it.
  su.exec("update invites set expires_at = now() - interval '1 minute' where email = $1",
          {late.email()});
  EXPECT_EQ(late.rpc("accept_invite", {{"p_token", lateToken}}).error, "invite_expired");

  // Cancelling removes the open invite.
  Client cancelled = newUser();
  Reply c = invite(admin, cancelled.email());
  // After this the invite cannot be found at all, so its token gets the same answer as one that
  // never existed.
  ASSERT_TRUE(admin.rpc("cancel_invite", {{"p_invite_id", c.value["invite_id"]}}).ok);
  EXPECT_EQ(cancelled.rpc("accept_invite", {{"p_token", c.value["token"]}}).error,
            "invite_not_found");
}

TEST_F(TeamTest, InvitingNeedsThePermissionAndOnlyAdminsInviteAdmins) {
  Client inviter = newUser();
  addMember(org, inviter, "staff", permissionsWith({"invite_members"}));
  Client plain = newUser();
  addMember(org, plain, "staff");

  EXPECT_TRUE(invite(inviter, "new@example.test").ok);
  // The right to invite covers the staff role only; the same inviter succeeded with staff just
  // above.
  EXPECT_EQ(invite(inviter, "boss@example.test", "admin").error, "forbidden");
  EXPECT_EQ(invite(plain, "x@example.test").error, "forbidden");
  // Sent by an admin, so a missing permission cannot be the reason for this refusal or the next.
  EXPECT_EQ(invite(admin, "not-an-address").error, "invalid_email");
  EXPECT_EQ(invite(admin, "y@example.test", "owner").error, "invalid_role");
  EXPECT_TRUE(invite(admin, "boss@example.test", "admin").ok);
  // Staff without the permission see no invites at all.
  EXPECT_EQ(plain.select("select id from invites").value, json::array());
  // The invites for new@ and boss@. The refused attempts in between must not have left rows.
  EXPECT_EQ(inviter.select("select id from invites where organization_id = $1", {org}).value.size(),
            2u);
}

TEST_F(TeamTest, RolesPermissionsAndRemovalKeepAnAdmin) {
  // The only admin so far, so neither stepping down nor leaving is possible yet.
  std::string self = membershipOf(admin);
  EXPECT_EQ(admin.rpc("update_member_role", {{"p_membership_id", self}, {"p_role", "staff"}}).error,
            "last_admin");
  EXPECT_EQ(admin.rpc("remove_member", {{"p_membership_id", self}}).error, "last_admin");

  Client manager = newUser();
  // "transfer" is held as well because a staff manager may switch on only keys they hold, and the
  // next call grants it.
  std::string managerId =
      addMember(org, manager, "staff", permissionsWith({"manage_team", "transfer"}));
  Client worker = newUser();
  std::string workerId = addMember(org, worker, "staff");

  // A team manager edits staff but cannot make or touch admins.
  Reply perms = manager.rpc("update_member_permissions",
                            {{"p_membership_id", workerId},
                             {"p_permissions", {{"transfer", "TRUE"}, {"manage_items", 1},
                                                {"view_history", "FALSE"}, {"bogus", true}}}});
  ASSERT_TRUE(perms.ok) << perms;
  EXPECT_EQ(perms.value["permissions"],
            json::parse(R"({"adjust_quantity": true, "manage_items": false, "manage_folders": false,
                "manage_images": false, "transfer": true, "invite_members": false,
                "view_history": false, "manage_team": false})"));
  EXPECT_EQ(perms.value["email"], worker.email());
  // Holding manage_team is not enough to promote anyone, nor to remove an admin.
  EXPECT_EQ(manager.rpc("update_member_role", {{"p_membership_id", workerId}, {"p_role", "admin"}})
                .error,
            "forbidden");
  EXPECT_EQ(manager.rpc("remove_member", {{"p_membership_id", self}}).error, "forbidden");
  // The worker has only the default rights, so removing somebody else is refused.
  EXPECT_EQ(worker.rpc("remove_member", {{"p_membership_id", managerId}}).error, "forbidden");

  Reply promoted = admin.rpc("update_member_role", {{"p_membership_id", workerId}, {"p_role", "admin"}});
  ASSERT_TRUE(promoted.ok) << promoted;
  EXPECT_EQ(promoted.value["role"], "admin");
  // With a second admin the first may step down or leave.
  ASSERT_TRUE(admin.rpc("update_member_role", {{"p_membership_id", self}, {"p_role", "staff"}}).ok);
  // The former admin is plain staff by now, and removing one's own membership is still allowed.
  ASSERT_TRUE(admin.rpc("remove_member", {{"p_membership_id", self}}).ok);
  // The protection follows the role, not the creator: the worker is now the only admin.
  EXPECT_EQ(worker.rpc("remove_member", {{"p_membership_id", workerId}}).error, "last_admin");
  ASSERT_TRUE(manager.rpc("remove_member", {{"p_membership_id", managerId}}).ok);  // leaving
  // Only the worker is left.
  EXPECT_EQ(count("select 1 from memberships where organization_id = $1", {org}), 1);
}

TEST_F(TeamTest, DeletingAnInventoryTakesEverythingOfItAlong) {
  // The same admin runs both inventories, so one user can commit transfers in either direction.
  std::string truck = newOrg(admin, "Truck");
  Client staff = newUser();
  addMember(org, staff, "staff");
  std::string rope = newItem(org, "Rope", 5);
  std::string tape = newItem(truck, "Tape", 5);
  ASSERT_TRUE(invite(admin, "later@example.test").ok);
  // One transfer each way makes `org` the source of one receipt and the target of another, and the
  // two must fare differently when it is deleted.
  for (const auto& [from, to, item] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {org, truck, rope}, {truck, org, tape}}) {
    ASSERT_TRUE(admin.rpc("transfer_cart_add_line",
                          {{"p_org_id", from}, {"p_item_id", item}, {"p_quantity", 1}})
                    .ok);
    ASSERT_TRUE(admin.rpc("commit_transfer_cart",
                          {{"p_org_id", from}, {"p_job_name", "x"}, {"p_target_org_id", to}})
                    .ok);
  }
  // Puts a line in the cart again after the commit, so the deletion also meets a cart in use.
  ASSERT_TRUE(admin.rpc("transfer_cart_add_line",
                        {{"p_org_id", org}, {"p_item_id", rope}, {"p_quantity", 1}})
                  .ok);

  // Refused before the real deletion; afterwards there would be no inventory left to test against.
  EXPECT_EQ(staff.rpc("delete_organization", {{"p_org_id", org}}).error, "forbidden");
  ASSERT_TRUE(admin.rpc("delete_organization", {{"p_org_id", org}}).ok);
  for (const char* table : {"memberships", "folders", "items", "quantity_events", "invites",
                            "transfer_carts"}) {
    // A table name cannot be a query parameter, so it is spliced in from the fixed list above.
    EXPECT_EQ(count(std::string("select 1 from ") + table + " where organization_id = $1", {org}), 0)
        << table;
  }
  // Receipts for stock sent from the deleted inventory go with it.
  EXPECT_EQ(count("select 1 from transfer_receipts where source_org_id = $1", {org}), 0);
  // The receipt of the other inventory, which sent stock here, stays with it.
  EXPECT_EQ(count("select 1 from transfer_receipts where source_org_id = $1", {truck}), 1);
  EXPECT_EQ(count("select 1 from organizations where id = $1", {truck}), 1);
}

// A staff member with "manage_team" switches on only keys they hold, never "manage_team";
// admins grant anything. Keys already on, and switching keys off, are not grants.
struct GrantCase {
  const char* name;
  bool callerIsAdmin;
  std::vector<const char*> callerKeys;  // besides manage_team
  std::vector<const char*> before;      // the member's keys before
  std::vector<const char*> after;       // the keys asked for
  const char* expected;                 // "" when allowed
};

// Builds on TeamTest for its `admin` and `org`; each case gets fresh ones.
class GrantTest : public TeamTest, public ::testing::WithParamInterface<GrantCase> {};

TEST_P(GrantTest, OnlyHeldKeysAreSwitchedOn) {
  const GrantCase& c = GetParam();
  // Does what permissionsWith does for a list known only at run time, since an initializer_list
  // cannot be made from a vector.
  auto keys = [](std::vector<const char*> list) {
    json p = permissionsWith({});
    for (const char* k : list) p[k] = true;
    return p;
  };
  // Admin cases use this copy as it is, so `callerKeys` plays no part in them.
  Client caller = admin;
  if (!c.callerIsAdmin) {
    caller = newUser();
    std::vector<const char*> held = c.callerKeys;
    held.push_back("manage_team");
    addMember(org, caller, "staff", keys(held));
  }
  Client member = newUser();
  // Written directly, past the grant rule, so a member can start with keys the caller does not
  // hold.
  std::string membership = addMember(org, member, "staff", keys(c.before));

  // All eight keys are sent, so a key missing from `after` is an explicit request to switch it
  // off.
  Reply r = caller.rpc("update_member_permissions",
                       {{"p_membership_id", membership}, {"p_permissions", keys(c.after)}});
  // An allowed call yields an empty code, which matches the empty `expected`.
  EXPECT_EQ(codeOf(r), c.expected) << r;
  json stored = json::parse(su.scalar("select permissions from memberships where id = $1",
                                      {membership}));
  // A refusal must leave the permissions exactly as they were, with no part of the request
  // applied.
  EXPECT_EQ(stored, std::string(c.expected).empty() ? keys(c.after) : keys(c.before));
}

// What counts is the difference between `before` and `after`. In staff_keeps_a_key_an_admin_gave
// the caller lacks view_history, but the member already has it; only transfer is new, and the
// caller holds that. In staff_switches_off_a_key_not_held view_history goes off and manage_items
// merely stays on, so nothing is granted.
INSTANTIATE_TEST_SUITE_P(
    Cases, GrantTest,
    ::testing::Values(
        GrantCase{"staff_grants_a_held_key", false, {"transfer"}, {}, {"transfer"}, ""},
        GrantCase{"staff_grants_a_key_not_held", false, {"transfer"}, {}, {"view_history"},
                  "grant_not_held"},
        GrantCase{"staff_grants_manage_team", false, {}, {}, {"manage_team"}, "grant_admin_only"},
        GrantCase{"staff_keeps_a_key_an_admin_gave", false, {"transfer"}, {"view_history"},
                  {"view_history", "transfer"}, ""},
        GrantCase{"staff_switches_off_a_key_not_held", false, {}, {"view_history", "manage_items"},
                  {"manage_items"}, ""},
        GrantCase{"staff_switches_off_manage_team", false, {}, {"manage_team"}, {}, ""},
        GrantCase{"admin_grants_everything", true, {}, {},
                  {"adjust_quantity", "manage_items", "manage_folders", "manage_images", "transfer",
                   "invite_members", "view_history", "manage_team"},
                  ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The chain the rule closes: a staff inviter's second account starts with no more than the
// inviter holds, and cannot be given "manage_team" to hand rights back.
TEST_F(TeamTest, InvitesFromStaffGiveNoMoreThanTheInviterHolds) {
  Client inviter = newUser();
  addMember(org, inviter, "staff", permissionsWith({"invite_members", "manage_team", "adjust_quantity"}));
  Client second = newUser();
  Reply created = invite(inviter, second.email());
  ASSERT_TRUE(created.ok) << created;
  ASSERT_TRUE(second.rpc("accept_invite", {{"p_token", created.value["token"]}}).ok);
  // The starting rights less view_history, which the inviter lacks.
  EXPECT_EQ(json::parse(su.scalar("select permissions from memberships where id = $1",
                                  {membershipOf(second)})),
            permissionsWith({"adjust_quantity"}));
  // The inviter does hold manage_team, so the answer is grant_admin_only and not grant_not_held.
  Reply escalate = inviter.rpc("update_member_permissions",
                               {{"p_membership_id", membershipOf(second)},
                                {"p_permissions", permissionsWith({"adjust_quantity", "manage_team"})}});
  EXPECT_EQ(codeOf(escalate), "grant_admin_only") << escalate;

  // An admin's invite starts with the usual rights.
  Client third = newUser();
  ASSERT_TRUE(third.rpc("accept_invite", {{"p_token", invite(admin, third.email()).value["token"]}}).ok);
  EXPECT_EQ(json::parse(su.scalar("select permissions from memberships where id = $1",
                                  {membershipOf(third)})),
            permissionsWith({"adjust_quantity", "view_history"}));
}

// Inviting an address again keeps its open invite: the token already mailed still works, a
// further token is issued for the same invite, and accepting either closes them all.
TEST_F(TeamTest, ASecondInviteKeepsTheFirstTokenValid) {
  Client invitee = newUser();
  Reply first = invite(admin, invitee.email());
  ASSERT_TRUE(first.ok) << first;
  EXPECT_EQ(first.value["reissued"], false);
  // Differs in spacing and role. The spaces must not make it another address, and the new role
  // must replace the one on the open invite.
  Reply second = invite(admin, "  " + invitee.email() + " ", "admin");
  ASSERT_TRUE(second.ok) << second;
  EXPECT_EQ(second.value["reissued"], true);
  EXPECT_EQ(second.value["invite_id"], first.value["invite_id"]);
  EXPECT_NE(second.value["token"], first.value["token"]);
  EXPECT_EQ(second.value["role"], "admin");
  // Two tokens, yet still a single open invite.
  EXPECT_EQ(admin.select("select id from invites where organization_id = $1 and accepted_at is null",
                         {org}).value.size(),
            1u);

  // The first token was issued for staff but now gives admin: the role belongs to the invite, not
  // to the token.
  Reply accepted = invitee.rpc("accept_invite", {{"p_token", first.value["token"]}});
  ASSERT_TRUE(accepted.ok) << accepted;
  EXPECT_EQ(accepted.value["role"], "admin");
  // Accepting closed the invite, so its other token is spent too.
  EXPECT_EQ(invitee.rpc("accept_invite", {{"p_token", second.value["token"]}}).error, "invite_used");

  // Every token of a cancelled invite stops working.
  Client other = newUser();
  Reply a = invite(admin, other.email());
  Reply b = invite(admin, other.email());
  // `b` was issued for the same open invite as `a`, so cancelling by its id has to end both
  // tokens.
  ASSERT_TRUE(admin.rpc("cancel_invite", {{"p_invite_id", b.value["invite_id"]}}).ok);
  for (const Reply* r : {&a, &b})
    EXPECT_EQ(other.rpc("accept_invite", {{"p_token", r->value["token"]}}).error, "invite_not_found");

  // An expired invite is replaced by a new one; its token stays dead.
  Client late = newUser();
  Reply old = invite(admin, late.email());
  // Expired before the second call, because only an open invite that is still valid is reissued.
  su.exec("update invites set expires_at = now() - interval '1 minute' where email = $1",
          {late.email()});
  Reply fresh = invite(admin, late.email());
  ASSERT_TRUE(fresh.ok) << fresh;
  EXPECT_EQ(fresh.value["reissued"], false);
  EXPECT_NE(fresh.value["invite_id"], old.value["invite_id"]);
  // The old token now gets invite_not_found, whereas an expired invite that was not replaced
  // answers invite_expired.
  EXPECT_EQ(late.rpc("accept_invite", {{"p_token", old.value["token"]}}).error, "invite_not_found");
  EXPECT_TRUE(late.rpc("accept_invite", {{"p_token", fresh.value["token"]}}).ok);
}
