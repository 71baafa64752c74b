// Pages of the order list and of the checklist counts, the order counts by
// group, their entity tags, and how the database runs their statements.

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "repository/order_counts.hpp"
#include "repository/order_page.hpp"
#include "workorders_fixture.hpp"

namespace workorders_test {
namespace {

using testing_support::Get;
using testing_support::HttpRequest;
using testing_support::Send;

// Adds the bearer token after any caller headers, such as If-None-Match or Accept-Encoding. An
// empty token still sends "Bearer " alone, which is refused with 401 further down.
HttpResponse Read(const std::string& target, const std::string& token,
                  std::vector<std::pair<std::string, std::string>> headers = {}) {
    headers.emplace_back("Authorization", "Bearer " + token);
    return Get(target, std::move(headers));
}

// Returns the ids in the order the answer lists them. A body of JSON null, which the list sends
// when nothing matches, gives an empty vector.
std::vector<int64_t> IdsOf(const HttpResponse& r) {
    std::vector<int64_t> ids;
    auto value = boost::json::parse(r.body);
    if (value.is_null()) return ids;
    for (const auto& order : value.as_array()) ids.push_back(order.at("id").as_int64());
    return ids;
}

// The target of a Link header's rel="next", or empty.
std::string NextTarget(const HttpResponse& r) {
    // A missing Link gives an empty string, which ends the paging loop in the cursor test.
    const std::string link = r.Header("Link");
    if (link.empty()) return {};
    EXPECT_TRUE(link.ends_with(">; rel=\"next\"")) << link;
    // Drops the leading '<' and stops before the first '>': "</a?b>; rel=..." gives "/a?b".
    return link.substr(1, link.find('>') - 1);
}

// Adds Order, which creates through the API with all four texts set, so the q search has a
// distinct value to match in each field.
class WorkordersPagesTest : public WorkordersTest {
  protected:
    // An order with the given texts and status, written through the API.
    static int64_t Order(const std::string& token, const std::string& requester, const std::string& location,
                         const std::string& device, const std::string& problem, const std::string& status = "") {
        // Every order shares one time_sort, so only the id separates them in the expected lists,
        // which run newest id first.
        boost::json::object body{{"priority", "high"}, {"requester", requester}, {"location", location},
                                 {"device", device},   {"problem", problem},     {"time_sort", "2024-03-05T10:00:00Z"}};
        // Without a status the order starts pending: status=pending below matches only the order
        // made without one.
        if (!status.empty()) body["status"] = status;
        auto r = SendJson("POST", "/api/workorders", boost::json::serialize(body), token);
        EXPECT_EQ(r.status, 201) << r.body;
        return Json(r).at("data").at("id").as_int64();
    }
};

// ---- the whole list stays as it was ----

TEST_F(WorkordersPagesTest, WithoutPageParametersTheListIsTheWholeListAsBefore) {
    auto admin = Admin("boss");
    auto op = Operator("olga");
    // Priorities alternate urgent and low. The literal ids 2 and 4 below rely on these being
    // orders 1 to 5.
    for (int i = 0; i < 5; ++i) CreateOrder(admin.token, i % 2 ? "low" : "urgent");
    Assign(2, {op.id});
    // olga is an executor of orders 2 and 4 only, so her whole list is {4, 2}, newest first.
    Assign(4, {op.id, admin.id});

    for (const auto& caller : {admin, op}) {
        auto whole = Read("/api/workorders", caller.token);
        ASSERT_EQ(whole.status, 200) << whole.body;
        // The whole list carries no ETag, Link or Cache-Control; these come only when a page
        // parameter is given.
        EXPECT_FALSE(whole.HasHeader("ETag"));
        EXPECT_FALSE(whole.HasHeader("Link"));
        EXPECT_FALSE(whole.HasHeader("Cache-Control"));
        // Parameters the list does not know leave it whole.
        auto other = Read("/api/workorders?_=123&sort=id", caller.token);
        EXPECT_EQ(other.body, whole.body);
        EXPECT_FALSE(other.HasHeader("ETag"));
        // One page holding every order is the same bytes.
        auto page = Read("/api/workorders?limit=200", caller.token);
        ASSERT_EQ(page.status, 200) << page.body;
        // A page of limit 200 that holds all five orders is byte-for-byte the whole list, with no
        // Link because nothing lies behind it.
        EXPECT_EQ(page.body, whole.body);
        EXPECT_FALSE(page.HasHeader("Link"));
    }
    EXPECT_EQ(IdsOf(Read("/api/workorders", op.token)), (std::vector<int64_t>{4, 2}));

    Db().Exec("DELETE FROM orders");
    // With no orders, both forms answer the JSON literal null, not an empty array.
    EXPECT_EQ(Read("/api/workorders?limit=5", admin.token).body, "null");
    EXPECT_EQ(Read("/api/workorders", admin.token).body, "null");
}

// ---- each parameter ----

TEST_F(WorkordersPagesTest, EachParameterNarrowsThePage) {
    auto admin = Admin("boss");
    const int64_t pump = Order(admin.token, "Ann", "Hall 2", "Pump P-7", "Seal leaks");
    // The problem text holds '%' and '_', which are wildcards in SQL LIKE; the q cases below show
    // they match only as plain characters.
    const int64_t press = Order(admin.token, "Bob", "Paint shop", "Press 4", "Noisy 50%_bearing", "progress");
    const int64_t belt = Order(admin.token, "Cleo", "Hall 7", "Belt", "Torn", "completed");
    const int64_t crane = Order(admin.token, "Dan", "Yard", "Crane", "Hook bent", "on hold");

    // Expected ids run newest first. A status repeated in one list counts once, and "+" and "%20"
    // both decode to a blank. before=id keeps only lower ids, so before=1 gives nothing and the
    // largest int64 keeps all four.
    const std::vector<std::pair<std::string, std::vector<int64_t>>> cases = {
        {"status=pending", {pump}},
        {"status=pending,progress", {press, pump}},
        {"status=progress,pending,progress", {press, pump}},
        {"status=on%20hold", {crane}},
        {"status=on+hold,completed", {crane, belt}},
        {"status=completed", {belt}},
        {"status=nothing", {}},
        {"q=hall", {belt, pump}},  // location, any letter case
        {"q=ANN", {pump}},         // requester
        {"q=p-7", {pump}},         // device
        {"q=leak", {pump}},        // problem
        {"q=50%25_", {press}},     // pattern characters are plain text
        {"q=%25", {press}},
        {"q=_b", {press}},
        {"q=Hall+7", {belt}},  // "+" is a blank
        {"q=hall&status=completed", {belt}},
        {"limit=2", {crane, belt}},
        {"before=" + std::to_string(belt), {press, pump}},
        {"before=" + std::to_string(belt) + "&limit=1", {press}},
        {"before=1", {}},
        {"before=9223372036854775807", {crane, belt, press, pump}},
    };
    for (const auto& [query, want] : cases) {
        auto r = Read("/api/workorders?" + query, admin.token);
        ASSERT_EQ(r.status, 200) << query << ": " << r.body;
        EXPECT_EQ(IdsOf(r), want) << query;
    }
}

TEST_F(WorkordersPagesTest, APageWithMoreBehindItLinksToTheNext) {
    auto admin = Admin("boss");
    // Odd i gets completed, so orders 1, 3 and 5 are pending and 2 and 4 are completed.
    for (int i = 0; i < 5; ++i) Order(admin.token, "Ann", "Hall 2", "Pump", "Leak", i % 2 ? "completed" : "");

    // Pending orders in hall 2, two at a time: the page holds 5 and 3. Order 1 still matches, so
    // the Link repeats the query as sent and adds before=3, the lowest id shown.
    auto first = Read("/api/workorders?status=pending&q=hall%202&limit=2", admin.token);
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(IdsOf(first), (std::vector<int64_t>{5, 3}));
    EXPECT_EQ(first.Header("Link"), "</api/workorders?status=pending&q=hall%202&limit=2&before=3>; rel=\"next\"");
    auto second = Read(NextTarget(first), admin.token);
    EXPECT_EQ(IdsOf(second), (std::vector<int64_t>{1}));
    EXPECT_FALSE(second.HasHeader("Link")) << "the last page links nowhere";

    // The default limit is 50; exactly `limit` matching orders need no link.
    auto all = Read("/api/workorders?status=pending", admin.token);
    // Exactly three pending orders: with limit=3 there is no Link, since a link appears only when
    // a matching order lies past the page.
    EXPECT_EQ(IdsOf(all), (std::vector<int64_t>{5, 3, 1}));
    EXPECT_FALSE(Read("/api/workorders?status=pending&limit=3", admin.token).HasHeader("Link"));
    // Five orders with limit 4: the page runs 5 to 2, and order 1 behind it gives before=2.
    EXPECT_EQ(Read("/api/workorders?limit=4", admin.token).Header("Link"),
              "</api/workorders?limit=4&before=2>; rel=\"next\"");
}

// Orders created and deleted between pages neither repeat nor hide the
// orders that were there throughout.
TEST_F(WorkordersPagesTest, TheCursorNeitherSkipsNorRepeatsWhileOrdersComeAndGo) {
    auto admin = Admin("boss");
    std::set<int64_t> throughout;
    // The 40 orders present before paging starts; only these are checked for being skipped.
    for (int i = 0; i < 40; ++i) throughout.insert(Order(admin.token, "Ann", "Hall", "Pump", "Leak"));

    std::vector<int64_t> seen;
    std::set<int64_t> deleted;
    std::string target = "/api/workorders?limit=6";
    // Paging stops when NextTarget finds no Link.
    for (int page = 0; !target.empty(); ++page) {
        auto r = Read(target, admin.token);
        ASSERT_EQ(r.status, 200) << r.body;
        for (int64_t id : IdsOf(r)) seen.push_back(id);
        target = NextTarget(r);
        // Twenty pages of 6 are far more than 40 orders plus one new order per page need, so
        // reaching it means the cursor does not advance.
        ASSERT_LT(page, 20) << "the pages never end";
        // New orders arrive above the cursor; an order already shown and one
        // not yet reached go away.
        Order(admin.token, "New", "Hall", "Pump", "Leak");
        // On the first page seen.front() + page is the newest order already shown. On later pages
        // it lands on an order created during the loop, which the check below skips. seen.back() -
        // 2 is two below the cursor, not yet reached.
        for (int64_t id : {seen.front() + page, seen.back() - 2}) {
            if (!throughout.contains(id) || deleted.contains(id)) continue;
            ASSERT_EQ(SendJson("DELETE", "/api/workorders/" + std::to_string(id), "", admin.token).status, 200);
            deleted.insert(id);
        }
    }
    // A set smaller than the list means some id was seen on two pages.
    std::set<int64_t> unique(seen.begin(), seen.end());
    EXPECT_EQ(unique.size(), seen.size()) << "an order came twice";
    // Ids must fall across the pages, so seen read backwards must be ascending.
    EXPECT_TRUE(std::is_sorted(seen.rbegin(), seen.rend())) << "newest first across pages";
    // Deleted orders may or may not have been shown, depending on timing; every other original
    // order must have been.
    for (int64_t id : throughout)
        if (!deleted.contains(id)) {
            EXPECT_TRUE(unique.contains(id)) << "order " << id << " was skipped";
        }
}

// ---- validation ----

TEST_F(WorkordersPagesTest, AParameterThatBreaksItsRuleIsRefusedByName) {
    auto admin = Admin("boss");
    const std::string statusRule = "a comma-separated list of 1 to 5 statuses, each 1 to 191 bytes of UTF-8";
    const std::string qRule = "1 to 200 bytes of UTF-8 text";
    const std::string limitRule = "a whole number from 1 to 200";
    const std::string beforeRule = "an order id, a whole number from 1 up";
    // Refused values: an empty status element, a trailing comma, six statuses, 192 bytes, a lone
    // %FF byte, a repeated parameter and a bad escape. limit takes only plain digits, so "+5" and
    // "5.0" fail. 9223372036854775808 is one past the largest int64.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"status=", "status", statusRule},
        {"status", "status", statusRule},
        {"status=pending,", "status", statusRule},
        {"status=a,,b", "status", statusRule},
        {"status=a,b,c,d,e,f", "status", statusRule},
        {"status=" + std::string(192, 's'), "status", statusRule},
        {"status=%FF", "status", statusRule},
        {"status=pending&status=progress", "status", statusRule},
        {"status=%zz", "status", statusRule},
        {"q=", "q", qRule},
        {"q=" + std::string(201, 'x'), "q", qRule},
        {"q=%C3", "q", qRule},
        {"q=a&q=b", "q", qRule},
        {"limit=0", "limit", limitRule},
        {"limit=201", "limit", limitRule},
        {"limit=ten", "limit", limitRule},
        {"limit=+5", "limit", limitRule},
        {"limit=5.0", "limit", limitRule},
        {"limit=", "limit", limitRule},
        {"before=0", "before", beforeRule},
        {"before=-4", "before", beforeRule},
        {"before=9223372036854775808", "before", beforeRule},
        {"before=1e3", "before", beforeRule},
        // The first broken parameter in the order status, q, limit, before.
        {"before=x&limit=0&q=&status=", "status", statusRule},
        {"before=x&limit=0", "limit", limitRule},
    };
    // The order list and the checklist counts apply the same rules with the same messages.
    for (const auto& [query, name, rule] : cases) {
        for (const char* path : {"/api/workorders?", "/api/workorders/checklists?"}) {
            auto r = Read(path + query, admin.token);
            EXPECT_EQ(r.status, 400) << path << query;
            EXPECT_EQ(r.body, ErrorBody(400, "Invalid " + name + " parameter", rule)) << path << query;
        }
    }
    // A page parameter names the caller's scope only after the role passed.
    auto guest = WithRole("guest", "Guest");
    // The role is checked first: a guest with a broken limit gets 403, not the 400 above.
    auto r = Read("/api/workorders?limit=0", guest.token);
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.body, ErrorBody(403, "Invalid role"));
    EXPECT_EQ(Read("/api/workorders?limit=5", "").status, 401);
}

// ---- role rules ----

TEST_F(WorkordersPagesTest, AnOperatorPagesOnlyThroughTheirOwnOrders) {
    auto admin = Admin("boss");
    auto olga = Operator("olga");
    auto piet = Operator("piet");
    // mine lists olga, theirs lists piet, and shared lists piet then olga and is completed. Ids
    // rise in that order, so theirs lies between mine and shared.
    const int64_t mine = Order(admin.token, "Ann", "Hall 2", "Pump", "Leak");
    const int64_t theirs = Order(admin.token, "Ann", "Hall 2", "Pump", "Leak");
    const int64_t shared = Order(admin.token, "Ann", "Hall 2", "Pump", "Leak", "completed");
    Assign(mine, {olga.id});
    Assign(theirs, {piet.id});
    Assign(shared, {piet.id, olga.id});
    // theirs gets one checklist item, shared gets two and mine none, which the checklist counts
    // below rely on.
    Db().Exec("INSERT INTO safetychecklist (ID, SafetyChecklist) VALUES (" + std::to_string(theirs) + ", 'x'), (" +
              std::to_string(shared) + ", 'y'), (" + std::to_string(shared) + ", 'z')");

    // olga sees only shared and mine. status=pending drops the completed shared order, and
    // before=shared leaves mine, whose id is lower.
    const std::vector<std::pair<std::string, std::vector<int64_t>>> cases = {
        {"limit=10", {shared, mine}}, {"q=hall", {shared, mine}},
        {"status=pending", {mine}},   {"before=" + std::to_string(shared), {mine}},
        {"limit=1", {shared}},
    };
    for (const auto& [query, want] : cases) {
        auto r = Read("/api/workorders?" + query, olga.token);
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(IdsOf(r), want) << query;
    }
    auto first = Read("/api/workorders?limit=1", olga.token);
    // The next page after shared, from limit=1, goes on to mine and skips theirs even though its
    // id lies between them.
    EXPECT_EQ(IdsOf(Read(NextTarget(first), olga.token)), (std::vector<int64_t>{mine}));
    auto shown = boost::json::parse(first.body).as_array().at(0);
    // The list is filtered by executor, but each listed order shows all its executors, here piet
    // before olga.
    EXPECT_EQ(boost::json::serialize(shown.at("executors")),
              "[" + std::to_string(piet.id) + "," + std::to_string(olga.id) + "]")
        << "every executor of a listed order";

    auto counts = Read("/api/workorders/checklists?limit=10", olga.token);
    // The counts are scoped the same way: olga gets only shared's two items. theirs appears only
    // for the Admin, and mine, with no items, appears for no one.
    EXPECT_EQ(counts.body, R"([{"id":)" + std::to_string(shared) + R"(,"items":2}])");
    auto all = Read("/api/workorders/checklists?limit=10", admin.token);
    EXPECT_EQ(all.body, R"([{"id":)" + std::to_string(theirs) + R"(,"items":1},{"id":)" + std::to_string(shared) +
                            R"(,"items":2}])");
}

TEST_F(WorkordersPagesTest, ChecklistCountsComeAPageOfOrdersAtATime) {
    auto admin = Admin("boss");
    for (int i = 1; i <= 5; ++i) CreateOrder(admin.token);
    // Order 1 gets one item, order 2 two, orders 4 and 5 one each, and order 3 none.
    for (int id : {1, 2, 2, 4, 5})
        Db().Exec("INSERT INTO safetychecklist (ID, SafetyChecklist) VALUES (" + std::to_string(id) + ", 'x')");
    auto whole = Read("/api/workorders/checklists", admin.token);
    // The whole answer runs by ascending id, unlike the order list, and leaves out orders with no
    // items.
    EXPECT_EQ(whole.body, R"([{"id":1,"items":1},{"id":2,"items":2},{"id":4,"items":1},{"id":5,"items":1}])");
    EXPECT_FALSE(whole.HasHeader("ETag"));

    auto first = Read("/api/workorders/checklists?limit=2", admin.token);
    // A page is a page of orders, not of count rows: limit=2 covers orders 5 and 4, listed
    // ascending.
    EXPECT_EQ(first.body, R"([{"id":4,"items":1},{"id":5,"items":1}])");
    EXPECT_EQ(first.Header("Link"), "</api/workorders/checklists?limit=2&before=4>; rel=\"next\"");
    // before=4 covers orders 3 and 2, and order 1 still lies behind them, so this page links on
    // too.
    auto second = Read(NextTarget(first), admin.token);
    EXPECT_EQ(second.body, R"([{"id":2,"items":2}])") << "order 3 has no items";
    auto third = Read(NextTarget(second), admin.token);
    EXPECT_EQ(third.body, R"([{"id":1,"items":1}])");
    EXPECT_FALSE(third.HasHeader("Link"));
    // No order here matches status=completed, so the answer is null, as with the empty list.
    EXPECT_EQ(Read("/api/workorders/checklists?status=completed", admin.token).body, "null");
}

// ---- counts ----

TEST_F(WorkordersPagesTest, CountsGroupTheCallersOrders) {
    auto admin = Admin("boss");
    auto olga = Operator("olga");
    // a is pending with olga and the Admin as executors, b is completed with olga, and the third
    // is completed in Yard with no executor.
    const int64_t a = Order(admin.token, "Ann", "Hall 2", "Pump", "Leak");
    const int64_t b = Order(admin.token, "Ann", "Hall 2", "Press", "Leak", "completed");
    Order(admin.token, "Ann", "Yard", "Pump", "Leak", "completed");
    Assign(a, {olga.id, admin.id});
    Assign(b, {olga.id});
    // Sets a completion month on both completed orders, so completedMonth groups them under
    // 2024-04 and the pending order under null.
    Db().Exec("UPDATE orders SET CompletedAt = '2024-04-02 10:00' WHERE Status = 'completed'");

    const std::string o = std::to_string(olga.id);
    const std::string m = std::to_string(admin.id);
    // The executor expectations list the Admin's group before olga's, which holds only if the
    // Admin's id is lower.
    ASSERT_LT(admin.id, olga.id) << "groups come by ascending member id";
    // by=executor counts an order once per executor: a counts for olga and the Admin, b for olga,
    // and the third for null, so olga's count is 2. olga's token limits every count to a and b.
    // All orders share one time_sort, so by=month gives a single group.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"by=status", admin.token, R"([{"count":2,"status":"completed"},{"count":1,"status":"pending"}])"},
        {"by=status,priority", admin.token,
         R"([{"count":2,"priority":"high","status":"completed"},{"count":1,"priority":"high","status":"pending"}])"},
        {"by=location&status=completed", admin.token,
         R"([{"count":1,"location":"Hall 2"},{"count":1,"location":"Yard"}])"},
        {"by=device", olga.token, R"([{"count":1,"device":"Press"},{"count":1,"device":"Pump"}])"},
        {"by=executor", admin.token,
         R"([{"count":1,"executor":null},{"count":1,"executor":)" + m + R"(},{"count":2,"executor":)" + o + "}]"},
        {"by=executor,status", olga.token,
         R"([{"count":1,"executor":)" + m + R"(,"status":"pending"},{"count":1,"executor":)" + o +
             R"(,"status":"completed"},{"count":1,"executor":)" + o + R"(,"status":"pending"}])"},
        {"by=month", admin.token, R"([{"count":3,"month":"2024-03"}])"},
        {"by=completedMonth,status", admin.token,
         R"([{"completedMonth":null,"count":1,"status":"pending"},{"completedMonth":"2024-04","count":2,"status":"completed"}])"},
        {"by=status&status=nothing", admin.token, "null"},
    };
    for (const auto& [query, token, want] : cases) {
        auto r = Read("/api/workorders/counts?" + query, token);
        ASSERT_EQ(r.status, 200) << query << ": " << r.body;
        EXPECT_EQ(r.body, want) << query;
    }

    const std::string byRule =
        "1 to 3 of status, priority, executor, location, device, month, completedMonth, comma-separated, each once";
    // Refused: no by at all, an empty by, an unknown name, a repeated name, four names, or by
    // given twice. Counts take only by and status, so limit gets its own message.
    const std::vector<std::tuple<std::string, std::string, std::string>> refused = {
        {"", "Invalid by parameter", byRule},
        {"by=", "Invalid by parameter", byRule},
        {"by=colour", "Invalid by parameter", byRule},
        {"by=status,status", "Invalid by parameter", byRule},
        {"by=status,priority,device,location", "Invalid by parameter", byRule},
        {"by=status&by=device", "Invalid by parameter", byRule},
        {"by=status&limit=5", "Invalid limit parameter", "counts take only by and status"},
        {"by=status&status=", "Invalid status parameter",
         "a comma-separated list of 1 to 5 statuses, each 1 to 191 bytes of UTF-8"},
    };
    for (const auto& [query, message, details] : refused) {
        auto r = Read("/api/workorders/counts?" + query, admin.token);
        EXPECT_EQ(r.body, ErrorBody(400, message, details)) << query;
    }
    // A guest is refused even when the by parameter is valid.
    EXPECT_EQ(Read("/api/workorders/counts?by=status", WithRole("guest", "Guest").token).status, 403);
}

// ---- entity tags ----

TEST_F(WorkordersPagesTest, ARepeatedReadOfAnUnchangedAnswerIs304) {
    auto admin = Admin("boss");
    auto olga = Operator("olga");
    const int64_t id = CreateOrder(admin.token);
    Assign(id, {olga.id});
    // An order only the Admin lists, with a checklist item, so that every
    // answer below differs between the two.
    const int64_t other = CreateOrder(admin.token);
    Db().Exec("INSERT INTO safetychecklist (ID, SafetyChecklist) VALUES (" + std::to_string(other) + ", 'x')");

    // Each of the three answers carries an ETag when a page parameter or the counts route is used.
    for (const std::string target : {"/api/workorders?status=pending,progress", "/api/workorders/checklists?limit=9",
                                     "/api/workorders/counts?by=status"}) {
        auto first = Read(target, olga.token);
        ASSERT_EQ(first.status, 200) << first.body;
        const std::string tag = first.Header("ETag");
        ASSERT_FALSE(tag.empty()) << target;
        // Tagged answers are private and no-cache: a cache must revalidate, which the
        // If-None-Match requests below do.
        EXPECT_EQ(first.Header("Cache-Control"), "private, no-cache");

        auto again = Read(target, olga.token, {{"If-None-Match", tag}});
        EXPECT_EQ(again.status, 304) << target;
        EXPECT_EQ(again.body, "");
        EXPECT_EQ(again.Header("ETag"), tag);
        // A W/ prefix still matches, since the comparison is weak; a list that holds the tag
        // matches, and a list without it does not.
        EXPECT_EQ(Read(target, olga.token, {{"If-None-Match", "W/" + tag}}).status, 304) << "weak comparison";
        EXPECT_EQ(Read(target, olga.token, {{"If-None-Match", "\"other\", " + tag}}).status, 304);
        EXPECT_EQ(Read(target, olga.token, {{"If-None-Match", "\"other\""}}).status, 200);
        // Another member's answer differs, and so does its tag.
        EXPECT_NE(Read(target, admin.token).Header("ETag"), tag);
    }

    // A change the answer shows changes the tag.
    auto before = Read("/api/workorders?status=pending,progress", olga.token);
    // After the take the order still matches pending,progress but its content differs, so the old
    // tag no longer matches and the full answer comes back.
    ASSERT_EQ(Take(id, TakeBody({olga.id}, {"Lock out"}), olga.token).status, 200);
    auto after =
        Read("/api/workorders?status=pending,progress", olga.token, {{"If-None-Match", before.Header("ETag")}});
    EXPECT_EQ(after.status, 200);
    EXPECT_NE(after.Header("ETag"), before.Header("ETag"));
    EXPECT_EQ(IdsOf(after), (std::vector<int64_t>{id}));
}

TEST_F(WorkordersPagesTest, TheGzipFormHasATagOfItsOwn) {
    auto admin = Admin("boss");
    for (int i = 0; i < 20; ++i) CreateOrder(admin.token);
    const std::vector<std::pair<std::string, std::string>> gzip = {{"Accept-Encoding", "gzip"}};
    auto plain = Read("/api/workorders?limit=20", admin.token);
    auto packed = Read("/api/workorders?limit=20", admin.token, gzip);
    ASSERT_EQ(packed.Header("Content-Encoding"), "gzip");
    const std::string tag = plain.Header("ETag");
    // The gzip tag is the plain tag with -gzip inserted before the closing quote: "abc" would
    // become "abc-gzip".
    EXPECT_EQ(packed.Header("ETag"), tag.substr(0, tag.size() - 1) + "-gzip\"");

    auto again = Read("/api/workorders?limit=20", admin.token,
                      {{"Accept-Encoding", "gzip"}, {"If-None-Match", packed.Header("ETag")}});
    EXPECT_EQ(again.status, 304);
    EXPECT_EQ(again.Header("ETag"), packed.Header("ETag"));
    // The plain tag still matches a request that does not ask for gzip.
    EXPECT_EQ(Read("/api/workorders?limit=20", admin.token, {{"If-None-Match", tag}}).status, 304);
}

// ---- how the database runs the statements ----

// The statement with each "?" replaced by the next value as an SQL literal.
std::string WithValues(std::string sql, const std::vector<std::string>& literals) {
    // Replaces placeholders from left to right, moving past each inserted literal so that a '?'
    // inside a literal is never replaced. "a = ? AND b = ?" with {"1", "'x'"} gives "a = 1 AND b =
    // 'x'". The final check fails if placeholders remain.
    size_t at = 0;
    for (const auto& literal : literals) {
        at = sql.find('?', at);
        sql.replace(at, 1, literal);
        at += literal.size();
    }
    EXPECT_EQ(sql.find('?', at), std::string::npos) << sql;
    return sql;
}

// Turns the selection's bound values into SQL literals: numbers as digits, strings wrapped in
// single quotes, which is enough for the plain statuses used here.
std::vector<std::string> Literals(const repository::OrderSelection& selection) {
    std::vector<std::string> out;
    for (const auto& value : repository::OrderSelectionArgs(selection)) {
        if (auto* number = std::get_if<int64_t>(&value))
            out.push_back(std::to_string(*number));
        else
            out.push_back("'" + std::get<std::string>(value) + "'");
    }
    return out;
}

// Shares one large history across its tests: SetUpTestSuite fills it once, and SetUp is overridden
// empty so WorkordersTest::SetUp does not run before each test.
class WorkordersExplainTest : public WorkordersPagesTest {
  protected:
    // A history of 20,000 orders, 1 in 100 open, three executors taking
    // turns, and a checklist item on every completed order.
    static void SetUpTestSuite() {
        WorkordersPagesTest::SetUpTestSuite();
        Db().Reset();
        // seq_1_to_20000 is a MariaDB sequence table of 1 to 20000. Orders divisible by 100 are
        // open (100 in progress, 100 pending) and the other 19,800 are completed, spread over 40
        // locations and 300 devices.
        Db().Exec(
            "INSERT INTO orders (ID, Priority, TimeDisplay, TimeSort, Requester, Location, Device, Problem, Status) "
            "SELECT seq, 'high', '2024-01-01 10:00', '2024-01-01T10:00:00Z', 'Ann', CONCAT('Hall ', seq % 40), "
            "CONCAT('Pump ', seq % 300), 'Leaks oil', IF(seq % 100 = 0, IF(seq % 200 = 0, 'progress', 'pending'), "
            "'completed') FROM seq_1_to_20000");
        // One executor per order, cycling through members 1, 2 and 3.
        Db().Exec("INSERT INTO executors (ID, Executors) SELECT seq, seq % 3 + 1 FROM seq_1_to_20000");
        // Every order not divisible by 100, that is every completed order, gets one checklist
        // item.
        Db().Exec(
            "INSERT INTO safetychecklist (ID, SafetyChecklist) SELECT seq, 'Lock out' FROM seq_1_to_20000 "
            "WHERE seq % 100 <> 0");
        // Refreshes the optimizer's statistics so its plans reflect the 20,000 new rows.
        Db().Exec("ANALYZE TABLE orders, executors, safetychecklist");
    }
    void SetUp() override {}  // the history stays for every check

    // EXPLAIN's rows for table orders (alias o): its access type and key.
    static std::vector<std::pair<std::string, std::string>> OrderAccess(const std::string& sql) {
        std::vector<std::pair<std::string, std::string>> access;
        for (const auto& row : Db().Query("EXPLAIN " + sql)) {
            // id, select_type, table, type, possible_keys, key, ...
            if (row.at(2) == "o" || row.at(2) == "orders") access.emplace_back(row.at(3), row.at(5));
        }
        EXPECT_FALSE(access.empty()) << sql;
        return access;
    }
    // Access type ALL is a full table scan and index is a full index scan; either one fails the
    // check.
    static void ExpectNoFullScan(const std::string& what, const std::string& sql) {
        for (const auto& [type, key] : OrderAccess(sql)) {
            EXPECT_NE(type, "ALL") << what << " scans orders: " << sql;
            EXPECT_NE(type, "index") << what << " reads a whole index of orders: " << sql;
        }
    }
};

TEST_F(WorkordersExplainTest, PagesAndCountsReadOrdersThroughIndexes) {
    using repository::OrderSelection;
    const OrderSelection open{.statuses = {"pending", "progress"}, .limit = 50};
    const OrderSelection completed{.statuses = {"completed"}, .before = 15000, .limit = 50};
    // Only the id cursor and the limit, with no status or executor filter.
    const OrderSelection older{.before = 15000, .limit = 50};
    const OrderSelection technician{.statuses = {"pending", "progress"}, .executor = 2, .limit = 50};

    // Appends limit + 1, 51 for a limit of 50, as the value of the last placeholder.
    auto limited = [](const OrderSelection& s) {
        auto literals = Literals(s);
        literals.push_back(std::to_string(s.limit + 1));
        return literals;
    };
    // Appends the id range 14000 to 14999 for the statements that read executors or checklists for
    // a range of orders.
    auto between = [](const OrderSelection& s) {
        auto literals = Literals(s);
        literals.push_back("14000");
        literals.push_back("14999");
        return literals;
    };
    const repository::CountQuery statusCounts{.by = {repository::CountDimension::Status}};

    // The data-model tables keep no index on Status, and none that leads
    // with the executor: there only the id cursor avoids a scan, and an
    // installation gets the others from workorder-admin migrate.
    ExpectNoFullScan("an older page", WithValues(repository::OrderPageSql(older).orders, limited(older)));
    ExpectNoFullScan("an older page's executors",
                     WithValues(repository::OrderPageSql(older).executors, between(older)));
    // Stops here on the data-model schema.
    if (TestDatabase::OtherSchema()) return;

    for (const auto& [what, s] : {std::pair{"the open list", open}, std::pair{"a page of completed orders", completed},
                                  std::pair{"a technician's open list", technician}}) {
        const auto sql = repository::OrderPageSql(s);
        ExpectNoFullScan(what, WithValues(sql.orders, limited(s)));
        ExpectNoFullScan(what, WithValues(sql.ids, limited(s)));
        ExpectNoFullScan(what, WithValues(sql.executors, between(s)));
        ExpectNoFullScan(what, WithValues(sql.checklists, between(s)));
    }
    // Counting by status reads the index on Status alone (never the rows).
    for (const auto& [type, key] : OrderAccess(repository::OrderCountSql(statusCounts))) {
        EXPECT_NE(type, "ALL");
        // The plan must use the orders_status index for orders in every row EXPLAIN returns.
        EXPECT_EQ(key, "orders_status");
    }
    const repository::CountQuery openCounts{.by = {repository::CountDimension::Status},
                                            .statuses = {"pending", "progress"}};
    // The two literals fill the two status placeholders of the filtered count.
    ExpectNoFullScan("the open counts", WithValues(repository::OrderCountSql(openCounts), {"'pending'", "'progress'"}));
}

}  // namespace
}  // namespace workorders_test
