// The realtime feed over a real WebSocket against the stack: Phoenix frames as they go over
// the wire, change delivery by filter and membership, and the refusals.
#include "auth/jwt.h"
#include "core/secrets.h"
#include "core/util.h"
#include "realtime/hub.h"
#include "stack_client.h"
#include "ws_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>

using namespace stacktest;
using nlohmann::json;

namespace {

// The order of the tables fixes the order of the ids joinOk returns: index 0 is items, 1 is
// quantity_events, 2 is folders. Tests that pick an id by position rely on it, so append new
// tables at the end.
json orgBindings(const std::string& org) {
    json b = json::array();
    for (const char* table : {"items", "quantity_events", "folders"})
        b.push_back({{"event", "*"}, {"schema", "public"}, {"table", table}, {"filter", "organization_id=eq." + org}});
    return b;
}

// The same ref serves as ref and join_ref. The reply to the join carries it back as ref, and a
// later phx_close for the channel carries it too, so channels on one socket should get different
// refs if a test must tell their frames apart.
json joinFrame(const std::string& topic, const json& bindings, const std::string& token, const std::string& ref = "1") {
    json config = {{"broadcast", {{"ack", false}, {"self", false}}},
                   {"presence", {{"key", ""}, {"enabled", false}}},
                   {"postgres_changes", bindings},
                   {"private", false}};
    json payload = {{"config", config}, {"access_token", token}};
    return {{"topic", topic}, {"event", "phx_join"}, {"ref", ref}, {"join_ref", ref}, {"payload", payload}};
}

// Joins and checks the reply; returns the subscription ids in binding order.
std::vector<std::int64_t> joinOk(WsClient& ws, const std::string& topic, const json& bindings, const std::string& token,
                                 const std::string& ref = "1") {
    ws.send(joinFrame(topic, bindings, token, ref));
    // Waiting by event name passes over frames left from an earlier join on the same socket, such
    // as the system push that follows a join with bindings.
    auto reply = ws.nextEvent("phx_reply");
    EXPECT_TRUE(reply.has_value());
    // The expectation above does not stop the function, because a function that returns a value
    // cannot use ASSERT. Without this return the missing reply would be dereferenced. Callers then
    // get an empty list, so check its size or use at() before relying on an index.
    if (!reply) return {};
    EXPECT_EQ((*reply)["topic"], topic);
    EXPECT_EQ((*reply)["ref"], ref);
    EXPECT_EQ((*reply)["payload"]["status"], "ok") << reply->dump();
    std::vector<std::int64_t> ids;
    // The ids are read in the order of the reply, which the join test below checks against the
    // order of the bindings sent.
    for (auto& b : (*reply)["payload"]["response"]["postgres_changes"]) ids.push_back(b["id"].get<std::int64_t>());
    return ids;
}

// Signs with the secret from the running stack's own data directory, so the signature passes and a
// refusal must come from the claims. The claims go in as given: a test leaves out role or exp by
// not passing it.
std::string signedToken(json claims) {
    return corvane::jwt::sign(claims, corvane::loadSecrets(env().dataDir).jwtSecret);
}

}  // namespace

// Reads with next() and not nextEvent(), so the order is under test too: first the reply to the
// join, then the system push, with no frame between them.
TEST(Realtime, JoinReplyEchoesBindingsWithIdsThenSubscribedPush) {
    User u = newUser("rtjoin");
    std::string org = createOrg(u, "Join");
    WsClient ws(socketQuery());
    ASSERT_EQ(ws.status, 101);
    json bindings = orgBindings(org);
    ws.send(joinFrame("realtime:org-sync-" + org, bindings, u.accessToken));
    auto reply = ws.next();
    ASSERT_TRUE(reply);
    // Server frames carry topic, event, payload and ref only.
    EXPECT_EQ(reply->size(), 4u) << reply->dump();
    EXPECT_EQ((*reply)["event"], "phx_reply");
    EXPECT_EQ((*reply)["ref"], "1");
    // A fatal check, since the ids below exist only in an accepted join. A refusal stops here with
    // the whole reply printed.
    ASSERT_EQ((*reply)["payload"]["status"], "ok") << reply->dump();
    json got = (*reply)["payload"]["response"]["postgres_changes"];
    // The size must hold before the loop indexes got, because indexing a non-const JSON array past
    // its end grows it with nulls instead of failing.
    ASSERT_EQ(got.size(), 3u);
    std::set<std::int64_t> ids;
    for (std::size_t i = 0; i < 3; ++i) {
        // The four fields come back unchanged and at the same position, which is how a client
        // pairs each id with the binding it asked for.
        for (const char* k : {"event", "schema", "table", "filter"}) EXPECT_EQ(got[i][k], bindings[i][k]) << k;
        ASSERT_TRUE(got[i]["id"].is_number_integer());
        ids.insert(got[i]["id"].get<std::int64_t>());
    }
    // The set drops duplicates, so two bindings sharing an id would leave fewer than three
    // entries.
    EXPECT_EQ(ids.size(), 3u) << "each binding has its own id";

    auto system = ws.next();
    ASSERT_TRUE(system);
    EXPECT_EQ((*system)["event"], "system");
    // A push answers no request, so its ref is null where the reply above carried "1".
    EXPECT_TRUE((*system)["ref"].is_null());
    EXPECT_EQ((*system)["payload"]["status"], "ok");
    EXPECT_EQ((*system)["payload"]["extension"], "postgres_changes");
    EXPECT_EQ((*system)["payload"]["message"], "Subscribed to PostgreSQL");
    // The channel field holds the topic without its "realtime:" prefix, unlike the topic field of
    // the frames.
    EXPECT_EQ((*system)["payload"]["channel"], "org-sync-" + org);

    // The same parameters give the same id on another socket.
    WsClient again(socketQuery());
    // The topic differs from the first join as well as the socket, so the ids cannot depend on
    // either. The comparison is between sets and therefore does not check the order.
    auto ids2 = joinOk(again, "realtime:x", bindings, u.accessToken);
    EXPECT_EQ(std::set<std::int64_t>(ids2.begin(), ids2.end()), ids);
}

// One socket holds two channels of the same user for two inventories, and a second socket belongs
// to a user outside both. Three writes to one folder must then appear exactly once each, on one
// channel only.
TEST(Realtime, ChangesReachMembersOfTheFilteredInventoryOnly) {
    User owner = newUser("rtowner");
    User stranger = newUser("rtstranger");
    std::string org = createOrg(owner, "Live");
    std::string otherOrg = createOrg(owner, "Elsewhere");

    WsClient ws(socketQuery());
    auto ids = joinOk(ws, "realtime:org-sync-" + org, orgBindings(org), owner.accessToken, "1");
    // Joining the second channel on the same socket lets the topic check below show that a change
    // is routed to the right channel, and not merely to the right socket.
    joinOk(ws, "realtime:org-sync-" + otherOrg, orgBindings(otherOrg), owner.accessToken, "2");
    // A non-member asking for the same inventory by filter gets nothing.
    WsClient snoop(socketQuery());
    joinOk(snoop, "realtime:org-sync-" + org, orgBindings(org), stranger.accessToken);

    Headers returning = api(owner.accessToken);
    // Asks for the written row in the answer. Without it there would be no body from which to read
    // the new folder's id.
    returning.emplace_back("Prefer", "return=representation");
    auto insert = request("POST", "/rest/v1/folders", returning, json{{"organization_id", org}, {"name", "Shelf A"}}.dump());
    ASSERT_EQ(insert.status, 201) << insert.body;
    std::string folderId = insert.json()[0]["id"];
    auto patch = request("PATCH", "/rest/v1/folders?id=eq." + folderId, api(owner.accessToken), json{{"name", "Shelf B"}}.dump());
    ASSERT_LT(patch.status, 300) << patch.body;
    auto del = request("DELETE", "/rest/v1/folders?id=eq." + folderId, api(owner.accessToken));
    ASSERT_LT(del.status, 300) << del.body;

    // Folders is the third table in orgBindings, hence index 2. at() throws if the join gave fewer
    // ids, where operator[] would read out of bounds.
    const std::int64_t folderBinding = ids.at(2);
    // The loop order is the order of the three requests above, so a change that arrives out of
    // order fails the type check.
    for (const std::string type : {"INSERT", "UPDATE", "DELETE"}) {
        auto change = ws.nextEvent("postgres_changes", 3000);
        ASSERT_TRUE(change) << "no " << type;
        EXPECT_EQ((*change)["topic"], "realtime:org-sync-" + org) << change->dump();
        EXPECT_TRUE((*change)["ref"].is_null());
        json p = (*change)["payload"];
        // Exactly one id is expected: the items and quantity_events bindings of the same channel
        // share the filter but must not be listed for a folder change.
        EXPECT_EQ(p["ids"], json::array({folderBinding}));
        json d = p["data"];
        EXPECT_EQ(d["schema"], "public");
        EXPECT_EQ(d["table"], "folders");
        EXPECT_EQ(d["type"], type);
        EXPECT_TRUE(d["errors"].is_null());
        EXPECT_TRUE(d["commit_timestamp"].is_string());
        // The search works on the dumped text, which has no spaces and lists keys alphabetically,
        // so "name" has to stand before "type" in the pattern.
        EXPECT_NE(d["columns"].dump().find(R"({"name":"id","type":"uuid"})"), std::string::npos) << d["columns"].dump();
        if (type == "INSERT") {
            EXPECT_EQ(d["record"]["name"], "Shelf A");
            // An insert has no earlier row, so the key must be absent and not just null.
            EXPECT_FALSE(d.contains("old_record"));
        } else if (type == "UPDATE") {
            EXPECT_EQ(d["record"]["name"], "Shelf B");
            // The old row is reduced to its id. The equality is on the whole object, so any
            // further column in old_record fails the test.
            EXPECT_EQ(d["old_record"], (json{{"id", folderId}}));
        } else {
            EXPECT_FALSE(d.contains("record"));
            // The binding filters on organization_id, yet a delete is delivered with nothing but
            // the id: the receiver has to recognise the row by id alone.
            EXPECT_EQ(d["old_record"], (json{{"id", folderId}}));
        }
    }
    // Nothing for the other inventory's channel, nothing for the stranger.
    EXPECT_FALSE(ws.nextEvent("postgres_changes", 800)) << "other inventory's filter";
    EXPECT_FALSE(snoop.nextEvent("postgres_changes", 200)) << "non-member";
}

// A membership's changes reach the member it belongs to, also its removal, when the member no
// longer belongs to the inventory; nobody outside the inventory hears of it.
TEST(Realtime, MembershipChangesReachTheMemberAlsoWhenRemoved) {
    User owner = newUser("rtmowner");
    User member = newUser("rtmmember");
    User outsider = newUser("rtmoutsider");
    std::string org = createOrg(owner, "Team");
    // The outsider gets an inventory before any socket joins. It is thus a member somewhere, not a
    // user without memberships, and the rows made here come too early to reach the unfiltered
    // channel below.
    createOrg(outsider, "Own");
    // Inserted before the sockets join, so the first change the member should see is the UPDATE
    // further down. The id is needed as text for both procedure calls and for the old_record
    // comparison.
    const std::string membership =
        sql("insert into public.memberships (organization_id, user_id, role) values ($1, $2, 'staff') returning id::text",
            {org, member.id})[0][0];
    // Filters on the user's own id. The owner's channel therefore must not report the member's
    // row, even though the owner belongs to the same inventory.
    auto own = [](const User& u) {
        return json::array({{{"event", "*"}, {"schema", "public"}, {"table", "memberships"}, {"filter", "user_id=eq." + u.id}}});
    };
    WsClient mine(socketQuery()), ownerWs(socketQuery()), snoop(socketQuery());
    joinOk(mine, "realtime:memberships-" + member.id, own(member), member.accessToken);
    joinOk(ownerWs, "realtime:memberships-" + owner.id, own(owner), owner.accessToken);
    // Every membership row the outsider could hear of, without a filter.
    joinOk(snoop, "realtime:memberships-all",
           json::array({{{"event", "*"}, {"schema", "public"}, {"table", "memberships"}}}), outsider.accessToken);

    auto perms = request("POST", "/rest/v1/rpc/update_member_permissions", api(owner.accessToken),
                         json{{"p_membership_id", membership}, {"p_permissions", {{"adjust_quantity", false}}}}.dump());
    ASSERT_LT(perms.status, 300) << perms.body;
    // Consuming the update before the removal is requested keeps the two changes apart, so the
    // next one read must be the DELETE.
    auto update = mine.nextEvent("postgres_changes", 3000);
    ASSERT_TRUE(update);
    EXPECT_EQ((*update)["payload"]["data"]["type"], "UPDATE");
    EXPECT_EQ((*update)["payload"]["data"]["record"]["permissions"]["adjust_quantity"], false);

    auto removed = request("POST", "/rest/v1/rpc/remove_member", api(owner.accessToken),
                           json{{"p_membership_id", membership}}.dump());
    ASSERT_LT(removed.status, 300) << removed.body;
    // By the time this change is delivered the row that made the user a member is gone. A check of
    // present membership alone would drop the very message that tells the client about it.
    auto gone = mine.nextEvent("postgres_changes", 3000);
    ASSERT_TRUE(gone) << "the removed member hears of the removal";
    EXPECT_EQ((*gone)["payload"]["data"]["type"], "DELETE");
    EXPECT_EQ((*gone)["payload"]["data"]["old_record"], (json{{"id", membership}}));
    // Both silent sockets are checked only at the end, so one wait on each covers the update and
    // the removal together.
    EXPECT_FALSE(ownerWs.nextEvent("postgres_changes", 300)) << "another member's row";
    EXPECT_FALSE(snoop.nextEvent("postgres_changes", 300)) << "an outsider";
}

// The two bindings differ in event and in column. Inserting "Skip" passes the organization_id
// filter of the first, but that one wants DELETE; it has the event of the second, but the name is
// not in the list. Inserting "Keep" matches the second binding alone.
TEST(Realtime, EventAndColumnFiltersNarrowDelivery) {
    User u = newUser("rtfilter");
    std::string org = createOrg(u, "Filters");
    WsClient ws(socketQuery());
    json bindings = json::array({
        {{"event", "DELETE"}, {"schema", "public"}, {"table", "folders"}, {"filter", "organization_id=eq." + org}},
        {{"event", "INSERT"}, {"schema", "public"}, {"table", "folders"}, {"filter", "name=in.(Keep,Also)"}},
    });
    auto ids = joinOk(ws, "realtime:f", bindings, u.accessToken);
    ASSERT_EQ(ids.size(), 2u);
    // "Skip" goes first on purpose: if it were delivered, it would be the first change read and
    // fail the name check.
    for (const char* name : {"Skip", "Keep"})
        ASSERT_EQ(request("POST", "/rest/v1/folders", api(u.accessToken), json{{"organization_id", org}, {"name", name}}.dump()).status, 201);
    auto change = ws.nextEvent("postgres_changes");
    ASSERT_TRUE(change);
    // Just the second binding's id may appear. Listing ids[0] as well would mean that the event of
    // the first binding was ignored.
    EXPECT_EQ((*change)["payload"]["ids"], json::array({ids[1]}));
    EXPECT_EQ((*change)["payload"]["data"]["record"]["name"], "Keep");
    EXPECT_FALSE(ws.nextEvent("postgres_changes", 600)) << "the other insert does not pass the filter";
}

TEST(Realtime, HeartbeatLeaveAndUnmatchedTopic) {
    User u = newUser("rtleave");
    WsClient ws(socketQuery());
    // The heartbeat goes to the topic "phoenix", which needs no join, so it is answered on a fresh
    // socket.
    ws.send({{"topic", "phoenix"}, {"event", "heartbeat"}, {"payload", json::object()}, {"ref", "9"}});
    auto hb = ws.next();
    ASSERT_TRUE(hb);
    // Comparing the whole frame also rules out extra fields. The ref "9" has to come back as the
    // string that was sent.
    EXPECT_EQ(*hb, (json{{"topic", "phoenix"}, {"event", "phx_reply"}, {"payload", {{"status", "ok"}, {"response", json::object()}}}, {"ref", "9"}}));

    // With an empty binding list no system push is expected after the reply. The next() after the
    // leave relies on that, since it takes whatever frame comes first.
    joinOk(ws, "realtime:bye", json::array(), u.accessToken, "4");
    ws.send({{"topic", "realtime:bye"}, {"event", "phx_leave"}, {"payload", json::object()}, {"ref", "11"}, {"join_ref", "4"}});
    auto reply = ws.next();
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["event"], "phx_reply");
    EXPECT_EQ((*reply)["ref"], "11");
    EXPECT_EQ((*reply)["payload"]["status"], "ok");
    auto close = ws.next();
    ASSERT_TRUE(close);
    EXPECT_EQ((*close)["event"], "phx_close");
    // The close carries the ref of the join, "4", while the reply just before it carries the ref
    // of the leave, "11". A client needs both to pair the frames.
    EXPECT_EQ((*close)["ref"], "4");

    // A token refresh serves as the probe because on a joined channel it gets no reply. The error
    // here shows that the leave really removed the topic.
    ws.send({{"topic", "realtime:bye"}, {"event", "access_token"}, {"payload", {{"access_token", u.accessToken}}}, {"ref", "12"}});
    auto unmatched = ws.next();
    ASSERT_TRUE(unmatched);
    EXPECT_EQ((*unmatched)["payload"], (json{{"status", "error"}, {"response", {{"reason", "unmatched topic"}}}}));
}

// In this version a frame is an array of join ref, ref, topic, event and payload. The positions 0
// to 4 used below follow that order.
TEST(Realtime, ArrayFramesOnVersionTwo) {
    User u = newUser("rtv2");
    WsClient ws(socketQuery(env().anonKey, "2.0.0"));
    ASSERT_EQ(ws.status, 101);
    // The heartbeat belongs to no channel, so its join ref is null, and the reply must keep the
    // null in place to hold the other positions.
    ws.sendText(json::array({nullptr, "3", "phoenix", "heartbeat", json::object()}).dump());
    auto hb = ws.next();
    ASSERT_TRUE(hb);
    EXPECT_EQ(*hb, json::array({nullptr, "3", "phoenix", "phx_reply", {{"status", "ok"}, {"response", json::object()}}}));
    ws.sendText(json::array({"5", "5", "realtime:v2", "phx_join", {{"config", {{"postgres_changes", json::array()}}}, {"access_token", u.accessToken}}}).dump());
    auto reply = ws.next();
    ASSERT_TRUE(reply && reply->is_array());
    EXPECT_EQ((*reply)[0], "5");
    EXPECT_EQ((*reply)[1], "5");
    EXPECT_EQ((*reply)[3], "phx_reply");
    EXPECT_EQ((*reply)[4]["status"], "ok");

    // A change pushed as an array frame too: join ref, null ref, topic, event, payload.
    std::string org = createOrg(u, "Arrays");
    // The channel with a binding is joined separately as "6", so the change below can be told from
    // channel "5" by its join ref.
    json binding = {{"event", "INSERT"}, {"schema", "public"}, {"table", "folders"}, {"filter", "organization_id=eq." + org}};
    ws.sendText(json::array({"6", "6", "realtime:v2c", "phx_join",
                             {{"config", {{"postgres_changes", json::array({binding})}}}, {"access_token", u.accessToken}}})
                    .dump());
    std::optional<json> f;
    // Skips pushes until the reply. The conditions run left to right: the loop ends on a missing
    // or non-array frame before index 3 is read, and the assertion after it reports that case.
    while ((f = ws.next()) && f->is_array() && (*f)[3] != "phx_reply") {}
    ASSERT_TRUE(f && f->is_array() && (*f)[4]["status"] == "ok");
    const json id = (*f)[4]["response"]["postgres_changes"][0]["id"];
    ASSERT_EQ(request("POST", "/rest/v1/folders", api(u.accessToken), json{{"organization_id", org}, {"name", "Bin"}}.dump()).status, 201);
    // The same skipping is needed here, because the system push for the new subscription can come
    // before the change.
    while ((f = ws.next()) && f->is_array() && (*f)[3] != "postgres_changes") {}
    ASSERT_TRUE(f && f->is_array() && f->size() == 5) << (f ? f->dump() : "no change");
    EXPECT_EQ((*f)[0], "6");
    EXPECT_TRUE((*f)[1].is_null());
    EXPECT_EQ((*f)[2], "realtime:v2c");
    EXPECT_EQ((*f)[4]["ids"], json::array({id}));
    EXPECT_EQ((*f)[4]["data"]["type"], "INSERT");
    EXPECT_EQ((*f)[4]["data"]["record"]["name"], "Bin");
}

// Two stages are covered: a bad or missing key fails the HTTP upgrade with 401, while a bad user
// token or binding is refused in the reply to a join on an open socket.
TEST(Realtime, RefusesBadKeysAndTokens) {
    WsClient badKey(socketQuery("not-a-key"));
    EXPECT_EQ(badKey.status, 401);
    // The query string is written by hand, as socketQuery() is what supplies the key elsewhere.
    WsClient noKey("vsn=1.0.0");
    EXPECT_EQ(noKey.status, 401);

    User u = newUser("rtbad");
    const long long now = corvane::unixNow();
    struct Case {
        std::string name, token, reason;
    };
    // Each token breaks one thing and keeps the rest valid, so the reason names that fault. The
    // "forged" one has good claims and a signature made with another secret, and must be refused
    // as invalid.
    std::vector<Case> cases = {
        {"no role", signedToken({{"sub", u.id}, {"exp", now + 600}}), "Fields `role` and `exp` are required in JWT"},
        {"no exp", signedToken({{"sub", u.id}, {"role", "authenticated"}}), "Fields `role` and `exp` are required in JWT"},
        {"expired", signedToken({{"sub", u.id}, {"role", "authenticated"}, {"exp", now - 100}}), "Token has expired"},
        {"forged", corvane::jwt::sign({{"sub", u.id}, {"role", "authenticated"}, {"exp", now + 600}}, "wrong"), "Invalid JWT Token"},
        {"odd role", signedToken({{"sub", u.id}, {"role", "postgres"}, {"exp", now + 600}}), "Invalid JWT role"},
    };
    // One socket serves all the cases, which also shows that a refused join leaves the connection
    // and the topic usable for the next attempt. Every join uses ref "1", so replies are matched
    // purely by order.
    WsClient ws(socketQuery());
    for (auto& c : cases) {
        ws.send(joinFrame("realtime:t", json::array(), c.token));
        auto reply = ws.nextEvent("phx_reply");
        ASSERT_TRUE(reply) << c.name;
        EXPECT_EQ((*reply)["payload"]["status"], "error") << c.name;
        // A substring search, so the server may add details around the expected text.
        EXPECT_NE((*reply)["payload"]["response"]["reason"].get<std::string>().find(c.reason), std::string::npos)
            << c.name << ": " << reply->dump();
    }
    // Unknown tables and malformed filters are refused at the join.
    for (json binding : {json{{"event", "*"}, {"schema", "public"}, {"table", "users"}},
                         json{{"event", "*"}, {"schema", "public"}, {"table", "items"}, {"filter", "organization_id=like.x"}},
                         json{{"event", "*"}, {"schema", "public"}, {"table", "items"}, {"filter", "nope=eq.1"}}}) {
        // The token is valid here, so the error has to come from the binding: a table that is not
        // offered, an operator the filter grammar lacks, and a column the table does not have.
        ws.send(joinFrame("realtime:t", json::array({binding}), u.accessToken));
        auto reply = ws.nextEvent("phx_reply");
        ASSERT_TRUE(reply);
        EXPECT_EQ((*reply)["payload"]["status"], "error") << binding.dump();
    }
}

// Both channels start on the same token, which runs out two seconds later, and only one is
// refreshed. Any difference between them is therefore due to the refresh.
TEST(Realtime, ExpiredTokenClosesTheChannelUnlessRefreshed) {
    User u = newUser("rtexp");
    std::string token = signedToken({{"sub", u.id}, {"role", "authenticated"}, {"exp", corvane::unixNow() + 2}});
    WsClient ws(socketQuery());
    joinOk(ws, "realtime:kept", json::array(), token, "6");
    // A refresh has no reply and replaces the channel's token.
    ws.send({{"topic", "realtime:kept"}, {"event", "access_token"}, {"payload", {{"access_token", u.accessToken}}},
             {"ref", "8"}, {"join_ref", "6"}});
    joinOk(ws, "realtime:short", json::array(), token, "7");
    // The wait is longer than the token's life. As neither channel has bindings, no "Subscribed"
    // push comes first, and the first system frame is the expiry message.
    auto system = ws.nextEvent("system", 5000);
    ASSERT_TRUE(system);
    EXPECT_EQ((*system)["payload"]["extension"], "system");
    EXPECT_EQ((*system)["payload"]["status"], "error");
    EXPECT_NE((*system)["payload"]["message"].get<std::string>().find("Token has expired"), std::string::npos);
    // Had the refresh been ignored, "realtime:kept" would run out at about the same time and could
    // show up here.
    EXPECT_EQ((*system)["topic"], "realtime:short");
    auto close = ws.next();
    ASSERT_TRUE(close);
    EXPECT_EQ((*close)["event"], "phx_close");
    EXPECT_EQ((*close)["ref"], "7");
    // The old token of the kept channel has expired by now, so a late close for it would fall
    // within this wait.
    EXPECT_FALSE(ws.next(1500)) << "the refreshed channel stays open";
}

// Changes committed together are checked as one batch: each channel still gets exactly the
// changes its own bindings match, once and in commit order, also when sockets of one user
// share a check; a member removed from the inventory gets nothing afterwards.
TEST(Realtime, BatchedChangesFollowEachBindingAndMembership) {
    User owner = newUser("rtbatchowner");
    User staff = newUser("rtbatchstaff");
    std::string org = createOrg(owner, "Batch");
    sql("INSERT INTO public.memberships (organization_id, user_id, role) VALUES ($1::uuid, $2::uuid, 'staff')",
        {org, staff.id});
    WsClient byOrg(socketQuery()), byName(socketQuery()), own(socketQuery());
    // Two sockets of the same user with different filters: whatever they share when access is
    // checked, each must still get its own selection.
    joinOk(byOrg, "realtime:all", json::array({{{"event", "*"}, {"schema", "public"}, {"table", "folders"},
                                                {"filter", "organization_id=eq." + org}}}),
           staff.accessToken);
    auto nameIds = joinOk(byName, "realtime:some", json::array({{{"event", "INSERT"}, {"schema", "public"},
                                                                 {"table", "folders"}, {"filter", "name=in.(F2,F4)"}}}),
                          staff.accessToken);
    ASSERT_EQ(nameIds.size(), 1u);
    joinOk(own, "realtime:own", orgBindings(org), owner.accessToken);

    // The count gives the names: "F" and 5 post F1 to F5 as one array. The ASSERT leaves only this
    // lambda and not the test, so a failed insert shows up again as missing names below.
    auto insertFolders = [&](const std::string& prefix, int count) {
        json rows = json::array();
        for (int i = 1; i <= count; ++i) rows.push_back({{"organization_id", org}, {"name", prefix + std::to_string(i)}});
        auto r = request("POST", "/rest/v1/folders", api(owner.accessToken), rows.dump());  // one commit
        ASSERT_EQ(r.status, 201) << r.body;
    };
    // Reads exactly the listed names in order, then demands silence, so duplicates and extras fail
    // too. With an empty list only the silence is checked.
    auto expectNames = [](WsClient& ws, const std::vector<std::string>& names, const char* who) {
        for (const auto& name : names) {
            auto change = ws.nextEvent("postgres_changes", 3000);
            ASSERT_TRUE(change) << who << ": no " << name;
            EXPECT_EQ((*change)["payload"]["data"]["record"]["name"], name) << who;
        }
        EXPECT_FALSE(ws.nextEvent("postgres_changes", 500)) << who << ": more than expected";
    };

    insertFolders("F", 5);
    expectNames(byOrg, {"F1", "F2", "F3", "F4", "F5"}, "staff, inventory filter");
    expectNames(byName, {"F2", "F4"}, "staff, name filter");
    expectNames(own, {"F1", "F2", "F3", "F4", "F5"}, "owner");

    // Only folders, items and quantity_events are watched here, so removing the membership itself
    // sends nothing that would disturb the counts.
    sql("DELETE FROM public.memberships WHERE organization_id = $1::uuid AND user_id = $2::uuid", {org, staff.id});
    // Four rows are enough to include F2 and F4 again, so the name filter would still match and
    // only the lost membership can explain the silence.
    insertFolders("F", 4);
    // The owner is checked first: once these arrive, the batch is known to have gone out, and the
    // silence on the other two sockets means something.
    expectNames(own, {"F1", "F2", "F3", "F4"}, "owner after the removal");
    expectNames(byOrg, {}, "removed member, inventory filter");
    expectNames(byName, {}, "removed member, name filter");
}

// Filter grammar and comparison, without the stack.
struct FilterCase {
    const char* filter;
    // JSON rather than text, because the type matters: the cases compare numbers, strings, a
    // boolean and null with the text of the filter.
    json value;
    bool expected;
};
class RealtimeFilter : public ::testing::TestWithParam<FilterCase> {};
// A frame nested past 64 levels (here in its ref) closes the socket with a policy-violation
// frame that says why; at 64 it is answered as usual; the server lives on either way.
TEST(Realtime, DeeplyNestedFramesCloseTheSocketWithAReason) {
    for (int depth : {64, 65, 100000}) {
        WsClient ws(socketQuery());
        ASSERT_EQ(ws.status, 101);
        // For depth 64 this gives 63 bracket pairs inside the frame object, 64 levels in all and
        // the last one accepted. Depth 65 is the first one refused.
        int inner = depth - 1;  // the frame object is the first level
        std::string ref = std::string(std::size_t(inner), '[') + std::string(std::size_t(inner), ']');
        ws.sendText(R"({"topic":"phoenix","event":"heartbeat","payload":{},"ref":)" + ref + "}");
        auto reply = ws.next(5000);
        if (depth <= 64) {
            ASSERT_TRUE(reply) << "no reply at depth " << depth;
            EXPECT_EQ((*reply)["event"], "phx_reply");
        } else {
            EXPECT_FALSE(reply);
            // An absent reply could also be a timeout, so the close itself is checked as well.
            EXPECT_TRUE(ws.closed) << "depth " << depth;
            EXPECT_EQ(ws.closeCode, 1008) << "depth " << depth;
            EXPECT_NE(ws.closeReason.find("deep"), std::string::npos) << ws.closeReason;
        }
        // Asked over plain HTTP after each depth, since a parser that ran out of stack would take
        // the whole process down and not just this socket.
        EXPECT_EQ(request("GET", "/health").status, 200) << "after depth " << depth;
    }
}

TEST_P(RealtimeFilter, Matches) {
    // The result has to be checked before it is used: text outside the grammar gives an empty
    // result, as the last test of this group shows.
    auto f = corvane::realtime::parseFilter(GetParam().filter);
    ASSERT_TRUE(f) << GetParam().filter;
    EXPECT_EQ(f->matches(GetParam().value), GetParam().expected) << GetParam().filter << " vs " << GetParam().value.dump();
}
// The pairs sit on the edges. 10 fails lt.10 but passes lte.10. 9 against lt.10 and 10 against
// gt.9 come out right only if compared as numbers, as text "10" sorts before "9". Null fails even
// neq, as in SQL. Quotes in an in-list are stripped, so "b c" matches with its space.
INSTANTIATE_TEST_SUITE_P(Ops, RealtimeFilter,
                         ::testing::Values(FilterCase{"id=eq.5", 5, true}, FilterCase{"id=eq.5", 6, false},
                                           FilterCase{"id=neq.5", 6, true}, FilterCase{"id=neq.5", nullptr, false},
                                           FilterCase{"q=lt.10", 9, true}, FilterCase{"q=lt.10", 10, false},
                                           FilterCase{"q=lte.10", 10, true}, FilterCase{"q=gt.9", 10, true},
                                           FilterCase{"q=gte.10", 9, false}, FilterCase{"n=eq.ab", "ab", true},
                                           FilterCase{"n=in.(a,\"b c\")", "b c", true}, FilterCase{"n=in.(a,b)", "c", false},
                                           FilterCase{"flag=eq.true", true, true}));
// Covers each part going missing in turn (column, operator, value), an unknown operator, an
// in-list without brackets or without entries, and column names with characters that do not belong
// in an identifier.
TEST(RealtimeFilterGrammar, RefusesUnsupportedForms) {
    for (const char* bad : {"", "=eq.1", "id", "id=eq", "id=like.x", "id=in.1,2", "id=in.()", "a b=eq.1", "x;drop=eq.1"})
        EXPECT_FALSE(corvane::realtime::parseFilter(bad)) << bad;
}
