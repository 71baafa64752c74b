// Taking and completing work orders over HTTP: the checks in their order,
// what the writes change, and takes racing for one member.

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "workorders_fixture.hpp"

namespace workorders_test {
namespace {

class WorkordersTakeTest : public WorkordersTest {
  protected:
    // One request to a route with an order id, and its expected answer.
    struct Case {
        std::string id;
        std::string body;
        std::string token;
        int status;
        std::string answer;
    };

    // What a take may change, for checking that a refused one changed nothing.
    static std::vector<std::vector<std::string>> Snapshot() {
        return Rows(
            "SELECT 'o', ID, Status, TimeSort FROM orders UNION ALL SELECT 'e', ID, Executors, '' FROM executors "
            "UNION ALL SELECT 's', ID, SafetyChecklist, '' FROM safetychecklist UNION ALL "
            "SELECT 'm', ID, Status, Name FROM members");
    }
};

TEST_F(WorkordersTakeTest, TakeReplacesExecutorsAndChecklistAndPutsMembersOnTheJob) {
    auto alice = Operator("alice");
    auto bob = Operator("bob");
    auto carol = Operator("carol");
    const int64_t order = CreateOrder(alice.token);
    const int64_t other = CreateOrder(alice.token);
    Assign(order, {alice.id, carol.id});
    Assign(other, {carol.id});
    Db().Exec("INSERT INTO safetychecklist (ID, SafetyChecklist) VALUES (" + std::to_string(order) + ", 'old')");

    auto r = Take(order, TakeBody({bob.id, alice.id, bob.id}, {"gloves", "lock out"}), alice.token);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, R"({"data":{"id":)" + std::to_string(order) + R"(},"message":"Order taken successfully"})");

    const std::string id = std::to_string(order);
    // Read through the order-id index: in insertion order.
    EXPECT_EQ(Rows("SELECT Executors FROM executors WHERE ID = " + id),
              (std::vector<std::vector<std::string>>{
                  {std::to_string(bob.id)}, {std::to_string(alice.id)}, {std::to_string(bob.id)}}));
    EXPECT_EQ(Rows("SELECT SafetyChecklist FROM safetychecklist WHERE ID = " + id),
              (std::vector<std::vector<std::string>>{{"gloves"}, {"lock out"}}));
    EXPECT_EQ(Scalar("SELECT Status FROM orders WHERE ID = " + id), "progress");
    // The time stamp becomes the database's clock.
    EXPECT_EQ(Scalar("SELECT TimeSort IS NOT NULL AND TimeSort <> '' FROM orders WHERE ID = " + id), "1");
    EXPECT_EQ(MemberStatus(alice.id), "onjob");
    EXPECT_EQ(MemberStatus(bob.id), "onjob");
    // Dropped from the order, carol keeps her status and her other order.
    EXPECT_EQ(MemberStatus(carol.id), "standby");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM executors WHERE Executors = " + std::to_string(carol.id)), "1");

    // The taker may list nobody: the order is left without executors.
    auto free = Operator("dave");
    const int64_t third = CreateOrder(free.token);
    Assign(third, {free.id});
    ASSERT_EQ(Take(third, R"({"status":"progress"})", free.token).status, 200);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM executors WHERE ID = " + std::to_string(third)), "0");
    EXPECT_EQ(MemberStatus(free.id), "standby");
    EXPECT_EQ(Take(third, R"({"status":"progress"})", free.token).status, 403);
}

TEST_F(WorkordersTakeTest, TakeChecksIdThenBodyThenStatusThenAssignment) {
    auto alice = Operator("alice");
    auto bob = Operator("bob");
    const int64_t order = CreateOrder(alice.token);
    Assign(order, {alice.id});
    const std::string id = std::to_string(order);
    const std::string good = TakeBody({alice.id}, {"gloves"});
    const std::string forbidden = ErrorBody(403, "You are not assigned to this work order");
    const Case cases[] = {
        {"abc", "", alice.token, 400, ErrorBody(400, "Invalid Order ID")},
        {"+", good, alice.token, 400, ErrorBody(400, "Invalid Order ID")},
        {"1.5", good, alice.token, 400, ErrorBody(400, "Invalid Order ID")},
        {"99999999999999999999", good, alice.token, 400, ErrorBody(400, "Invalid Order ID")},
        {id, "", alice.token, 400, ErrorBody(400, "Invalid request payload", "EOF")},
        {id, "null", alice.token, 400, ErrorBody(400, "Status must be 'progress' to take order")},
        {id, TakeBody({alice.id}, {}, "Progress"), alice.token, 400,
         ErrorBody(400, "Status must be 'progress' to take order")},
        // The status is checked before the caller's assignment.
        {id, TakeBody({bob.id}, {}, "done"), bob.token, 400, ErrorBody(400, "Status must be 'progress' to take order")},
        // Naming oneself in the body does not make one an executor.
        {id, TakeBody({bob.id}, {}), bob.token, 403, forbidden},
        // An id that names no order.
        {"-3", good, alice.token, 404, ErrorBody(404, "Work order not found")},
    };
    const auto before = Snapshot();
    for (const auto& c : cases) {
        auto r = SendJson("POST", "/api/workorders/" + c.id + "/take", c.body, c.token);
        EXPECT_EQ(r.status, c.status) << c.id << " " << c.body;
        EXPECT_EQ(r.body, c.answer) << c.id << " " << c.body;
    }
    EXPECT_EQ(Snapshot(), before);

    // A fresh order has no executors, so nobody can take it.
    const int64_t fresh = CreateOrder(alice.token);
    EXPECT_EQ(Take(fresh, TakeBody({alice.id}, {}), alice.token).body, forbidden);
}

TEST_F(WorkordersTakeTest, OrderIdsMayCarryASignAndLeadingZeros) {
    auto alice = Operator("alice");
    for (int i = 0; i < 7; ++i) CreateOrder(alice.token);
    Assign(7, {alice.id});
    auto r = SendJson("POST", "/api/workorders/+007/take", TakeBody({}, {"x"}), alice.token);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"data":{"id":7},"message":"Order taken successfully"})");
    EXPECT_EQ(Scalar("SELECT Status FROM orders WHERE ID = 7"), "progress");
}

TEST_F(WorkordersTakeTest, TakeRefusesUnknownMembersAsAFailureAndWritesNothing) {
    auto alice = Operator("alice");
    auto nulled = Operator("nulled");
    Db().Exec("UPDATE members SET Status = NULL WHERE ID = " + std::to_string(nulled.id));
    const int64_t order = CreateOrder(alice.token);
    Assign(order, {alice.id});

    const std::vector<int64_t> refused[] = {{alice.id, 4242}, {alice.id, nulled.id}};
    const auto before = Snapshot();
    for (const auto& executors : refused) {
        auto r = Take(order, TakeBody(executors, {"new"}), alice.token);
        EXPECT_EQ(r.status, 500) << r.body;
        EXPECT_EQ(r.body, ErrorBody(500, "Failed to take order"));
        EXPECT_EQ(Snapshot(), before);
    }
    const std::string log = ServerLog();
    EXPECT_NE(log.find("[ERROR] Failed to take order: executor with ID 4242 not found"), std::string::npos);
    EXPECT_NE(log.find("[ERROR] Failed to take order: failed to query executor status: "), std::string::npos);
}

// A listed member on another job is the taker's stale view of who is free:
// 409 naming the first such member in list order, after the checks of the
// order and the caller, with nothing written and no error logged.
TEST_F(WorkordersTakeTest, ATakeListingABusyMemberIsAConflictNamingThem) {
    auto alice = Operator("alice");
    auto bob = Operator("bob");
    auto busy = Operator("busy-bee");
    auto other = Operator("other-bee");
    Db().Exec("UPDATE members SET Status = 'onjob' WHERE ID IN (" + std::to_string(busy.id) + ", " +
              std::to_string(other.id) + ")");
    const int64_t order = CreateOrder(alice.token);
    Assign(order, {alice.id, busy.id});
    Db().Exec("INSERT INTO safetychecklist (ID, SafetyChecklist) VALUES (" + std::to_string(order) + ", 'old')");
    const std::string id = std::to_string(order);
    const Case cases[] = {
        {id, TakeBody({alice.id, busy.id}, {"x"}), alice.token, 409,
         ErrorBody(409, "busy-bee is already on another job")},
        {id, TakeBody({other.id, busy.id}, {"x"}), alice.token, 409,
         ErrorBody(409, "other-bee is already on another job")},
        // The order and the caller are checked first, as before.
        {id, TakeBody({busy.id}, {"x"}), bob.token, 403, ErrorBody(403, "You are not assigned to this work order")},
        {"424242", TakeBody({busy.id}, {"x"}), alice.token, 404, ErrorBody(404, "Work order not found")},
    };
    const auto before = Snapshot();
    for (const auto& c : cases) {
        auto r = SendJson("POST", "/api/workorders/" + c.id + "/take", c.body, c.token);
        EXPECT_EQ(r.status, c.status) << c.body;
        EXPECT_EQ(r.body, c.answer) << c.body;
    }
    EXPECT_EQ(Snapshot(), before);

    // A client looping on the refusal writes no error line at all.
    for (int i = 0; i < 40; ++i) ASSERT_EQ(Take(order, TakeBody({busy.id}, {"x"}), alice.token).status, 409);
    EXPECT_EQ(ServerLog().find("[ERROR]"), std::string::npos) << ServerLog();

    // Members on this very order are busy too: a second take with them is refused.
    ASSERT_EQ(Take(order, TakeBody({alice.id}, {"x"}), alice.token).status, 200);
    EXPECT_EQ(Take(order, TakeBody({alice.id}, {"x"}), alice.token).body,
              ErrorBody(409, "alice is already on another job"));
}

// Many takes of different orders name the same free member at once: the
// member ends up on exactly one of them.
TEST_F(WorkordersTakeTest, ConcurrentTakesNeverPutOneMemberOnTwoOrders) {
    auto taker = Operator("taker");
    auto wanted = Operator("wanted");
    constexpr int kTakes = 16;
    std::vector<int64_t> orders;
    for (int i = 0; i < kTakes; ++i) {
        orders.push_back(CreateOrder(taker.token));
        Assign(orders.back(), {taker.id});
    }

    std::atomic<int> succeeded{0};
    std::atomic<int> refused{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int64_t order : orders) {
        threads.emplace_back([&, order] {
            while (!go.load()) std::this_thread::yield();
            auto r = Take(order, TakeBody({wanted.id}, {"gloves"}), taker.token);
            if (r.status == 200) ++succeeded;
            if (r.status == 409 && r.body == ErrorBody(409, "wanted is already on another job")) ++refused;
        });
    }
    go = true;
    for (auto& t : threads) t.join();

    EXPECT_EQ(succeeded.load(), 1);
    EXPECT_EQ(refused.load(), kTakes - 1);
    EXPECT_EQ(MemberStatus(wanted.id), "onjob");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM executors e JOIN orders o ON o.ID = e.ID WHERE o.Status = 'progress' "
                     "AND e.Executors = " +
                     std::to_string(wanted.id)),
              "1");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM orders WHERE Status = 'progress'"), "1");
}

TEST_F(WorkordersTakeTest, CompleteNeedsAssignmentThenAChecklistAndFreesTheMembers) {
    auto alice = Operator("alice");
    auto bob = Operator("bob");
    auto outsider = Operator("outsider");
    const int64_t order = CreateOrder(alice.token);
    Assign(order, {alice.id, bob.id});
    Db().Exec("UPDATE members SET Status = 'onjob'");
    const std::string id = std::to_string(order);
    const std::string done = R"({"status":"completed","completed_at_display":"2024-05-01 16:00"})";
    const Case cases[] = {
        {"x", "", alice.token, 400, ErrorBody(400, "Invalid Order ID")},
        {id, "", alice.token, 400, ErrorBody(400, "Invalid request payload", "EOF")},
        {id, R"({"status":"Completed"})", alice.token, 400, ErrorBody(400, "Status must be 'completed'")},
        {id, R"({"status":"done"})", outsider.token, 400, ErrorBody(400, "Status must be 'completed'")},
        {id, done, outsider.token, 403, ErrorBody(403, "You are not assigned to this work order")},
        // The checklist is checked only after the assignment.
        {id, done, alice.token, 400,
         ErrorBody(400, "Safety checklist must be completed before finishing the work order")},
    };
    for (const auto& c : cases) {
        auto r = SendJson("PATCH", "/api/workorders/" + c.id + "/complete", c.body, c.token);
        EXPECT_EQ(r.status, c.status) << c.id << " " << c.body;
        EXPECT_EQ(r.body, c.answer) << c.id << " " << c.body;
    }
    EXPECT_EQ(MemberStatus(alice.id), "onjob");

    Db().Exec("INSERT INTO safetychecklist (ID, SafetyChecklist) VALUES (" + id + ", 'gloves')");
    auto r = Complete(order, done, alice.token);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, R"({"data":{"id":)" + id + R"(},"message":"Order completed successfully"})");
    EXPECT_EQ(Rows("SELECT Status, CompletedAt FROM orders WHERE ID = " + id),
              (std::vector<std::vector<std::string>>{{"completed", "2024-05-01 16:00"}}));
    EXPECT_EQ(MemberStatus(alice.id), "standby");
    EXPECT_EQ(MemberStatus(bob.id), "standby");
    EXPECT_EQ(MemberStatus(outsider.id), "onjob");
    // Executors and checklist stay with the order.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM executors WHERE ID = " + id), "2");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM safetychecklist WHERE ID = " + id), "1");

    // Without a completion time the column gets the empty text.
    ASSERT_EQ(Complete(order, R"({"status":"completed"})", alice.token).status, 200);
    EXPECT_EQ(Scalar("SELECT CONCAT('[', CompletedAt, ']') FROM orders WHERE ID = " + id), "[]");
}

// What take, complete and delete leave of one order and its one member, for
// comparing a race's outcome with the serial orders of its requests.
struct OrderState {
    bool exists = true;
    bool possible = true;  // false once a step could not have succeeded here
    std::string status = "pending";
    std::vector<std::string> executors;
    std::vector<std::string> checklist;
    std::string member = "standby";
    bool operator==(const OrderState&) const = default;
};

std::string Describe(const OrderState& s) {
    std::string out = s.exists ? "order " + s.status : "no order";
    out += ", executors [";
    for (const auto& e : s.executors) out += e + " ";
    out += "], checklist [";
    for (const auto& c : s.checklist) out += c + " ";
    return out + "], member " + s.member;
}

// Take, complete and delete sent at once on one order, round after round:
// each request gets one of its own answers, and the rows always end as some
// serial order of the requests that succeeded leaves them (a failed one
// changes nothing).
TEST_F(WorkordersTakeTest, TakeCompleteAndDeleteRacingOnOneOrderEndAsSomeSerialOrder) {
    auto admin = Admin("chief");
    auto alice = Operator("alice");
    const std::string member = std::to_string(alice.id);
    const std::string take = TakeBody({alice.id}, {"gloves"});
    const std::string done = R"({"status":"completed","completed_at_display":"2024-05-01 16:00"})";

    // The effects of the successful requests, as the repository writes them.
    // A take or completion succeeds only while the order exists (after a
    // delete it answers 404 and writes nothing).
    const std::function<void(OrderState&)> takeEffect = [&](OrderState& s) {
        s.possible = s.possible && s.exists;
        s.executors = {member};
        s.checklist = {"gloves"};
        s.status = "progress";
        s.member = "onjob";
    };
    const std::function<void(OrderState&)> completeEffect = [&](OrderState& s) {
        s.possible = s.possible && s.exists;
        s.status = "completed";
        if (std::find(s.executors.begin(), s.executors.end(), member) != s.executors.end()) s.member = "standby";
    };
    const std::function<void(OrderState&)> deleteEffect = [&](OrderState& s) {
        // Deleting releases the order's members.
        if (std::find(s.executors.begin(), s.executors.end(), member) != s.executors.end()) s.member = "standby";
        s.exists = false;
        s.executors.clear();
        s.checklist.clear();
    };

    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int64_t order = CreateOrder(admin.token);
        const std::string id = std::to_string(order);
        // One client call per round for the set-up and one for the outcome:
        // the rounds stay cheap.
        Db().Exec("INSERT INTO executors (ID, Executors) VALUES (" + id + ", " + member +
                  "); INSERT INTO safetychecklist (ID, SafetyChecklist) VALUES (" + id +
                  ", 'old'); UPDATE members SET Status = 'standby'");

        HttpResponse taken, completed, deleted;
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        threads.emplace_back([&] {
            while (!go) std::this_thread::yield();
            taken = Take(order, take, alice.token);
        });
        threads.emplace_back([&] {
            while (!go) std::this_thread::yield();
            completed = Complete(order, done, alice.token);
        });
        threads.emplace_back([&] {
            while (!go) std::this_thread::yield();
            deleted = SendJson("DELETE", "/api/workorders/" + id, "", admin.token);
        });
        go = true;
        for (auto& t : threads) t.join();

        // Each answer is one the request can give: done, refused by a check
        // that ran before the write (the delete came first), or failed whole.
        const std::vector<std::string> takeAnswers = {
            R"({"data":{"id":)" + id + R"(},"message":"Order taken successfully"})",
            ErrorBody(404, "Work order not found"), ErrorBody(403, "You are not assigned to this work order"),
            ErrorBody(500, "Failed to take order")};
        const std::vector<std::string> completeAnswers = {
            R"({"data":{"id":)" + id + R"(},"message":"Order completed successfully"})",
            ErrorBody(404, "Work order not found"), ErrorBody(403, "You are not assigned to this work order"),
            ErrorBody(400, "Safety checklist must be completed before finishing the work order"),
            ErrorBody(500, "Failed to complete order")};
        const std::vector<std::string> deleteAnswers = {
            R"({"data":{"id":)" + id + R"(},"message":"Order deleted successfully"})",
            ErrorBody(500, "Failed to delete order")};
        auto answered = [](const HttpResponse& r, const std::vector<std::string>& allowed) {
            return std::find(allowed.begin(), allowed.end(), r.body) != allowed.end();
        };
        EXPECT_TRUE(answered(taken, takeAnswers)) << taken.status << " " << taken.body;
        EXPECT_TRUE(answered(completed, completeAnswers)) << completed.status << " " << completed.body;
        EXPECT_TRUE(answered(deleted, deleteAnswers)) << deleted.status << " " << deleted.body;

        std::vector<std::function<void(OrderState&)>> effects;
        if (taken.status == 200) effects.push_back(takeEffect);
        if (completed.status == 200) effects.push_back(completeEffect);
        if (deleted.status == 200) effects.push_back(deleteEffect);

        OrderState seen;
        seen.exists = false;
        for (auto& row :
             Rows("SELECT 'o', Status, 0 FROM orders WHERE ID = " + id +
                  " UNION ALL SELECT 'e', Executors, 0 FROM executors WHERE ID = " + id +
                  " UNION ALL SELECT 's', SafetyChecklist, 0 FROM safetychecklist WHERE ID = " + id +
                  " UNION ALL SELECT 'm', Status, 0 FROM members WHERE ID = " + member + " ORDER BY 1, 2")) {
            if (row[0] == "o") {
                seen.exists = true;
                seen.status = row[1];
            }
            if (row[0] == "e") seen.executors.push_back(row[1]);
            if (row[0] == "s") seen.checklist.push_back(row[1]);
            if (row[0] == "m") seen.member = row[1];
        }

        std::vector<size_t> perm(effects.size());
        for (size_t i = 0; i < perm.size(); ++i) perm[i] = i;
        bool serial = false;
        do {
            OrderState s;
            s.executors = {member};
            s.checklist = {"old"};
            for (size_t i : perm) effects[i](s);
            if (!s.exists) s.status = "pending";
            serial = serial || s == seen;
        } while (std::next_permutation(perm.begin(), perm.end()));
        EXPECT_TRUE(serial) << "no serial order of the successful requests leaves " << Describe(seen) << " (take "
                            << taken.status << ", complete " << completed.status << ", delete " << deleted.status
                            << ")";
    }
}

}  // namespace
}  // namespace workorders_test
