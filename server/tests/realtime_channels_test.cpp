// Broadcast and presence over real WebSockets against the stack: who receives what, in which
// frame shape, private inventory channels kept to members and apart from public ones, limits.
#include "core/util.h"
#include "stack_client.h"
#include "ws_client.h"

#include <gtest/gtest.h>

#include <memory>

using namespace stacktest;
using nlohmann::json;

namespace {

struct Options {
    // By default presence is on and the rest is off, so a plain joinOk waits for a presence state
    // and the joined socket hears neither its own broadcasts nor acknowledgements.
    bool self = false, ack = false, isPrivate = false, presence = true;
    std::string key;
};

json joinFrame(const std::string& topic, const std::string& token, const Options& o, const std::string& ref) {
    json config = {{"broadcast", {{"ack", o.ack}, {"self", o.self}}},
                   {"presence", {{"key", o.key}, {"enabled", o.presence}}},
                   {"postgres_changes", json::array()},
                   {"private", o.isPrivate}};
    // The join's ref doubles as its join_ref, and later pushes on the channel name it again.
    // Privacy is part of the join's config, not of the topic, so one topic string can be joined
    // either way.
    return {{"topic", topic},
            {"event", "phx_join"},
            {"ref", ref},
            {"join_ref", ref},
            {"payload", {{"config", config}, {"access_token", token}}}};
}

// Joins; the reply's payload ({"status":…,"response":…}), or null when none came.
json join(WsClient& ws, const std::string& topic, const std::string& token, const Options& o = {},
          const std::string& ref = "1") {
    ws.send(joinFrame(topic, token, o, ref));
    auto reply = ws.nextEvent("phx_reply");
    return reply ? (*reply)["payload"] : json();
}

// Joins and expects success; with presence on, also the presence state that follows.
json joinOk(WsClient& ws, const std::string& topic, const std::string& token, const Options& o = {},
            const std::string& ref = "1") {
    // Calling value() on a null json throws, so a join that got no reply ends the test here rather
    // than going on.
    json reply = join(ws, topic, token, o, ref);
    EXPECT_EQ(reply.value("status", ""), "ok") << topic << " " << reply.dump();
    // Without presence no state frame follows, and waiting for one would only run into the
    // timeout. With presence the frame is taken off the socket here, so that a later plain next()
    // sees what the test itself caused.
    if (!o.presence) return json();
    auto state = ws.nextEvent("presence_state");
    EXPECT_TRUE(state) << "no presence_state for " << topic;
    return state ? (*state)["payload"] : json();
}

// The default joinRef matches the default ref of join() and joinOk(); a channel joined under
// another ref needs it passed here.
json push(const std::string& topic, const std::string& event, const json& payload, const std::string& ref,
          const std::string& joinRef = "1") {
    return {{"topic", topic}, {"event", event}, {"payload", payload}, {"ref", ref}, {"join_ref", joinRef}};
}

json broadcastMessage(const std::string& event, const json& body) {
    // The caller's body sits one level down: in the finished frame it is found at payload.payload,
    // beside the type and the event name.
    return {{"type", "broadcast"}, {"event", event}, {"payload", body}};
}

// The frame's own event is "presence"; whether it tracks or untracks is told by the event inside
// the payload.
json track(const json& meta) { return {{"type", "presence"}, {"event", "track"}, {"payload", meta}}; }

// A presence meta as the server holds it, without its refs.
json withoutRefs(json meta) {
    // The refs are made by the server and can't be predicted. The meta is taken by value, so the
    // caller's copy keeps its refs for later exact comparisons.
    meta.erase("phx_ref");
    meta.erase("phx_ref_prev");
    return meta;
}

// A fresh topic for each call keeps tests and repeated runs from meeting in one room, which the
// checks for an empty presence state depend on.
std::string room() { return "realtime:room-" + corvane::randomUuid(); }

}  // namespace

TEST(RealtimeBroadcast, ReachesTheOthersTheSenderOnlyWithSelfAndAcksWhenAsked) {
    User ann = newUser("bc-ann"), bob = newUser("bc-bob");
    const std::string topic = room();
    // Four kinds of listener share the room: one that wants acknowledgements, one that hears
    // itself, one with defaults, and one speaking version 2, whose frames are arrays instead of
    // objects.
    WsClient a(socketQuery()), b(socketQuery()), c(socketQuery()), v2(socketQuery(env().anonKey, "2.0.0"));
    Options acked;
    acked.ack = true;
    Options self;
    self.self = true;
    joinOk(a, topic, ann.accessToken, acked);
    joinOk(b, topic, bob.accessToken, self);
    joinOk(c, topic, bob.accessToken);
    // A version 2 frame is [join ref, ref, topic, event, payload], hence the status at index 4.
    // Presence is off so that the next frame after the reply is the broadcast.
    v2.sendText(json::array({"7", "7", topic, "phx_join", {{"config", {{"presence", {{"enabled", false}}}}}, {"access_token", ann.accessToken}}}).dump());
    auto v2reply = v2.next();
    ASSERT_TRUE(v2reply && v2reply->is_array() && (*v2reply)[4]["status"] == "ok") << (v2reply ? v2reply->dump() : "none");

    const json message = broadcastMessage("cursor", {{"x", 12}, {"label", "Shelf \"A\""}});
    a.send(push(topic, "broadcast", message, "5"));
    auto ack = a.next();
    ASSERT_TRUE(ack);
    // Whole frames are compared, so an additional field would fail the test too. The ref is that
    // of the push being acknowledged.
    EXPECT_EQ(*ack, (json{{"topic", topic}, {"event", "phx_reply"}, {"payload", {{"status", "ok"}, {"response", json::object()}}}, {"ref", "5"}}));
    for (WsClient* other : {&b, &c}) {
        auto got = other->nextEvent("broadcast");
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, (json{{"topic", topic}, {"event", "broadcast"}, {"payload", message}, {"ref", nullptr}}));
    }
    auto array = v2.next();
    ASSERT_TRUE(array);
    // The join ref is the receiver's own "7", not the sender's "1", and the ref is null because
    // the frame answers no request.
    EXPECT_EQ(*array, json::array({"7", nullptr, topic, "broadcast", message}));
    EXPECT_FALSE(a.next(400)) << "the sender without self hears nothing back";

    // With self the sender hears its own message; without ack there is no reply.
    b.send(push(topic, "broadcast", broadcastMessage("ping", json::object()), "6"));
    // A plain next() is enough since the first broadcast was already read from this socket; the
    // frame that comes now must be its own ping.
    auto own = b.next();
    ASSERT_TRUE(own);
    EXPECT_EQ((*own)["event"], "broadcast");
    EXPECT_FALSE(b.next(300)) << "no reply without ack";
    EXPECT_TRUE(a.nextEvent("broadcast"));
    EXPECT_TRUE(c.nextEvent("broadcast"));

    // Another topic hears nothing; a topic not joined is answered as unmatched.
    WsClient elsewhere(socketQuery());
    joinOk(elsewhere, room(), ann.accessToken);
    a.send(push(topic, "broadcast", message, "8"));
    EXPECT_FALSE(elsewhere.nextEvent("broadcast", 400));
    // This socket has a channel with join ref "1", but under another topic, so the topic decides
    // whether a push is matched.
    elsewhere.send(push(topic, "broadcast", message, "9"));
    auto unmatched = elsewhere.nextEvent("phx_reply");
    ASSERT_TRUE(unmatched);
    EXPECT_EQ((*unmatched)["payload"]["response"]["reason"], "unmatched topic");
}

namespace {
// The compact broadcast push of version 2 clients: kind 3, the lengths of join ref, ref, topic,
// event and metadata, the payload's encoding (0 bytes, 1 JSON), the texts, the payload.
std::string binaryPush(const std::string& joinRef, const std::string& ref, const std::string& topic,
                       const std::string& event, int encoding, const std::string& payload) {
    // Each length is a single byte, so no text may exceed 255 bytes. For join ref "1", ref "2",
    // event "cursor" and JSON, the header is 3, 1, 1, the topic's length, 6, 0, 1.
    std::string f{char(3), char(joinRef.size()), char(ref.size()), char(topic.size()), char(event.size()), char(0),
                  char(encoding)};
    return f + joinRef + ref + topic + event + payload;
}
}  // namespace

TEST(RealtimeBroadcast, BinaryPushesOfVersionTwoClients) {
    User ann = newUser("bin-ann");
    const std::string topic = room();
    WsClient v1(socketQuery()), sender(socketQuery(env().anonKey, "2.0.0")), v2(socketQuery(env().anonKey, "2.0.0"));
    joinOk(v1, topic, ann.accessToken);
    // Both sockets join with ref "1", the join ref that the binary pushes below carry. Presence
    // stays off so that plain next() calls meet only replies and broadcasts.
    for (WsClient* w : {&sender, &v2}) {
        w->sendText(json::array({"1", "1", topic, "phx_join",
                                 {{"config", {{"broadcast", {{"ack", true}}}, {"presence", {{"enabled", false}}}}},
                                  {"access_token", ann.accessToken}}})
                        .dump());
        auto reply = w->next();
        ASSERT_TRUE(reply && (*reply)[4]["status"] == "ok") << (reply ? reply->dump() : "none");
    }

    // JSON inside: every socket gets the same message a text frame would have carried.
    sender.sendBinary(binaryPush("1", "2", topic, "cursor", 1, R"({"x":3})"));
    auto ack = sender.next();
    ASSERT_TRUE(ack);
    EXPECT_EQ(*ack, json::array({"1", "2", topic, "phx_reply", {{"status", "ok"}, {"response", json::object()}}}));
    // The binary frame carried only {"x":3} and the event name; the server has to build the usual
    // type, event and payload wrapper around them.
    const json message = broadcastMessage("cursor", {{"x", 3}});
    auto onV1 = v1.nextEvent("broadcast");
    ASSERT_TRUE(onV1);
    EXPECT_EQ((*onV1)["payload"], message);
    auto onV2 = v2.next();
    ASSERT_TRUE(onV2);
    EXPECT_EQ(*onV2, json::array({"1", nullptr, topic, "broadcast", message}));

    // Raw bytes go on as they came, to sockets that can take them.
    const std::string bytes("\x00\x01\xff raw", 7);
    sender.sendBinary(binaryPush("1", "3", topic, "blob", 0, bytes));
    auto rawAck = sender.next();
    ASSERT_TRUE(rawAck);
    EXPECT_EQ((*rawAck)[1], "3");
    // The result is ignored: the call serves to read the socket, and the raw frame is then looked
    // for in binaryFrames.
    v2.next(500);
    ASSERT_EQ(v2.binaryFrames.size(), 1u);
    // The header has five bytes where a push has seven, as it carries no lengths for a join ref or
    // a ref. The second 4 is the length of "blob".
    std::string expected{char(4), char(topic.size()), char(4), char(0), char(0)};
    EXPECT_EQ(v2.binaryFrames[0], expected + topic + "blob" + bytes);
    EXPECT_FALSE(v1.nextEvent("broadcast", 300)) << "a version 1 socket has no frame for raw bytes";

    // A push to a topic not joined, or cut short, changes nothing and keeps the socket.
    sender.sendBinary(binaryPush("1", "4", "realtime:elsewhere", "x", 1, "{}"));
    auto unmatched = sender.next();
    ASSERT_TRUE(unmatched);
    EXPECT_EQ((*unmatched)[4]["response"]["reason"], "unmatched topic");
    // The header announces a join ref of 200 bytes but the frame ends after three. The heartbeat
    // sent next is the probe: if its reply is the next frame, the broken push got no answer and
    // the connection survived.
    sender.sendBinary(std::string{char(3), char(200), char(0)});
    sender.sendText(json::array({nullptr, "5", "phoenix", "heartbeat", json::object()}).dump());
    auto hb = sender.next();
    ASSERT_TRUE(hb);
    EXPECT_EQ((*hb)[1], "5");
}

TEST(RealtimePresence, StateOnJoinDiffsOnTrackUntrackAndADroppedSocket) {
    User ann = newUser("pr-ann"), bob = newUser("pr-bob");
    const std::string topic = room();
    Options asAnn, asBob;
    // Presence is grouped by this key: states and diffs map each key to a list of metas, and the
    // checks below look people up by it.
    asAnn.key = "ann";
    asBob.key = "bob";
    WsClient a(socketQuery());
    EXPECT_EQ(joinOk(a, topic, ann.accessToken, asAnn), json::object());

    a.send(push(topic, "presence", track({{"status", "online"}}), "3"));
    // A presence push is answered even though this join did not ask for acknowledgements, unlike a
    // broadcast.
    auto reply = a.nextEvent("phx_reply");
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["ref"], "3");
    EXPECT_EQ((*reply)["payload"]["status"], "ok");
    auto diff = a.nextEvent("presence_diff");
    ASSERT_TRUE(diff);
    EXPECT_EQ((*diff)["payload"]["leaves"], json::object());
    // Kept with its refs, because the state sent to the second joiner and the later leave must
    // repeat this very meta.
    json annMeta = (*diff)["payload"]["joins"]["ann"]["metas"][0];
    EXPECT_EQ(withoutRefs(annMeta), (json{{"status", "online"}}));
    EXPECT_TRUE(annMeta["phx_ref"].is_string());

    // Held by pointer so that the socket can be destroyed in the middle of the test, which is how
    // the dropped connection is produced.
    auto b = std::make_unique<WsClient>(socketQuery());
    json state = joinOk(*b, topic, bob.accessToken, asBob);
    EXPECT_EQ(state, (json{{"ann", {{"metas", json::array({annMeta})}}}}));
    b->send(push(topic, "presence", track({{"status", "away"}}), "4"));
    // Reading the diff from both sockets also clears it away, so the next presence_diff on b is
    // the one for the "busy" update.
    for (WsClient* w : {&a, b.get()}) {
        auto d = w->nextEvent("presence_diff");
        ASSERT_TRUE(d);
        EXPECT_EQ(withoutRefs((*d)["payload"]["joins"]["bob"]["metas"][0]), (json{{"status", "away"}}));
    }

    // Tracking again replaces: the old meta leaves as the new one joins.
    a.send(push(topic, "presence", track({{"status", "busy"}}), "5"));
    auto update = b->nextEvent("presence_diff");
    ASSERT_TRUE(update);
    EXPECT_EQ((*update)["payload"]["leaves"], (json{{"ann", {{"metas", json::array({annMeta})}}}}));
    json busy = (*update)["payload"]["joins"]["ann"]["metas"][0];
    EXPECT_EQ(withoutRefs(busy), (json{{"status", "busy"}}));
    // The new meta names the ref of the one it replaces, which lets a client tell an update from a
    // leave followed by an unrelated join.
    EXPECT_EQ(busy["phx_ref_prev"], annMeta["phx_ref"]);

    a.send(push(topic, "presence", {{"type", "presence"}, {"event", "untrack"}}, "6"));
    auto untracked = b->nextEvent("presence_diff");
    ASSERT_TRUE(untracked);
    // Leaving repeats the last meta in full, including its phx_ref_prev, while the joins are an
    // empty object and not absent.
    EXPECT_EQ((*untracked)["payload"], (json{{"joins", json::object()}, {"leaves", {{"ann", {{"metas", json::array({busy})}}}}}}));

    // The tracker hears its own changes too.
    for (const char* what : {"busy", "untrack"}) ASSERT_TRUE(a.nextEvent("presence_diff")) << what;

    // A socket that goes away leaves.
    b.reset();
    // Waits longer than the other checks, since the leave depends on the server noticing that the
    // connection is gone.
    auto dropped = a.nextEvent("presence_diff", 5000);
    ASSERT_TRUE(dropped) << "no leave for the dropped socket";
    EXPECT_EQ((*dropped)["payload"]["joins"], json::object());
    EXPECT_EQ(withoutRefs((*dropped)["payload"]["leaves"]["bob"]["metas"][0]), (json{{"status", "away"}}));
    WsClient late(socketQuery());
    // One key was untracked and the other dropped, so a newcomer must find the room empty;
    // leftovers of either would show here.
    EXPECT_EQ(joinOk(late, topic, bob.accessToken), json::object());
}

TEST(RealtimePrivate, InventoryChannelsForMembersOnlyAndApartFromPublicOnes) {
    User owner = newUser("pv-owner"), outsider = newUser("pv-outsider"), staff = newUser("pv-staff");
    const std::string org = createOrg(owner, "Private channels");
    // The membership is written straight to the database with a role other than owner, so that the
    // colleague's join below rests on the membership row alone.
    sql("INSERT INTO public.memberships (organization_id, user_id, role) VALUES ($1::uuid, $2::uuid, 'staff')", {org, staff.id});
    const std::string topic = "realtime:org-sync-" + org;
    Options priv;
    priv.isPrivate = true;
    priv.key = "owner";

    WsClient snoop(socketQuery());
    // Each pair is a topic and the token that tries it, all over one socket, so a refusal must
    // also leave the connection usable. The last topic adds one character to a valid id, which
    // catches a check that only looks at the beginning.
    for (const auto& [t, token] : std::vector<std::pair<std::string, std::string>>{
             {topic, outsider.accessToken},                                  // not a member
             {"realtime:org-" + org, outsider.accessToken},                 // the bare naming
             {"realtime:secret-room", owner.accessToken},                   // not an inventory's topic
             {"realtime:org-sync-not-a-uuid", owner.accessToken},
             {"realtime:org-sync-" + org + "x", owner.accessToken}}) {
        json reply = join(snoop, t, token, priv);
        EXPECT_EQ(reply.value("status", ""), "error") << t;
        // rfind with position 0 can match only at the start, so this asks whether the reason
        // begins with "Unauthorized".
        EXPECT_EQ(reply["response"].value("reason", "").rfind("Unauthorized", 0), 0u) << t << " " << reply.dump();
    }
    // Without a signed-in user no topic is reachable, private or not.
    json anon = join(snoop, room(), env().anonKey);
    EXPECT_EQ(anon.value("status", ""), "error") << anon.dump();

    WsClient mine(socketQuery()), colleague(socketQuery()), publicSide(socketQuery());
    joinOk(mine, topic, owner.accessToken, priv);
    mine.send(push(topic, "presence", track({{"user", "owner"}}), "2"));
    // Waiting for the diff makes sure the owner is registered before the colleague joins;
    // otherwise the state checked below could still be empty.
    ASSERT_TRUE(mine.nextEvent("presence_diff"));
    Options colleagueOptions = priv;
    colleagueOptions.key = "staff";
    json state = joinOk(colleague, topic, staff.accessToken, colleagueOptions);
    EXPECT_TRUE(state.contains("owner")) << state.dump();

    // The public channel of the same name is another room: no presence, no messages across.
    EXPECT_EQ(joinOk(publicSide, topic, outsider.accessToken), json::object());
    mine.send(push(topic, "broadcast", broadcastMessage("secret", {{"qty", 5}}), "3"));
    // Receipt by the colleague shows that the message really went out, which gives the silence on
    // the public side its meaning.
    EXPECT_TRUE(colleague.nextEvent("broadcast"));
    EXPECT_FALSE(publicSide.nextEvent("broadcast", 400)) << "private message reached the public channel";
    publicSide.send(push(topic, "broadcast", broadcastMessage("spoof", json::object()), "4"));
    publicSide.send(push(topic, "presence", track({{"user", "owner"}}), "5"));
    EXPECT_FALSE(colleague.nextEvent("broadcast", 400)) << "public message reached the private channel";
    EXPECT_FALSE(colleague.nextEvent("presence_diff", 200)) << "public presence reached the private channel";
}

TEST(RealtimeLimits, OversizedMessagesAreRefusedAndTheSocketKept) {
    User ann = newUser("lim-ann"), bob = newUser("lim-bob");
    const std::string topic = room();
    Options acked;
    acked.ack = true;
    WsClient a(socketQuery()), b(socketQuery());
    joinOk(a, topic, ann.accessToken, acked);
    joinOk(b, topic, bob.accessToken);

    const std::string megabyte(1000 * 1000, 'x');
    for (const json& payload : {broadcastMessage("big", {{"blob", megabyte}}), track({{"blob", megabyte}})}) {
        // The payload's type is also the frame's event, so one loop covers a broadcast and a
        // presence push.
        const std::string event = payload["type"];
        a.send(push(topic, event, payload, "big"));
        auto reply = a.nextEvent("phx_reply", 5000);
        ASSERT_TRUE(reply) << event;
        EXPECT_EQ((*reply)["ref"], "big");
        EXPECT_EQ((*reply)["payload"]["status"], "error") << event;
        EXPECT_NE((*reply)["payload"]["response"]["reason"].get<std::string>().find("too large"), std::string::npos)
            << reply->dump();
    }
    // Takes a frame of whatever kind, so a leaked presence diff would be caught as well as a
    // leaked broadcast.
    EXPECT_FALSE(b.next(400)) << "nothing of the refused messages went out";
    // The socket and its channel are kept.
    a.send(push(topic, "broadcast", broadcastMessage("small", {{"n", 1}}), "ok"));
    ASSERT_TRUE(a.nextEvent("phx_reply"));
    auto small = b.nextEvent("broadcast");
    ASSERT_TRUE(small);
    EXPECT_EQ((*small)["payload"]["event"], "small");
    EXPECT_FALSE(a.closed);
}

TEST(RealtimeLimits, ChannelsPerSocketAreBounded) {
    User u = newUser("lim-many");
    WsClient ws(socketQuery());
    int joined = 0, refused = 0;
    std::string reason;
    for (int i = 0; i < 1000; ++i) {
        std::string ref = std::to_string(i + 1);
        // Uses joinFrame directly because refusals are expected here and joinOk would report each
        // as a failure. Refs run from "1" to "1000", so every reply can be tied to its join.
        ws.send(joinFrame("realtime:many-" + std::to_string(i), u.accessToken, {}, ref));
        std::optional<json> reply;
        // Presence is on by default, so the state frame of an accepted join may lie before the
        // reply to the next one; such frames are skipped. The loop also ends when nothing arrives,
        // which the assertion below reports.
        while ((reply = ws.next()) && (*reply)["event"] != "phx_reply") {}
        ASSERT_TRUE(reply) << "no reply to join " << i;
        ASSERT_EQ((*reply)["ref"], ref);
        if ((*reply)["payload"]["status"] == "ok") {
            ++joined;
        } else {
            ++refused;
            reason = (*reply)["payload"]["response"]["reason"];
        }
    }
    // Nothing is left during the loop, so the accepted joins add up to the limit: 100 of 1000,
    // with the other 900 refused.
    EXPECT_EQ(joined, 100);
    EXPECT_EQ(refused, 900);
    EXPECT_NE(reason.find("Too many channels"), std::string::npos) << reason;
    // Leaving one makes room for another; the socket lives on.
    ws.send(push("realtime:many-0", "phx_leave", json::object(), "leave"));
    // The channel left was the first one joined, with ref "1", which is push()'s default join ref.
    // The close is awaited before joining again, so that the place is free by then.
    ASSERT_TRUE(ws.nextEvent("phx_close"));
    EXPECT_EQ(join(ws, "realtime:one-more", u.accessToken, {}, "x").value("status", ""), "ok");
}
