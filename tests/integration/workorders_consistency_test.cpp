// What a write decides from is read inside its transaction, after the
// order's row is locked: a take racing a delete or a reassignment of the same
// order answers as if it ran wholly before or after it, and leaves no row of
// an order that no longer exists. Writes for a missing order answer 404 and
// write nothing. The lists read their two statements in one snapshot, skip
// rows that belong to no order, and delete and re-take get past executor rows
// without a member.

#include <algorithm>
#include <set>

#include "workorders_fixture.hpp"

namespace workorders_test {
namespace {

constexpr int kRounds = 40;

class WorkordersConsistencyTest : public WorkordersTest {
  protected:
    static HttpResponse Delete(int64_t order, const std::string& token) {
        return SendJson("DELETE", "/api/workorders/" + std::to_string(order), "", token);
    }
    static HttpResponse Reassign(int64_t order, const std::vector<int64_t>& members, const std::string& token) {
        return SendJson("PUT", "/api/workorders/" + std::to_string(order) + "/executors",
                        boost::json::serialize(
                            boost::json::object{{"executors", boost::json::array(members.begin(), members.end())}}),
                        token);
    }
    static std::string Body(const HttpResponse& r) { return std::to_string(r.status) + " " + r.body; }
};

TEST_F(WorkordersConsistencyTest, ATakeRacingADeleteTakesFirstOrAnswers404AndLeavesNoRows) {
    auto admin = Admin("chief");
    auto alice = Operator("alice");
    std::set<int> takeStatuses;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int64_t order = CreateOrder(admin.token);
        Assign(order, {alice.id});
        HttpResponse taken, deleted;
        AllAtOnce({[&] {
                       taken = Take(order, TakeBody({alice.id}, {"gloves", "mask"}), alice.token);
                   },
                   [&] { deleted = Delete(order, admin.token); }});
        ASSERT_EQ(deleted.status, 200) << Body(deleted);
        ASSERT_TRUE(taken.status == 200 || taken.status == 404) << Body(taken);
        if (taken.status == 404) {
            EXPECT_EQ(taken.body, ErrorBody(404, "Work order not found"));
        }
        takeStatuses.insert(taken.status);
        EXPECT_EQ(OrphanRows(), 0);
        EXPECT_EQ(Breaches(), std::vector<std::string>{});
        EXPECT_EQ(MemberStatus(alice.id), "standby");
    }
    // Not a condition: which sides the rounds fell on.
    std::cout << "[ measure  ] take answers seen:";
    for (int status : takeStatuses) std::cout << " " << status;
    std::cout << std::endl;
}

TEST_F(WorkordersConsistencyTest, ATakeRacingAReassignmentEitherStartsTheOrderOrIsRefused403) {
    auto admin = Admin("chief");
    auto alice = Operator("alice");
    auto bob = Operator("bob");
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int64_t order = CreateOrder(admin.token);
        Assign(order, {alice.id});
        HttpResponse taken, reassigned;
        AllAtOnce({[&] { taken = Take(order, TakeBody({alice.id}, {"gloves"}), alice.token); },
                   [&] { reassigned = Reassign(order, {bob.id}, admin.token); }});
        const auto executors = Rows("SELECT Executors FROM executors WHERE ID = " + std::to_string(order));
        const std::string status = Scalar("SELECT Status FROM orders WHERE ID = " + std::to_string(order));
        if (taken.status == 200) {
            // The take came first: the order is in progress, so its executors stay.
            EXPECT_EQ(reassigned.status, 409) << Body(reassigned);
            EXPECT_EQ(status, "progress");
            EXPECT_EQ(executors, (std::vector<std::vector<std::string>>{{std::to_string(alice.id)}}));
        } else {
            EXPECT_EQ(taken.body, ErrorBody(403, "You are not assigned to this work order")) << Body(taken);
            EXPECT_EQ(reassigned.status, 200) << Body(reassigned);
            EXPECT_EQ(status, "pending");
            EXPECT_EQ(executors, (std::vector<std::vector<std::string>>{{std::to_string(bob.id)}}));
        }
        EXPECT_EQ(Breaches(), std::vector<std::string>{});
        // Free alice for the next round.
        ASSERT_EQ(Delete(order, admin.token).status, 200);
        EXPECT_EQ(OrphanRows(), 0);
    }
}

TEST_F(WorkordersConsistencyTest, WritesForAMissingOrderAnswer404AndWriteNothing) {
    auto admin = Admin("chief");
    auto alice = Operator("alice");
    const int64_t gone = CreateOrder(admin.token);
    Assign(gone, {alice.id});
    Db().Exec("INSERT INTO safetychecklist (ID, SafetyChecklist) VALUES (" + std::to_string(gone) + ", 'gloves')");
    // Rows the order left behind, as a database without the fixes may hold them.
    Db().Exec("DELETE FROM orders WHERE ID = " + std::to_string(gone));
    const std::string id = std::to_string(gone);
    const std::string notFound = ErrorBody(404, "Work order not found");

    struct Case {
        std::string method;
        std::string path;
        std::string body;
    };
    const Case cases[] = {
        {"PUT", "/api/workorders/" + id + "/checklist", R"({"checklist_items":["new"]})"},
        {"PUT", "/api/workorders/424242/checklist", R"({"checklist_items":["new"]})"},
        {"GET", "/api/workorders/" + id + "/checklist", ""},
        {"POST", "/api/workorders/" + id + "/take", TakeBody({alice.id}, {"new"})},
        {"POST", "/api/workorders/424242/take", TakeBody({alice.id}, {"new"})},
        {"PATCH", "/api/workorders/" + id + "/complete", R"({"status":"completed"})"},
    };
    const auto before = Rows(
        "SELECT 'e', ID, Executors FROM executors UNION ALL SELECT 's', ID, SafetyChecklist FROM safetychecklist "
        "UNION ALL SELECT 'm', ID, Status FROM members ORDER BY 1, 2, 3");
    for (const auto& c : cases) {
        auto r = SendJson(c.method, c.path, c.body, alice.token);
        EXPECT_EQ(r.status, 404) << c.method << " " << c.path;
        EXPECT_EQ(r.body, notFound) << c.method << " " << c.path;
    }
    EXPECT_EQ(Rows("SELECT 'e', ID, Executors FROM executors UNION ALL SELECT 's', ID, SafetyChecklist FROM "
                   "safetychecklist UNION ALL SELECT 'm', ID, Status FROM members ORDER BY 1, 2, 3"),
              before);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM orders"), "0");

    // Deleting the id removes what it left behind.
    EXPECT_EQ(Delete(gone, admin.token).status, 200);
    EXPECT_EQ(OrphanRows(), 0);
}

// An Operator's list read while the Admin moves the order between the
// Operator and someone else: every order it shows lists the Operator.
TEST_F(WorkordersConsistencyTest, TheOperatorListShowsEachOrderWithTheExecutorsItWasListedFor) {
    auto admin = Admin("chief");
    auto alice = Operator("alice");
    auto bob = Operator("bob");
    const int64_t order = CreateOrder(admin.token);
    Assign(order, {alice.id});
    std::atomic<bool> done{false};
    std::vector<std::string> wrong;
    std::thread lister([&] {
        while (!done) {
            auto r = SendJson("GET", "/api/workorders", "", alice.token);
            if (r.status != 200) {
                wrong.push_back(Body(r));
                continue;
            }
            auto list = Json(r);
            if (list.is_null()) continue;
            for (const auto& o : list.as_array()) {
                const auto& executors = o.at("executors");
                bool listed =
                    executors.is_array() && std::find(executors.as_array().begin(), executors.as_array().end(),
                                                      boost::json::value(alice.id)) != executors.as_array().end();
                if (!listed) wrong.push_back(boost::json::serialize(o));
            }
        }
    });
    for (int i = 0; i < 150; ++i) ASSERT_EQ(Reassign(order, {i % 2 == 0 ? bob.id : alice.id}, admin.token).status, 200);
    done = true;
    lister.join();
    EXPECT_EQ(wrong, std::vector<std::string>{});
}

TEST_F(WorkordersConsistencyTest, ListsSkipExecutorRowsOfNoOrderWithOneWarningLine) {
    auto admin = Admin("chief");
    auto alice = Operator("alice");
    const int64_t order = CreateOrder(admin.token);
    Assign(order, {alice.id});
    // Two rows of an order id that names no order, one of them the caller's.
    Db().Exec("INSERT INTO executors (ID, Executors) VALUES (9999, " + std::to_string(alice.id) + "), (9999, 77)");
    int orphans = 2;
    if (TestDatabase::OtherSchema()) {
        // These tables allow an executor row without an order id.
        Db().Exec("INSERT INTO executors (ID, Executors) VALUES (NULL, " + std::to_string(alice.id) + ")");
        ++orphans;
    }
    const std::string listed = R"("executors":[)" + std::to_string(alice.id) + "]";
    for (const auto* caller : {&admin, &alice}) {
        auto r = SendJson("GET", "/api/workorders", "", caller->token);
        ASSERT_EQ(r.status, 200) << r.body;
        auto list = Json(r).as_array();
        ASSERT_EQ(list.size(), 1u) << r.body;
        EXPECT_EQ(list[0].at("id"), order);
        EXPECT_NE(r.body.find(listed), std::string::npos) << r.body;
    }
    auto log = ServerLog();
    const std::string adminWarning =
        "Warning: " + std::to_string(orphans) + " executor rows belong to no order and were left out of the list";
    EXPECT_NE(log.find(adminWarning), std::string::npos) << log;
    EXPECT_EQ(log.find("[ERROR]"), std::string::npos) << log;
}

TEST_F(WorkordersConsistencyTest, DeleteAndTakeGetPastExecutorRowsWithoutAMember) {
    auto admin = Admin("chief");
    auto alice = Operator("alice");
    for (const char* step : {"take", "delete"}) {
        SCOPED_TRACE(step);
        const int64_t order = CreateOrder(admin.token);
        Assign(order, {alice.id});
        Db().Exec("INSERT INTO executors (ID, Executors) VALUES (" + std::to_string(order) + ", NULL)");
        if (std::string(step) == "take") {
            auto r = Take(order, TakeBody({alice.id}, {"gloves"}), alice.token);
            EXPECT_EQ(r.status, 200) << r.body;
            EXPECT_EQ(Rows("SELECT IFNULL(Executors, 'NULL') FROM executors WHERE ID = " + std::to_string(order)),
                      (std::vector<std::vector<std::string>>{{std::to_string(alice.id)}}));
        }
        auto r = Delete(order, admin.token);
        EXPECT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM executors"), "0");
        EXPECT_EQ(MemberStatus(alice.id), "standby");
    }
}

}  // namespace
}  // namespace workorders_test
