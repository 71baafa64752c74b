// Assigning executors and the board's checklist counts over HTTP: the Admin
// gate, the refusals (each writing nothing), what an assignment changes and
// what it leaves alone, and that the routes around them answer as before.

#include <string>
#include <vector>

#include "workorders_fixture.hpp"

namespace workorders_test {
namespace {

class WorkordersAssignTest : public WorkordersTest {
  protected:
    static std::string Body(const std::vector<int64_t>& executors) {
        return boost::json::serialize(
            boost::json::object{{"executors", boost::json::array(executors.begin(), executors.end())}});
    }
    static HttpResponse AssignOver(const std::string& id, const std::string& body, const std::string& token) {
        return SendJson("PUT", "/api/workorders/" + id + "/executors", body, token);
    }
    static HttpResponse AssignOver(int64_t id, const std::vector<int64_t>& executors, const std::string& token) {
        return AssignOver(std::to_string(id), Body(executors), token);
    }
    static std::vector<std::vector<std::string>> ExecutorRows(int64_t order) {
        return Rows("SELECT Executors FROM executors WHERE ID = " + std::to_string(order) + " ORDER BY Seq");
    }
    // Everything an assignment could touch.
    static std::vector<std::vector<std::string>> Snapshot() {
        return Rows(
            "SELECT 'o', ID, Status, TimeSort FROM orders UNION ALL SELECT 'e', ID, Executors, Seq FROM executors "
            "UNION ALL SELECT 'm', ID, Status, Role FROM members");
    }
    static std::string OkBody(int64_t order, const std::string& executors) {
        return R"({"data":{"executors":)" + executors + R"(,"id":)" + std::to_string(order) +
               R"(},"message":"Executors assigned successfully"})";
    }
};

TEST_F(WorkordersAssignTest, OnlyAnAdminAssigns) {
    auto admin = Admin("boss");
    auto alice = Operator("alice");
    const int64_t order = CreateOrder(admin.token);
    const std::string path = "/api/workorders/" + std::to_string(order) + "/executors";
    const std::string body = Body({alice.id});

    struct Case {
        std::string token;
        int status;
        std::string answer;
    };
    const Case cases[] = {
        {"", 401, ErrorBody(401, "Missing authorization header")},
        {"not-a-token", 401, ErrorBody(401, "Invalid or expired token")},
        {alice.token, 403, ErrorBody(403, "Admin access required")},
    };
    for (const auto& [token, status, answer] : cases) {
        auto r = SendJson("PUT", path, body, token);
        EXPECT_EQ(r.status, status) << token;
        EXPECT_EQ(r.body, answer);
        EXPECT_TRUE(ExecutorRows(order).empty());
    }
    auto r = SendJson("PUT", path, body, admin.token);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, OkBody(order, "[" + std::to_string(alice.id) + "]"));
}

TEST_F(WorkordersAssignTest, RefusalsComeInOrderAndWriteNothing) {
    auto admin = Admin("boss");
    auto alice = Operator("alice");
    auto busy = Operator("busy-bee");
    Db().Exec("UPDATE members SET Status = 'onjob' WHERE ID = " + std::to_string(busy.id));
    const int64_t order = CreateOrder(admin.token);
    const int64_t started = CreateOrder(admin.token);
    Assign(order, {admin.id});
    Db().Exec("UPDATE orders SET Status = 'progress' WHERE ID = " + std::to_string(started));
    const std::string id = std::to_string(order);

    struct Case {
        std::string id;
        std::string body;
        int status;
        std::string answer;
    };
    const Case cases[] = {
        {"abc", "{", 400, ErrorBody(400, "Invalid Order ID")},
        {id, "", 400, ErrorBody(400, "Invalid request payload", "EOF")},
        {id, R"({"executors":null})", 400,
         ErrorBody(400, "Invalid request payload",
                   "Key: 'Executors' Error:Field validation for 'Executors' failed on the 'required' tag")},
        {"987654", Body({alice.id}), 404, ErrorBody(404, "Work order not found")},
        {std::to_string(started), Body({alice.id}), 409,
         ErrorBody(409, "The executors of an order in progress cannot be changed")},
        {id, Body({alice.id, 4242}), 400, ErrorBody(400, "No member with ID 4242")},
        {id, Body({4343, busy.id, 4242}), 400, ErrorBody(400, "No members with IDs 4343, 4242")},
        {id, Body({alice.id, busy.id}), 409, ErrorBody(409, "busy-bee is already on another job")},
    };
    const auto before = Snapshot();
    for (const auto& [orderID, body, status, answer] : cases) {
        auto r = AssignOver(orderID, body, admin.token);
        EXPECT_EQ(r.status, status) << orderID << " " << body;
        EXPECT_EQ(r.body, answer);
        EXPECT_EQ(Snapshot(), before) << body;
    }
    // A body field of the wrong kind names what was wrong.
    auto r = AssignOver(id, R"({"executors":["x"]})", admin.token);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(Json(r).at("message"), "Invalid request payload");
}

TEST_F(WorkordersAssignTest, AssigningReplacesExecutorsAndNeverChangesMemberStatuses) {
    auto admin = Admin("boss");
    auto alice = Operator("alice");
    auto bob = Operator("bob");
    auto carol = Operator("carol");
    const int64_t order = CreateOrder(admin.token);
    // Carol is listed on the order but busy elsewhere; the row is replaced,
    // her status stays.
    Assign(order, {carol.id});
    Db().Exec("UPDATE members SET Status = 'onjob' WHERE ID = " + std::to_string(carol.id));
    const auto statuses = Rows("SELECT ID, Status FROM members ORDER BY ID");

    auto r = AssignOver(order, {bob.id, alice.id, bob.id}, admin.token);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, OkBody(order, "[" + std::to_string(bob.id) + "," + std::to_string(alice.id) + "]"));
    EXPECT_EQ(ExecutorRows(order),
              (std::vector<std::vector<std::string>>{{std::to_string(bob.id)}, {std::to_string(alice.id)}}));
    EXPECT_EQ(Rows("SELECT ID, Status FROM members ORDER BY ID"), statuses);
    EXPECT_EQ(Scalar("SELECT Status FROM orders WHERE ID = " + std::to_string(order)), "pending");

    // The order is now on Alice's list, and she can take it.
    auto list = SendJson("GET", "/api/workorders", "", alice.token);
    ASSERT_EQ(list.status, 200);
    EXPECT_EQ(Json(list).as_array().size(), 1u);
    auto taken = SendJson("POST", "/api/workorders/" + std::to_string(order) + "/take",
                          R"({"executors":[)" + std::to_string(alice.id) +
                              R"(],"safety_checklist_items":["gloves"],"status":"progress"})",
                          alice.token);
    EXPECT_EQ(taken.status, 200) << taken.body;

    // An empty list leaves an order without executors; so does it for a
    // completed order, which may be assigned again.
    const int64_t done = CreateOrder(admin.token);
    Assign(done, {bob.id});
    Db().Exec("UPDATE orders SET Status = 'completed' WHERE ID = " + std::to_string(done));
    // An empty list is written as null, like every empty list of the API.
    EXPECT_EQ(AssignOver(done, {}, admin.token).body, OkBody(done, "null"));
    EXPECT_TRUE(ExecutorRows(done).empty());
    EXPECT_EQ(Json(SendJson("GET", "/api/workorders", "", bob.token)), boost::json::value(nullptr));
    EXPECT_EQ(MemberStatus(bob.id), "standby");
}

TEST_F(WorkordersAssignTest, ChecklistCountsCoverTheCallersOrdersInOneAnswer) {
    auto admin = Admin("boss");
    auto alice = Operator("alice");
    auto r = SendJson("GET", "/api/workorders/checklists", "", admin.token);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "null");

    const int64_t mine = CreateOrder(admin.token);
    const int64_t other = CreateOrder(admin.token);
    const int64_t bare = CreateOrder(admin.token);
    Assign(mine, {alice.id});
    Assign(bare, {alice.id});
    for (auto [order, item] : {std::pair{mine, "a"}, {mine, "b"}, {other, "c"}})
        Db().Exec("INSERT INTO safetychecklist (ID, SafetyChecklist) VALUES (" + std::to_string(order) + ", '" + item +
                  "')");

    const std::string m = std::to_string(mine), o = std::to_string(other);
    r = SendJson("GET", "/api/workorders/checklists", "", admin.token);
    EXPECT_EQ(r.body, R"([{"id":)" + m + R"(,"items":2},{"id":)" + o + R"(,"items":1}])");
    r = SendJson("GET", "/api/workorders/checklists", "", alice.token);
    EXPECT_EQ(r.body, R"([{"id":)" + m + R"(,"items":2}])");

    auto odd = WithRole("odd", "admin");
    r = SendJson("GET", "/api/workorders/checklists", "", odd.token);
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.body, ErrorBody(403, "Invalid role"));
    EXPECT_EQ(SendJson("GET", "/api/workorders/checklists", "", "").status, 401);
}

TEST_F(WorkordersAssignTest, NeighbouringPathsAnswerAsBefore) {
    auto admin = Admin("boss");
    // The literal segment does not shadow the order id of the checklist route.
    auto r = SendJson("GET", "/api/workorders/checklists/checklist", "", admin.token);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, ErrorBody(400, "Invalid Order ID"));
    // Methods without a route still fall through to the main page.
    for (const auto& [method, path] : {std::pair<std::string, std::string>{"GET", "/api/workorders/5"},
                                       {"POST", "/api/workorders/5/executors"},
                                       {"GET", "/api/workorders/5/executors"}}) {
        r = SendJson(method, path, "", admin.token);
        EXPECT_EQ(r.status, 200) << method << " " << path;
        EXPECT_EQ(r.body, kMainPage) << method << " " << path;
    }
}

}  // namespace
}  // namespace workorders_test
