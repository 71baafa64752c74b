// Creating, listing and deleting work orders, the checklist and kaizen
// routes, and the route table itself, over HTTP against the real server.

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "workorders_fixture.hpp"

namespace workorders_test {
namespace {

using testing_support::Get;
using testing_support::HttpRequest;
using testing_support::Send;

// Adds nothing to WorkordersTest; it only gives these tests a suite name of their own.
class WorkordersApiTest : public WorkordersTest {};

// ---- creating ----

TEST_F(WorkordersApiTest, CreateStoresTheOrderAsPendingWithoutExecutors) {
    auto op = Operator("alice");
    // The body also carries an id, executors, a checklist and completedAt. The checks below expect
    // the row to get id 1 and none of those values.
    auto r = SendJson("POST", "/api/workorders",
                      R"({"id":99,"priority":"urgent","time_display":"10:30","time_sort":"2024-01-02 10:30",)"
                      R"("requester":"Ann","location":"Hall 2","device":"Press 4","problem":"Leaks oil",)"
                      R"("workingHours":"8","executors":[5],"safetyChecklist":["x"],)"
                      R"("completedAt":{"String":"later","Valid":true}})",
                      op.token);
    ASSERT_EQ(r.status, 201) << r.body;
    EXPECT_EQ(r.body, R"({"data":{"id":1},"message":"Work order created successfully"})");
    EXPECT_EQ(r.Header("Content-Type"), "application/json; charset=utf-8");

    auto row = Rows(
        "SELECT ID, Priority, TimeDisplay, TimeSort, Requester, Location, Device, Problem, WorkingHours, Status, "
        "CompletedAt FROM orders");
    ASSERT_EQ(row.size(), 1u);
    // "NULL" is how TestDatabase::Query writes an SQL NULL, here the CompletedAt that the create
    // left unset.
    EXPECT_EQ(row[0], (std::vector<std::string>{"1", "urgent", "10:30", "2024-01-02 10:30", "Ann", "Hall 2", "Press 4",
                                                "Leaks oil", "8", "pending", "NULL"}));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM executors"), "0");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM safetychecklist"), "0");
}

// A create stores neither executors, checklist nor completion time, so their
// sizes turn no request away.
TEST_F(WorkordersApiTest, CreateJudgesTheSizesOnlyOfTheFieldsItStores) {
    auto op = Operator("alice");
    boost::json::array checklist;
    // 300 items of 1,500 bytes make about 450 KB of checklist, and completedAt holds 70,000 bytes.
    // The test still expects 201 and neither value in the tables.
    for (int i = 0; i < 300; ++i) checklist.emplace_back(std::string(1500, 'c'));
    boost::json::object body{
        {"priority", "low"},
        {"requester", "A"},
        {"location", "L"},
        {"device", "D"},
        {"problem", "P"},
        {"safetyChecklist", checklist},
        {"completedAt", boost::json::object{{"String", std::string(70000, 'x')}, {"Valid", true}}}};
    auto r = SendJson("POST", "/api/workorders", boost::json::serialize(body), op.token);
    EXPECT_EQ(r.status, 201) << r.body.substr(0, 200);
    EXPECT_EQ(Scalar("SELECT IFNULL(CompletedAt, 'NULL') FROM orders"), "NULL");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM safetychecklist"), "0");

    // 65,536 bytes is one past the 65,535 the error message names, so this problem field alone
    // turns the request away.
    body["problem"] = std::string(65536, 'p');
    auto refused = SendJson("POST", "/api/workorders", boost::json::serialize(body), op.token);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body, ErrorBody(400, "problem must be at most 65535 bytes"));
}

TEST_F(WorkordersApiTest, CreateKeepsAStatusTheClientSends) {
    auto op = Operator("alice");
    // The key here is spelled Priority, yet the stored priority is low. The request's key is
    // matched regardless of case, and the client's status is stored as sent.
    auto r = SendJson("POST", "/api/workorders",
                      R"({"Priority":"low","requester":"A","location":"L","device":"D","problem":"P",)"
                      R"("status":"completed"})",
                      op.token);
    ASSERT_EQ(r.status, 201) << r.body;
    EXPECT_EQ(Scalar("SELECT CONCAT(Priority, '/', Status) FROM orders"), "low/completed");
}

TEST_F(WorkordersApiTest, CreateChecksTheBodyInOrderAndStoresNothingOnFailure) {
    auto op = Operator("alice");
    struct Case {
        std::string body;
        std::string message;
        std::string details;
    };
    // The four other required fields, all valid, so each priority case fails on the priority
    // alone.
    const std::string rest = R"("requester":"A","location":"L","device":"D","problem":"P")";
    // The messages follow the check order: an unparsable body first, then a missing priority,
    // requester, location, device and problem, and last the priority's value. The fifth case lacks
    // both priority and problem yet names the priority. The priority must be one of four lowercase
    // words, so "High" and a blank fail.
    const Case cases[] = {
        {"", "Invalid request payload", "EOF"},
        {R"({"priority":"low")", "Invalid request payload", "unexpected EOF"},
        {"null", "Priority is required", ""},
        {"{}", "Priority is required", ""},
        {R"({"requester":"A","location":"L","device":"D"})", "Priority is required", ""},
        {R"({"priority":"low","location":"L","device":"D","problem":"P"})", "Requester is required", ""},
        {R"({"priority":"low","requester":"A","device":"D","problem":"P"})", "Location is required", ""},
        {R"({"priority":"low","requester":"A","location":"L","problem":"P"})", "Device is required", ""},
        {R"({"priority":"low","requester":"A","location":"L","device":"D"})", "Problem description is required", ""},
        {R"({"priority":"High",)" + rest + "}", "Invalid priority. Must be: low, medium, high, or urgent", ""},
        {R"({"priority":"critical",)" + rest + "}", "Invalid priority. Must be: low, medium, high, or urgent", ""},
        {R"({"priority":" ",)" + rest + "}", "Invalid priority. Must be: low, medium, high, or urgent", ""},
    };
    for (const auto& c : cases) {
        auto r = SendJson("POST", "/api/workorders", c.body, op.token);
        EXPECT_EQ(r.status, 400) << c.body;
        EXPECT_EQ(r.body, ErrorBody(400, c.message, c.details)) << c.body;
    }
    // Wrong JSON kinds fail to bind; the decoder's own words are the details.
    const std::pair<std::string, std::string> kinds[] = {
        {R"({"priority":"low","workingHours":8,)" + rest + "}",
         "cannot decode number 8 into WorkOrderRequest.workingHours: expected a string"},
        {R"({"priority":"low","completedAt":"now",)" + rest + "}",
         "cannot decode string into WorkOrderRequest.completedAt: expected an object"},
    };
    // The details name the request field and the JSON kind the decoder expected there.
    for (const auto& [body, details] : kinds) {
        auto r = SendJson("POST", "/api/workorders", body, op.token);
        EXPECT_EQ(r.status, 400) << body;
        EXPECT_EQ(r.body, ErrorBody(400, "Invalid request payload", details)) << body;
    }
    // None of the 14 refused requests left a row.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM orders"), "0");
}

// ---- listing ----

TEST_F(WorkordersApiTest, ListIsNullWhenThereIsNoOrder) {
    auto admin = Admin("root1");
    auto op = Operator("alice");
    // Both roles get the literal body null, not an empty array.
    for (const auto* token : {&admin.token, &op.token}) {
        auto r = SendJson("GET", "/api/workorders", "", *token);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, "null");
    }
}

TEST_F(WorkordersApiTest, AdminListsEveryOrderNewestFirstWithItsExecutors) {
    auto admin = Admin("root1");
    auto alice = Operator("alice");
    auto bob = Operator("bob");
    const int64_t first = CreateOrder(admin.token);
    const int64_t second = CreateOrder(admin.token);
    const int64_t third = CreateOrder(admin.token);
    // bob twice on the first order checks that duplicate executor rows are kept.
    Assign(first, {bob.id, alice.id, bob.id});
    Assign(third, {alice.id});

    auto r = SendJson("GET", "/api/workorders", "", admin.token);
    ASSERT_EQ(r.status, 200) << r.body;
    auto list = Json(r).as_array();
    ASSERT_EQ(list.size(), 3u);
    // Newest first: the ids descend, so the order created last leads.
    EXPECT_EQ(list[0].at("id"), third);
    EXPECT_EQ(list[1].at("id"), second);
    EXPECT_EQ(list[2].at("id"), first);
    EXPECT_EQ(list[0].at("executors"), (boost::json::array{alice.id}));
    // An order without executor rows shows executors as null, not as [].
    EXPECT_TRUE(list[1].at("executors").is_null());
    // The order's rows in the order they were stored, duplicates included.
    EXPECT_EQ(list[2].at("executors"), (boost::json::array{bob.id, alice.id, bob.id}));
}

TEST_F(WorkordersApiTest, OperatorListsOnlyOrdersTheyAreAssignedTo) {
    auto alice = Operator("alice");
    auto bob = Operator("bob");
    auto carol = Operator("carol");
    const int64_t shared = CreateOrder(alice.token);
    const int64_t bobs = CreateOrder(alice.token);
    const int64_t twice = CreateOrder(alice.token);
    CreateOrder(alice.token);  // nobody's
    Assign(shared, {bob.id, alice.id});
    Assign(bobs, {bob.id});
    Assign(twice, {alice.id, alice.id});

    auto r = SendJson("GET", "/api/workorders", "", alice.token);
    ASSERT_EQ(r.status, 200) << r.body;
    auto list = Json(r).as_array();
    // alice sees only the two orders that have her among their executors, newest first. bobs and
    // the unassigned order are left out, and twice appears once although it has two rows for her.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].at("id"), twice);
    EXPECT_EQ(list[0].at("executors"), (boost::json::array{alice.id, alice.id}));
    EXPECT_EQ(list[1].at("id"), shared);
    EXPECT_EQ(list[1].at("executors"), (boost::json::array{bob.id, alice.id}));

    auto none = SendJson("GET", "/api/workorders", "", carol.token);
    EXPECT_EQ(none.status, 200);
    // A member without orders gets null, as an empty table does.
    EXPECT_EQ(none.body, "null");
}

TEST_F(WorkordersApiTest, ListWritesEachOrderWithItsKeysAndNulls) {
    auto admin = Admin("root1");
    // Order 2 has NULL in most columns, an empty CompletedAt and WorkingHours '0'. Order 1 has a
    // NULL Requester, NULL WorkingHours and markup characters in Problem.
    Db().Exec(
        "INSERT INTO orders (ID, Priority, TimeDisplay, Requester, Location, Device, Problem, WorkingHours, Status, "
        "CompletedAt) VALUES "
        "(1, 'low', '09:00', NULL, 'L', 'D', 'a<b>&c', NULL, 'pending', NULL),"
        "(2, NULL, NULL, 'Ann', NULL, NULL, NULL, '0', NULL, ''),"
        "(3, 'high', 'now', 'Bo', 'L', 'D', 'P', ' 12 h', 'completed', 'today')");
    auto r = SendJson("GET", "/api/workorders", "", admin.token);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body,
              R"([{"id":3,"priority":"high","time":"now","requester":"Bo","location":"L","device":"D",)"
              R"("problem":"P","executors":null,"workingHours":12,"status":"completed","safetyChecklist":null,)"
              R"("completedAt":"today"},)"
              R"({"id":2,"priority":"","time":"","requester":"Ann","location":"","device":"","problem":"",)"
              R"("executors":null,"workingHours":0,"status":"","safetyChecklist":null},)"
              R"({"id":1,"priority":"low","time":"09:00","requester":null,"location":"L","device":"D",)"
              R"("problem":"a\u003cb\u003e\u0026c","executors":null,"status":"pending","safetyChecklist":null}])");
}

// An executor row without a member fails the list that shows its order, and
// is passed over when no listed order has it.
TEST_F(WorkordersApiTest, AnUnreadableExecutorRowFailsOnlyAListThatShowsItsOrder) {
    auto admin = Admin("root1");
    auto alice = Operator("alice");
    const std::string member = std::to_string(alice.id);
    Db().Exec("INSERT INTO orders (ID, Priority, Status) VALUES (1, 'low', 'pending'), (2, 'low', 'pending')");
    // The row (7, NULL) belongs to no listed order, and order 1 gets alice twice. The first list
    // must pass over the NULL row.
    Db().Exec("INSERT INTO executors (ID, Executors) VALUES (1, " + member + "), (7, NULL), (1, " + member + ")");
    auto listed = SendJson("GET", "/api/workorders", "", admin.token);
    ASSERT_EQ(listed.status, 200);
    auto orders = Json(listed).as_array();
    ASSERT_EQ(orders.size(), 2u);
    // orders[1] is order 1, since the list runs newest first.
    EXPECT_EQ(orders[1].at("executors"), (boost::json::array{alice.id, alice.id}));

    // A NULL member row for order 2, a listed order, now makes the admin list fail with 500 and
    // puts the scan error in the server log.
    Db().Exec("INSERT INTO executors (ID, Executors) VALUES (2, NULL)");
    auto failed = SendJson("GET", "/api/workorders", "", admin.token);
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.body, ErrorBody(500, "Failed to retrieve tasks"));
    EXPECT_NE(ServerLog().find("Error getting executors for order 2: sql: Scan error on column index 1, name "
                               "\"Executors\": converting NULL to int64 is unsupported\n"),
              std::string::npos)
        << ServerLog();
    // Alice's list reads only her orders' rows.
    EXPECT_EQ(SendJson("GET", "/api/workorders", "", alice.token).status, 200);
}

TEST_F(WorkordersApiTest, ListShowsTheLeadingIntegerOfStoredWorkingHours) {
    auto admin = Admin("root1");
    struct Case {
        std::string stored;  // SQL literal
        std::string shown;   // "" when the key is left out
    };
    // ' 12 hours' gives 12 after skipping the space, and '+5' gives 5. '7.5' stops at the dot (7),
    // and '0x1F' stops at the x (0). '', 'eight', NULL and a 20-digit value past the int64 range
    // all leave the key out.
    const Case cases[] = {{"'8'", "8"},   {"' 12 hours'", "12"},
                          {"'-3'", "-3"}, {"'+5'", "5"},
                          {"'7.5'", "7"}, {"'0x1F'", "0"},
                          {"''", ""},     {"'eight'", ""},
                          {"NULL", ""},   {"'99999999999999999999'", ""}};
    for (const auto& c : cases) {
        // Reset between cases, so the list holds just the one order, read at index 0.
        Db().Reset();
        Db().Exec("INSERT INTO orders (WorkingHours) VALUES (" + c.stored + ")");
        auto order = Json(SendJson("GET", "/api/workorders", "", admin.token)).as_array().at(0).as_object();
        if (c.shown.empty())
            EXPECT_FALSE(order.contains("workingHours")) << c.stored;
        else
            EXPECT_EQ(boost::json::serialize(order.at("workingHours")), c.shown) << c.stored;
    }
}

TEST_F(WorkordersApiTest, ListAnswersOnlyTheTwoRoles) {
    // The test expects both a lowercase "admin" role and a "Guest" role to get 403.
    auto lower = WithRole("root1", "admin");
    auto guest = WithRole("guest", "Guest");
    // An order exists, so the 403 is not an answer to an empty table.
    CreateOrder(guest.token);
    for (const auto* token : {&lower.token, &guest.token}) {
        auto r = SendJson("GET", "/api/workorders", "", *token);
        EXPECT_EQ(r.status, 403);
        EXPECT_EQ(r.body, ErrorBody(403, "Invalid role"));
    }
}

// A list costs the same number of statements however many orders it holds:
// counted for 10 orders and again for 2,000.
TEST_F(WorkordersApiTest, ListReadsThousandsOfOrdersWithAFixedNumberOfStatements) {
    auto admin = Admin("root1");
    auto alice = Operator("alice");
    auto bob = Operator("bob");
    // Orders first..last, every one with an executor, every third with alice too.
    auto insert = [&](int first, int last) {
        std::string orders = "INSERT INTO orders (Priority, Requester, Status) VALUES ";
        std::string executors = "INSERT INTO executors (ID, Executors) VALUES ";
        for (int id = first; id <= last; ++id) {
            // The requester R<id> lets the test recognise the oldest order at the end of the list.
            orders += std::string(id == first ? "" : ",") + "('low', 'R" + std::to_string(id) + "', 'pending')";
            executors += std::string(id == first ? "" : ",") + "(" + std::to_string(id) + ", " +
                         std::to_string(id % 2 == 0 ? alice.id : bob.id) + ")";
            // For ids 1 to 10, even ids get alice and odd ids bob, and 3, 6 and 9 get alice as
            // well, so order 3 has bob then alice.
            if (id % 3 == 0) executors += ",(" + std::to_string(id) + ", " + std::to_string(alice.id) + ")";
        }
        Db().Exec(orders);
        Db().Exec(executors);
    };
    // Com_stmt_execute is a server-wide counter of executed prepared statements, read before and
    // after each request.
    auto executed = [] { return std::stoll(Db().Query("SHOW GLOBAL STATUS LIKE 'Com_stmt_execute'").at(0).at(1)); };
    // Statements run by one list request of the caller. A table missing
    // from the schema is looked for again every few seconds by whichever
    // request comes then: of two requests in a row, one at most does it.
    auto once = [&](const std::string& token, HttpResponse& answer) {
        const long long before = executed();
        answer = SendJson("GET", "/api/workorders", "", token);
        return executed() - before;
    };
    auto cost = [&](const std::string& token, HttpResponse& answer) {
        const long long first = once(token, answer);
        // Two costs of 7 and 5 give 5.
        return std::min(first, once(token, answer));
    };

    constexpr int kFew = 10;
    constexpr int kOrders = 2000;
    insert(1, kFew);
    HttpResponse all, own;
    const long long fewAdmin = cost(admin.token, all);
    const long long fewOperator = cost(alice.token, own);
    // A cost of zero would mean the counter misses the list's statements, and the comparisons
    // below would prove nothing.
    EXPECT_GT(fewAdmin, 0);
    ASSERT_EQ(Json(all).as_array().size(), static_cast<size_t>(kFew));
    ASSERT_GT(Json(own).as_array().size(), 0u);

    insert(kFew + 1, kOrders);
    // 2,000 orders must cost exactly what 10 did, for either caller.
    EXPECT_EQ(cost(admin.token, all), fewAdmin);
    EXPECT_EQ(cost(alice.token, own), fewOperator);
    ASSERT_EQ(all.status, 200);
    ASSERT_EQ(own.status, 200);

    auto list = Json(all).as_array();
    ASSERT_EQ(list.size(), static_cast<size_t>(kOrders));
    EXPECT_EQ(list[0].at("id"), kOrders);
    EXPECT_EQ(list[0].at("executors"), (boost::json::array{alice.id}));
    // Newest first, so index kOrders - 3 = 1997 holds order 3, whose rows are bob (odd) then alice
    // (a multiple of 3).
    EXPECT_EQ(list[kOrders - 3].at("id"), 3);
    EXPECT_EQ(list[kOrders - 3].at("executors"), (boost::json::array{bob.id, alice.id}));
    // The last entry is order 1, whose requester is R1.
    EXPECT_EQ(list[kOrders - 1].at("requester"), "R1");

    // Alice has every even order and every third one.
    auto mine = Json(own).as_array();
    // 1,000 even ids plus the odd multiples of 3. Of the 666 multiples of 3, 333 are multiples of
    // 6, leaving 333 odd ones, which kOrders / 6 = 333 gives. 2000 % 6 = 2 is below 3 and adds
    // nothing, so the total is 1,333.
    EXPECT_EQ(mine.size(), static_cast<size_t>(kOrders / 2 + kOrders / 6 + (kOrders % 6 >= 3 ? 1 : 0)));
    EXPECT_EQ(mine[0].at("id"), kOrders);
    for (const auto& order : mine) {
        const int64_t id = order.at("id").as_int64();
        EXPECT_TRUE(id % 2 == 0 || id % 3 == 0) << id;
    }
}

// The list statements read the same rows, in the same order, as a DISTINCT
// over the order columns did (an order listed twice for one member included),
// and none of them writes a temporary table to disk.
TEST_F(WorkordersApiTest, ListStatementsMatchTheDistinctFormAndUseNoDiskTemporaryTable) {
    auto admin = Admin("root1");
    auto alice = Operator("alice");
    auto bob = Operator("bob");
    std::string orders =
        "INSERT INTO orders (Priority, TimeDisplay, Requester, Location, Device, Problem, "
        "WorkingHours, Status, CompletedAt) VALUES ";
    // Orders 1 to 300, with a NULL Device on every seventh and problems of 200 to 249 bytes.
    for (int id = 1; id <= 300; ++id)
        orders += std::string(id == 1 ? "" : ",") + "('low', '10:0" + std::to_string(id % 10) + "', 'R" +
                  std::to_string(id) + "', 'Hall', " + (id % 7 == 0 ? "NULL" : "'Press'") + ", '" +
                  std::string(200 + id % 50, 'x') + "', '3h', 'pending', NULL)";
    Db().Exec(orders);
    // Alice twice and bob on every fifth order, bob on every third, nobody on
    // the rest.
    std::string executors = "INSERT INTO executors (ID, Executors) VALUES (0, 0)";
    auto assign = [&](int id, int64_t member) {
        executors += ",(" + std::to_string(id) + ", " + std::to_string(member) + ")";
    };
    for (int id = 1; id <= 300; ++id) {
        if (id % 5 == 0)
            for (int64_t member : {alice.id, bob.id, alice.id}) assign(id, member);
        if (id % 3 == 0) assign(id, bob.id);
    }
    Db().Exec(executors);

    const std::string columns =
        "o.ID, o.Priority, o.TimeDisplay, o.Requester, o.Location, o.Device, o.Problem, o.WorkingHours, o.Status, "
        "o.CompletedAt";
    // No two orders share an ID, so the plain and DISTINCT reads must agree row for row.
    EXPECT_EQ(Rows("SELECT " + columns + " FROM orders o ORDER BY o.ID DESC"),
              Rows("SELECT DISTINCT " + columns + " FROM orders o ORDER BY o.ID DESC"));
    // 999 is checked as a member with no executor rows; its expected count below is 0.
    for (int64_t member : {alice.id, bob.id, int64_t{999}}) {
        const std::string id = std::to_string(member);
        auto semiJoin = Rows("SELECT " + columns +
                             " FROM orders o WHERE o.ID IN (SELECT ID FROM executors WHERE "
                             "Executors = " +
                             id + ") ORDER BY o.ID DESC");
        EXPECT_EQ(semiJoin, Rows("SELECT DISTINCT " + columns +
                                 " FROM orders o INNER JOIN executors e ON o.ID = "
                                 "e.ID WHERE e.Executors = " +
                                 id + " ORDER BY o.ID DESC"))
            << member;
        // alice is on every fifth of 300 orders, 60 in all. bob has 60 fifths plus 100 thirds,
        // less the 20 multiples of 15 counted twice: 140.
        EXPECT_EQ(semiJoin.size(), member == 999 ? 0u : member == alice.id ? 60u : 140u) << member;
    }

    auto diskTables = [] {
        return std::stoll(Db().Query("SHOW GLOBAL STATUS LIKE 'Created_tmp_disk_tables'").at(0).at(1));
    };
    const long long first = diskTables();
    // Two readings in a row measure what one status query adds. The final difference also spans
    // exactly one status query.
    const long long idle = diskTables() - first;  // what the status query itself costs
    const long long before = diskTables();
    for (int i = 0; i < 3; ++i) {
        // Three rounds of the admin, alice and bob lists, plus a kaizen count for each round.
        for (const Caller* caller : {&admin, &alice, &bob}) {
            auto r = SendJson("GET", "/api/workorders", "", caller->token);
            ASSERT_EQ(r.status, 200) << r.body;
        }
        ASSERT_EQ(SendJson("GET", "/api/kaizen", "", alice.token).status, 200);
    }
    EXPECT_EQ(diskTables() - before, idle);

    auto mine = Json(SendJson("GET", "/api/workorders", "", alice.token)).as_array();
    ASSERT_EQ(mine.size(), 60u);
    EXPECT_EQ(mine[0].at("id"), 300);
    // Order 300 is a multiple of both 5 and 3: alice, bob, alice from the fifth rule, then bob
    // from the third.
    EXPECT_EQ(mine[0].at("executors"), (boost::json::array{alice.id, bob.id, alice.id, bob.id}));
}

// ---- deleting ----

TEST_F(WorkordersApiTest, DeleteIsForAdminsAndRemovesEveryRowOfTheOrder) {
    auto admin = Admin("root1");
    auto alice = Operator("alice");
    const int64_t doomed = CreateOrder(admin.token);
    const int64_t kept = CreateOrder(admin.token);
    Assign(doomed, {alice.id});
    Assign(kept, {alice.id});
    // alice works on the kept order, so deleting the other leaves her on the job.
    Db().Exec("UPDATE orders SET Status = 'progress' WHERE ID = " + std::to_string(kept));
    Db().Exec("UPDATE members SET Status = 'onjob' WHERE ID = " + std::to_string(alice.id));
    Db().Exec("INSERT INTO safetychecklist (ID, SafetyChecklist) VALUES (" + std::to_string(doomed) + ", 'gloves'), (" +
              std::to_string(kept) + ", 'boots')");
    const std::string target = "/api/workorders/" + std::to_string(doomed);

    // An operator is refused with 403, and both orders stay.
    auto refused = SendJson("DELETE", target, "", alice.token);
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body, ErrorBody(403, "Admin access required"));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM orders"), "2");

    auto r = SendJson("DELETE", target, "", admin.token);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"data":{"id":)" + std::to_string(doomed) + R"(},"message":"Order deleted successfully"})");
    EXPECT_EQ(Scalar("SELECT GROUP_CONCAT(ID) FROM orders"), std::to_string(kept));
    // The executor and checklist rows of the deleted order go with it; those of the kept order
    // stay.
    EXPECT_EQ(Scalar("SELECT GROUP_CONCAT(ID) FROM executors"), std::to_string(kept));
    EXPECT_EQ(Scalar("SELECT GROUP_CONCAT(ID) FROM safetychecklist"), std::to_string(kept));
    EXPECT_EQ(MemberStatus(alice.id), "onjob");
}

TEST_F(WorkordersApiTest, DeleteJudgesTheIdButNotWhetherTheOrderExists) {
    auto admin = Admin("root1");
    struct Case {
        std::string id;
        int status;
        std::string body;
    };
    // The id parses as a signed 64-bit integer, with an optional sign and leading zeros allowed
    // ("007" answers 7). 9223372036854775808 is one past the int64 maximum and is refused. A
    // missing order such as 404 still answers 200.
    const Case cases[] = {
        {"404", 200, R"({"data":{"id":404},"message":"Order deleted successfully"})"},
        {"+7", 200, R"({"data":{"id":7},"message":"Order deleted successfully"})"},
        {"007", 200, R"({"data":{"id":7},"message":"Order deleted successfully"})"},
        {"-3", 200, R"({"data":{"id":-3},"message":"Order deleted successfully"})"},
        {"abc", 400, ErrorBody(400, "Invalid Order ID")},
        {"1.5", 400, ErrorBody(400, "Invalid Order ID")},
        {"+", 400, ErrorBody(400, "Invalid Order ID")},
        {"9223372036854775808", 400, ErrorBody(400, "Invalid Order ID")},
    };
    for (const auto& c : cases) {
        auto r = SendJson("DELETE", "/api/workorders/" + c.id, "", admin.token);
        EXPECT_EQ(r.status, c.status) << c.id;
        EXPECT_EQ(r.body, c.body) << c.id;
    }
}

// ---- checklist ----

TEST_F(WorkordersApiTest, ChecklistIsReadSortedByTextNullWhenEmptyAndNotFoundWithoutOrder) {
    auto op = Operator("alice");
    Db().Exec("INSERT INTO orders (ID, Status) VALUES (5, 'pending'), (6, 'pending'), (8, 'pending')");
    // Order 5's three items must come back ordered by their text. Order 77 has rows but no orders
    // row.
    Db().Exec(
        "INSERT INTO safetychecklist (ID, SafetyChecklist) VALUES (5, 'lock out'), (5, 'Boots'), (5, 'gloves'),"
        " (6, 'other'), (77, 'left behind')");
    auto r = SendJson("GET", "/api/workorders/5/checklist", "", op.token);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"checklist":["Boots","gloves","lock out"]})");

    auto none = SendJson("GET", "/api/workorders/8/checklist", "", op.token);
    EXPECT_EQ(none.status, 200);
    // Order 8 exists without items, so the checklist is null, not [].
    EXPECT_EQ(none.body, R"({"checklist":null})");

    // Rows left of an order that no longer exists are no checklist.
    for (const char* id : {"77", "78"}) {
        auto missing = SendJson("GET", std::string("/api/workorders/") + id + "/checklist", "", op.token);
        EXPECT_EQ(missing.status, 404) << id;
        EXPECT_EQ(missing.body, ErrorBody(404, "Work order not found")) << id;
    }

    auto bad = SendJson("GET", "/api/workorders/x/checklist", "", op.token);
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.body, ErrorBody(400, "Invalid Order ID"));
}

TEST_F(WorkordersApiTest, ChecklistReplacementStoresTheItemsAsSent) {
    auto op = Operator("alice");
    Db().Exec("INSERT INTO orders (ID, Status) VALUES (5, 'pending'), (6, 'pending')");
    Db().Exec("INSERT INTO safetychecklist (ID, SafetyChecklist) VALUES (5, 'old'), (6, 'other')");
    // Duplicates and an empty string are stored as sent, in order, replacing order 5's old item.
    auto r = SendJson("PUT", "/api/workorders/5/checklist", R"({"checklist_items":["mask","","mask"]})", op.token);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"message":"Safety checklist updated successfully"})");
    EXPECT_EQ(Rows("SELECT SafetyChecklist FROM safetychecklist WHERE ID = 5"),
              (std::vector<std::vector<std::string>>{{"mask"}, {""}, {"mask"}}));
    // Order 6's item is left alone.
    EXPECT_EQ(Scalar("SELECT SafetyChecklist FROM safetychecklist WHERE ID = 6"), "other");

    // An order id without an order row gets no checklist.
    auto missing = SendJson("PUT", "/api/workorders/900/checklist", R"({"checklist_items":["a"]})", op.token);
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, ErrorBody(404, "Work order not found"));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM safetychecklist WHERE ID = 900"), "0");
}

TEST_F(WorkordersApiTest, ChecklistReplacementRefusesBadRequestsAndKeepsTheOldItems) {
    auto op = Operator("alice");
    // No orders row 5 exists, yet every case expects 400 rather than 404, so the id and the body
    // are judged before the order is looked up.
    Db().Exec("INSERT INTO safetychecklist (ID, SafetyChecklist) VALUES (5, 'old')");
    const std::string required =
        "Key: 'ChecklistItems' Error:Field validation for 'ChecklistItems' failed on the 'required' tag";
    struct Case {
        std::string id;
        std::string body;
        std::string answer;
    };
    const Case cases[] = {
        {"abc", "not json", ErrorBody(400, "Invalid Order ID")},
        {"5", "", ErrorBody(400, "Invalid request payload", "EOF")},
        {"5", "{}", ErrorBody(400, "Invalid request payload", required)},
        {"5", R"({"checklist_items":null})", ErrorBody(400, "Invalid request payload", required)},
        {"5", R"({"checklist_items":[]})", ErrorBody(400, "Checklist items cannot be empty")},
        {"5", R"({"checklist_items":"mask"})",
         ErrorBody(400, "Invalid request payload",
                   "cannot decode string into ChecklistUpdateRequest.checklist_items: expected an array")},
        {"5", R"({"checklist_items":["mask",3]})",
         ErrorBody(400, "Invalid request payload",
                   "cannot decode number 3 into ChecklistUpdateRequest.checklist_items[1]: expected a string")},
    };
    for (const auto& c : cases) {
        auto r = SendJson("PUT", "/api/workorders/" + c.id + "/checklist", c.body, op.token);
        EXPECT_EQ(r.status, 400) << c.body;
        EXPECT_EQ(r.body, c.answer) << c.body;
    }
    // The old item survives all seven refusals.
    EXPECT_EQ(Scalar("SELECT GROUP_CONCAT(SafetyChecklist) FROM safetychecklist"), "old");
}

// ---- kaizen ----

TEST_F(WorkordersApiTest, KaizenCountsCompletedAndPendingOrders) {
    auto op = Operator("alice");
    auto empty = SendJson("GET", "/api/kaizen", "", op.token);
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(empty.body, R"({"totalKaizens":0,"implementedKaizens":0,"pendingKaizens":0})");

    Db().Exec(
        "INSERT INTO orders (Status) VALUES ('completed'), ('completed'), ('completed'), ('pending'), ('pending'),"
        " ('progress'), ('progress'), ('progress'), ('progress'), (NULL)");
    auto r = SendJson("GET", "/api/kaizen", "", op.token);
    EXPECT_EQ(r.status, 200);
    // The total is completed plus pending only: the four progress rows and the NULL add nothing.
    EXPECT_EQ(r.body, R"({"totalKaizens":5,"implementedKaizens":3,"pendingKaizens":2})");
}

// Whatever the column's collation, the counts are those of a COUNT(*) with
// the status in its WHERE clause.
TEST_F(WorkordersApiTest, KaizenCountsAgreeWithTheColumnsCollation) {
    auto op = Operator("alice");
    Db().Exec(
        "INSERT INTO orders (Status) VALUES ('completed'), ('Completed'), ('completed '), ('COMPLETED'),"
        " ('pending'), ('pending '), ('Pending'), (' pending'), ('progress'), (NULL), ('')");
    // The expected counts come from the database itself, so the test holds under any collation of
    // Status.
    const std::string completed = Scalar("SELECT COUNT(*) FROM orders WHERE Status = 'completed'");
    const std::string pending = Scalar("SELECT COUNT(*) FROM orders WHERE Status = 'pending'");
    auto r = SendJson("GET", "/api/kaizen", "", op.token);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"totalKaizens":)" + std::to_string(std::stoi(completed) + std::stoi(pending)) +
                          R"(,"implementedKaizens":)" + completed + R"(,"pendingKaizens":)" + pending + "}");
}

// db/schema.sql compares order statuses byte for byte; a database with a
// case-insensitive collation counts what its collation finds equal.
TEST_F(WorkordersApiTest, KaizenCountsOnlyTheExactStatusTexts) {
    if (TestDatabase::OtherSchema()) GTEST_SKIP() << "the collation of orders.Status is that of db/schema.sql";
    auto op = Operator("alice");
    Db().Exec(
        "INSERT INTO orders (Status) VALUES ('completed'), ('Completed'), ('completed '), ('COMPLETED'),"
        " ('pending'), ('pending '), ('Pending'), (' pending')");
    auto r = SendJson("GET", "/api/kaizen", "", op.token);
    EXPECT_EQ(r.status, 200);
    // Of the four spellings of each status, one counts: a change of case, a trailing space or a
    // leading space each make a different text here.
    EXPECT_EQ(r.body, R"({"totalKaizens":2,"implementedKaizens":1,"pendingKaizens":1})");
}

// ---- reads shared by requests of the same moment ----

// The Admin list and the kaizen counts are read once for the requests that
// arrive together; each request must still see every order whose create was
// answered before it was sent, and equal lists must be equal byte for byte.
TEST_F(WorkordersApiTest, ConcurrentListsAndCountsSeeEveryCreateAnsweredBeforeThem) {
    auto admin = Admin("root1");
    auto op = Operator("alice");
    constexpr int kThreads = 6;
    constexpr int kRounds = 12;
    // A thread's value right after its own increment is a lower bound for the creates answered
    // before its list is sent.
    std::atomic<int> answeredCreates{0};
    std::atomic<int> staleLists{0}, staleCounts{0}, failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int r = 0; r < kRounds; ++r) {
                CreateOrder(admin.token);
                // Taken after the create returns and before the list goes out, so at least
                // `before` orders must appear.
                const int before = ++answeredCreates;
                auto list = SendJson("GET", "/api/workorders", "", admin.token);
                auto kaizen = SendJson("GET", "/api/kaizen", "", op.token);
                if (list.status != 200 || kaizen.status != 200) {
                    ++failures;
                    continue;
                }
                if (static_cast<int>(Json(list).as_array().size()) < before) ++staleLists;
                // No order is completed here, so pendingKaizens counts every order created.
                if (Json(kaizen).at("pendingKaizens").as_int64() < before) ++staleCounts;
            }
        });
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(staleLists.load(), 0);
    EXPECT_EQ(staleCounts.load(), 0);
    // Once the writes are over, every Admin gets the same bytes, and the
    // counts are the table's.
    auto last = SendJson("GET", "/api/workorders", "", admin.token);
    // 6 threads times 12 rounds make 72 orders.
    EXPECT_EQ(Json(last).as_array().size(), static_cast<size_t>(kThreads * kRounds));
    // A second admin's list must match byte for byte.
    EXPECT_EQ(SendJson("GET", "/api/workorders", "", Admin("root2").token).body, last.body);
    EXPECT_EQ(SendJson("GET", "/api/kaizen", "", op.token).body,
              R"({"totalKaizens":72,"implementedKaizens":0,"pendingKaizens":72})");
}

// ---- the route table ----

TEST_F(WorkordersApiTest, GatesSitOnEveryRouteButTheMemberList) {
    Operator("alice");
    // The member list answers without a token.
    auto members = Get("/api/members");
    EXPECT_EQ(members.status, 200);
    EXPECT_EQ(Json(members).as_array().at(0).at("name"), "alice");

    // Every route in kGatedRoutes, sent without a token, must get 401 with the same message.
    for (const auto& [method, target] : kGatedRoutes) {
        auto r = SendJson(method, target, "{}");
        EXPECT_EQ(r.status, 401) << method << " " << target;
        EXPECT_EQ(r.body, ErrorBody(401, "Missing authorization header")) << method << " " << target;
    }
}

TEST_F(WorkordersApiTest, TrailingSlashesRedirectAndOtherMethodsFallThrough) {
    auto op = Operator("alice");
    struct Case {
        std::string method;
        std::string target;
        int status;
        std::string location;
    };
    // GET gets 301 and the other methods get 307, each pointing at the path without the trailing
    // slash.
    const Case redirects[] = {
        {"GET", "/api/workorders/", 301, "/api/workorders"},
        {"POST", "/api/workorders/", 307, "/api/workorders"},
        {"GET", "/api/kaizen/", 301, "/api/kaizen"},
        {"PUT", "/api/workorders/5/checklist/", 307, "/api/workorders/5/checklist"},
    };
    for (const auto& c : redirects) {
        auto r = SendJson(c.method, c.target, "{}", op.token);
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.target;
        EXPECT_EQ(r.Header("Location"), c.location) << c.method << " " << c.target;
    }
    // Unmatched method and path pairs, a path in other case among them, get 200 with the main
    // page, not an error status.
    const std::pair<std::string, std::string> unmatched[] = {
        {"PUT", "/api/workorders"},
        {"GET", "/api/workorders/5"},
        {"GET", "/api/WorkOrders"},
        {"PATCH", "/api/workorders/5/take"},
    };
    for (const auto& [method, target] : unmatched) {
        auto r = SendJson(method, target, "{}", op.token);
        EXPECT_EQ(r.status, 200) << method << " " << target;
        EXPECT_EQ(r.body, kMainPage) << method << " " << target;
    }
    // No request here, redirected or unmatched, created an order.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM orders"), "0");
}

}  // namespace
}  // namespace workorders_test
