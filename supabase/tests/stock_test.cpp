// Stock adjustments, their idempotency and concurrency, and the inventory history.
#include "db_support.h"

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

using namespace corvane::dbtest;

class StockTest : public DbTest {};

// Takes one item from 0 to 7, repeats the request, then goes back to 0. The event returned must
// agree with the stored quantity at each stage.
TEST_F(StockTest, AdjustmentWritesAndReturnsTheEventAndRepeatsNothing) {
  Client admin = newUser("Ann");
  std::string org = newOrg(admin);
  std::string item = newItem(org, "Bolt");
  std::string request = newRequestId();

  Reply first = admin.rpc("adjust_item_quantity", {{"p_item_id", item}, {"p_delta", 7},
                                                   {"p_client_request_id", request},
                                                   {"p_note", "opening_balance"}});
  ASSERT_TRUE(first.ok) << first;
  EXPECT_EQ(first.value["organization_id"], org);
  EXPECT_EQ(first.value["item_id"], item);
  EXPECT_EQ(first.value["user_id"], admin.id());
  EXPECT_EQ(first.value["delta"], 7);
  EXPECT_EQ(first.value["quantity_before"], 0);
  EXPECT_EQ(first.value["quantity_after"], 7);
  EXPECT_EQ(first.value["note"], "opening_balance");
  EXPECT_EQ(first.value["client_request_id"], request);
  EXPECT_TRUE(first.value["created_at"].is_string());

  // The same request again (a retry after a lost reply) changes nothing.
  Reply again = admin.rpc("adjust_item_quantity", {{"p_item_id", item}, {"p_delta", 7},
                                                   {"p_client_request_id", request},
                                                   {"p_note", "opening_balance"}});
  ASSERT_TRUE(again.ok) << again;
  EXPECT_EQ(again.value["id"], first.value["id"]);
  EXPECT_EQ(quantityOf(item), 7);
  EXPECT_EQ(count("select 1 from quantity_events where item_id = $1", {item}), 1);

  // A fresh request id is needed, or this would count as a repeat of the first. Removing all 7 is
  // allowed: the limit is below zero, not at zero. The null note travels as SQL NULL.
  Reply down = admin.rpc("adjust_item_quantity", {{"p_item_id", item}, {"p_delta", -7},
                                                  {"p_client_request_id", newRequestId()},
                                                  {"p_note", nullptr}});
  ASSERT_TRUE(down.ok) << down;
  EXPECT_EQ(down.value["quantity_after"], 0);
  EXPECT_EQ(quantityOf(item), 0);

  // Another user cannot replay someone else's request id.
  Client other = newUser();
  // Default staff permissions include adjust_quantity, so the refusal below is about the request
  // id and not about rights.
  addMember(org, other, "staff");
  Reply stolen = other.rpc("adjust_item_quantity", {{"p_item_id", item}, {"p_delta", 7},
                                                    {"p_client_request_id", request}});
  EXPECT_EQ(stolen.error, "duplicate_request") << stolen;
}

// `name` both picks the branch in the test body and names the test; `expected` is the start of the
// error message.
struct AdjustRefusal {
  const char* name;
  const char* expected;
};

class AdjustRefusalTest : public DbTest, public ::testing::WithParamInterface<AdjustRefusal> {};

TEST_P(AdjustRefusalTest, IsRefusedAndLeavesStockAndHistoryAlone) {
  const std::string c = GetParam().name;
  Client admin = newUser();
  std::string org = newOrg(admin);
  std::string item = newItem(org, "Washer", 5);
  // The starting point is a call that would succeed: an admin taking 1 from 5. Each branch spoils
  // one thing, so the refusal can be traced to it. A name that matches no branch would leave the
  // call valid and fail the test.
  Client caller = admin;
  int delta = -1;

  if (c == "below_zero") {
    // One more than the 5 in stock.
    delta = -6;
  } else if (c == "zero_delta") {
    delta = 0;
  } else if (c == "has_variations") {
    // The parent keeps its 5, so stock would cover the removal and only the variation can be the
    // reason for refusing.
    legacyVariation(item, "Washer small");
  } else if (c == "staff_without_permission") {
    caller = newUser();
    // Other keys do not stand in for adjust_quantity, which is the one that counts here.
    addMember(org, caller, "staff", permissionsWith({"manage_items", "view_history"}));
  } else if (c == "other_inventory") {
    // An admin elsewhere, but no member here. The answer is not_found rather than forbidden, so it
    // does not tell an outsider that the item exists.
    caller = newUser();
    newOrg(caller, "Elsewhere");
  } else if (c == "deleted_item") {
    // Only marks the row, so the quantity can still be read at the end.
    su.exec("update items set deleted_at = now() where id = $1", {item});
  } else if (c == "anonymous") {
    caller = anonymous();
  }

  Reply r = caller.rpc("adjust_item_quantity", {{"p_item_id", item}, {"p_delta", delta},
                                                {"p_client_request_id", newRequestId()}});
  EXPECT_FALSE(r.ok);
  // Searching from position 0 only makes this a prefix test. It is needed for the anonymous case,
  // where PostgreSQL's own message goes on to name the object after "permission denied".
  EXPECT_EQ(r.error.rfind(GetParam().expected, 0), 0u) << r;
  EXPECT_EQ(quantityOf(item), 5);
  EXPECT_EQ(count("select 1 from quantity_events where item_id = $1", {item}), 0);
}

// The closing lambda turns each case name into a test name, so names may hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Refusals, AdjustRefusalTest,
    ::testing::Values(AdjustRefusal{"below_zero", "insufficient_stock"},
                      AdjustRefusal{"zero_delta", "invalid_quantity"},
                      AdjustRefusal{"has_variations", "has_variations"},
                      AdjustRefusal{"staff_without_permission", "forbidden"},
                      AdjustRefusal{"other_inventory", "not_found"},
                      AdjustRefusal{"deleted_item", "not_found"},
                      AdjustRefusal{"anonymous", "permission denied"}),
    [](const auto& info) { return std::string(info.param.name); });

// Many connections adjust one item at once. Every request id is sent by two
// threads at the same time, and some removals cannot be covered when they
// arrive. The end state must be exactly what the recorded events say, with one
// event per request and never a negative quantity.
TEST_F(StockTest, ConcurrentAdjustmentsAreSerialisedAndIdempotent) {
  Client admin = newUser();
  std::string org = newOrg(admin);
  std::string item = newItem(org, "Cable");
  const std::string userId = admin.id();
  const std::string email = admin.email();

  constexpr int kThreads = 16;
  constexpr int kRequestsPerPair = 25;
  std::vector<std::string> requestIds;
  // 16 threads form 8 pairs with 25 requests each, so 200 ids.
  for (int i = 0; i < kThreads / 2 * kRequestsPerPair; ++i) requestIds.push_back(newRequestId());
  // Deltas run 2, 2, -5, a net loss of 1 per round. Over all pairs that is 136 additions (272)
  // against 64 removals (320), so at least 10 removals can never be covered.
  auto deltaOf = [](int k) { return k % 3 == 2 ? -5 : 2; };

  std::mutex mu;
  std::map<std::string, std::vector<std::string>> eventIdsByRequest;  // successful replies
  std::atomic<int> refusedBelowZero{0};
  std::vector<std::string> unexpected;

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // A libpq connection must not be used by two threads at once, so each thread opens its own
      // instead of sharing `su`.
      Connection conn;
      Client me(conn, userId, email);
      // Threads 6 and 7 are both pair 3 and send ids 75 to 99 in the same order, so the copies of
      // a request tend to meet.
      int pair = t / 2;
      for (int k = 0; k < kRequestsPerPair; ++k) {
        const std::string& id = requestIds[pair * kRequestsPerPair + k];
        Reply r = me.rpc("adjust_item_quantity",
                         {{"p_item_id", item}, {"p_delta", deltaOf(k)}, {"p_client_request_id", id}});
        // Locked only after the reply has arrived. Taking the lock before the call would run the
        // requests one by one and leave no concurrency to test.
        std::lock_guard lock(mu);
        if (r.ok) {
          // One copy may be refused and the other succeed later, so a request can have one or two
          // entries here.
          eventIdsByRequest[id].push_back(r.value["id"].get<std::string>());
        } else if (r.error == "insufficient_stock") {
          ++refusedBelowZero;
        } else {
          unexpected.push_back(r.error);
        }
      }
    });
  }
  // The shared containers are read without the lock from here on, which needs every thread to have
  // finished.
  for (auto& th : threads) th.join();

  // The message is evaluated only when the check fails, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(unexpected.empty()) << unexpected.front();
  // Both copies of a request that succeeded report the same single event.
  for (const auto& [request, events] : eventIdsByRequest) {
    for (const auto& e : events) EXPECT_EQ(e, events.front()) << request;
  }
  int events = count("select 1 from quantity_events where item_id = $1", {item});
  // Each request that succeeded at least once must have left one event, and refused ones none.
  EXPECT_EQ(events, static_cast<int>(eventIdsByRequest.size()));
  // Guards against a run that passes because nearly everything was refused. The bound is 100, and
  // the 136 additions alone exceed it.
  EXPECT_GT(events, kThreads / 2 * kRequestsPerPair / 2);

  // The item started at 0, so the deltas must add up to its quantity.
  int sum = std::stoi(su.scalar(
      "select coalesce(sum(delta), 0) from quantity_events where item_id = $1", {item}));
  EXPECT_EQ(quantityOf(item), sum);

  // Replaying the history in order must give an unbroken chain that never dips below zero.
  json chain = json::parse(su.scalar(
      "select json_agg(json_build_array(quantity_before, quantity_after) order by created_at, id) "
      "from quantity_events where item_id = $1",
      {item}));
  int running = 0;
  for (const auto& step : chain) {
    // Each event must start where the previous one ended: after [0, 2] comes [2, 4]. A lost update
    // would show as two events with the same starting quantity.
    EXPECT_EQ(step[0].get<int>(), running);
    running = step[1].get<int>();
    EXPECT_GE(running, 0);
  }
  EXPECT_EQ(running, quantityOf(item));
}

TEST_F(StockTest, OrgHistoryPagesNewestFirstWithNamesAndNeedsPermission) {
  Client admin = newUser("Ann Admin");
  std::string org = newOrg(admin);
  std::string bolt = newItem(org, "Bolt", 0, "B-1");
  std::string nut = newItem(org, "Nut", 0, "N-1");
  // Three separate calls, each its own transaction, so newest first means -1, 4, 3.
  for (const auto& [item, delta] : std::vector<std::pair<std::string, int>>{
           {bolt, 3}, {nut, 4}, {bolt, -1}}) {
    ASSERT_TRUE(admin.rpc("adjust_item_quantity", {{"p_item_id", item}, {"p_delta", delta},
                                                   {"p_client_request_id", newRequestId()}})
                    .ok);
  }

  Reply page = admin.rpc("list_org_quantity_history",
                         {{"p_org_id", org}, {"p_offset", 0}, {"p_limit", 2}});
  ASSERT_TRUE(page.ok) << page;
  ASSERT_EQ(page.value.size(), 2u);
  EXPECT_EQ(page.value[0]["delta"], -1);
  EXPECT_EQ(page.value[0]["item_name"], "Bolt");
  EXPECT_EQ(page.value[0]["item_sku"], "B-1");
  EXPECT_EQ(page.value[0]["user_display_name"], "Ann Admin");
  EXPECT_EQ(page.value[1]["item_name"], "Nut");
  // Skipping the two newest leaves the first event, +3. The next call starts just past the end and
  // must give an empty array, not null or an error.
  Reply rest = admin.rpc("list_org_quantity_history",
                         {{"p_org_id", org}, {"p_offset", 2}, {"p_limit", 50}});
  ASSERT_EQ(rest.value.size(), 1u);
  EXPECT_EQ(rest.value[0]["delta"], 3);
  EXPECT_EQ(admin.rpc("list_org_quantity_history", {{"p_org_id", org}, {"p_offset", 3}}).value,
            json::array());

  Client viewer = newUser();
  addMember(org, viewer, "staff");  // the default staff permissions include view_history
  EXPECT_TRUE(viewer.rpc("list_org_quantity_history", {{"p_org_id", org}}).ok);
  Client blind = newUser();
  // May change stock yet may not read its history: the two rights are separate.
  addMember(org, blind, "staff", permissionsWith({"adjust_quantity"}));
  EXPECT_EQ(blind.rpc("list_org_quantity_history", {{"p_org_id", org}}).error, "forbidden");
}
