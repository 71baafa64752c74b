// Orders on hold: POST /api/workorders/:id/hold and /resume. A hold frees the
// order's technicians (a member is "onjob" only while an order in progress
// that is not on hold lists them), stays "progress" in the lists with a
// "hold" key of its own, and writes its history event in its transaction. A
// resume brings the technicians back, unless one has taken another job
// meanwhile. On the data-model schema (no order_holds) both routes answer 501
// and nothing else changes.

#include "workorders_fixture.hpp"

namespace workorders_test {
namespace {

// Hold body reused across tests; its reason and text reappear in history details and in the lists'
// "hold" key.
constexpr const char* kParts = R"({"reason":"parts","text":"Seal kit ordered"})";

class HoldTest : public WorkordersTest {
  protected:
    // Builds an order's action route, e.g. Path(7, "hold") gives "/api/workorders/7/hold".
    static std::string Path(int64_t order, const std::string& action) {
        return "/api/workorders/" + std::to_string(order) + "/" + action;
    }
    static HttpResponse Hold(int64_t order, const std::string& body, const std::string& token) {
        return SendJson("POST", Path(order, "hold"), body, token);
    }
    static HttpResponse Resume(int64_t order, const std::string& token) {
        // A resume is sent with an empty body.
        return SendJson("POST", Path(order, "resume"), "", token);
    }
    // An order in progress with the member as its only executor.
    static int64_t InProgress(const Caller& member) {
        const int64_t order = CreateOrder(member.token);
        Assign(order, {member.id});
        // The take moves the order to progress and makes the member onjob, which the hold tests
        // start from.
        EXPECT_EQ(Take(order, TakeBody({member.id}, {"lockout"}), member.token).status, 200);
        return order;
    }
    // Expected success body, e.g. Answer(5, "Work order resumed") gives
    // {"data":{"id":5},"message":"Work order resumed"}.
    static std::string Answer(int64_t order, const std::string& message) {
        return R"({"data":{"id":)" + std::to_string(order) + R"(},"message":")" + message + R"("})";
    }
    static std::vector<std::string> Kinds(int64_t order) {
        std::vector<std::string> kinds;
        // Read straight from the table, ordered by At and then ID, so events of the same instant
        // keep their insert order.
        for (const auto& row :
             Rows("SELECT Kind FROM order_events WHERE OrderID = " + std::to_string(order) + " ORDER BY At, ID"))
            kinds.push_back(row.at(0));
        return kinds;
    }
    // The listed order with the id, from an Admin's whole list.
    static boost::json::object Listed(const std::string& body, int64_t order) {
        const boost::json::value list = boost::json::parse(body);
        // An Admin's list is a top-level array; a missing order records a failure and returns an
        // empty object, so the caller's comparisons fail instead of throwing.
        for (const auto& o : list.as_array())
            if (o.at("id").as_int64() == order) return o.as_object();
        ADD_FAILURE() << "order " << order << " not listed: " << body;
        return {};
    }
};

TEST_F(HoldTest, AHeldOrdersTechnicianIsFreeForAnotherJobAndComesBackOnResume) {
    if (TestDatabase::OtherSchema()) GTEST_SKIP() << "the data-model schema has no order_holds";
    auto alice = Operator("alice");
    const int64_t pump = InProgress(alice);
    const int64_t press = CreateOrder(alice.token);
    Assign(press, {alice.id});
    // Refused with 409 because alice is onjob on the pump.
    EXPECT_EQ(Take(press, TakeBody({alice.id}, {"lockout"}), alice.token).status, 409) << "alice is on the pump";

    auto held = Hold(pump, kParts, alice.token);
    EXPECT_EQ(held.status, 200);
    EXPECT_EQ(held.body, Answer(pump, "Work order put on hold"));
    // The hold frees alice while the pump itself stays in progress.
    EXPECT_EQ(MemberStatus(alice.id), "standby");
    EXPECT_EQ(Scalar("SELECT Status FROM orders WHERE ID = " + std::to_string(pump)), "progress");

    // Free while the pump waits: she takes the press.
    ASSERT_EQ(Take(press, TakeBody({alice.id}, {"lockout"}), alice.token).status, 200);
    EXPECT_EQ(MemberStatus(alice.id), "onjob");

    // Busy on the press, she cannot be brought back to the pump.
    auto busy = Resume(pump, alice.token);
    // The resume is refused because alice is onjob on the press, and the hold row stays.
    EXPECT_EQ(busy.status, 409);
    EXPECT_EQ(busy.body, ErrorBody(409, "alice is already on another job"));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM order_holds"), "1");

    // The press done, the held pump does not keep her on a job.
    ASSERT_EQ(Complete(press, R"({"status":"completed","completed_at_display":"16:00"})", alice.token).status, 200);
    // Finishing the press leaves her on standby, since the pump that also lists her is held.
    EXPECT_EQ(MemberStatus(alice.id), "standby");

    auto resumed = Resume(pump, alice.token);
    EXPECT_EQ(resumed.status, 200);
    EXPECT_EQ(resumed.body, Answer(pump, "Work order resumed"));
    // The resume puts her back onjob and removes the hold row.
    EXPECT_EQ(MemberStatus(alice.id), "onjob");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM order_holds"), "0");
    // Assign writes no event, so the history reads create, take, hold, resume.
    EXPECT_EQ(Kinds(pump), (std::vector<std::string>{"create", "take", "hold", "resume"}));

    const boost::json::value history = Json(SendJson("GET", Path(pump, "history"), "", alice.token));
    const auto& events = history.at("data").as_array();
    // The hold event carries executors, reason and text; the resume event carries no text.
    EXPECT_EQ(events.at(2).at("details"), boost::json::parse(R"({"executors":[)" + std::to_string(alice.id) +
                                                             R"(],"reason":"parts","text":"Seal kit ordered"})"));
    EXPECT_EQ(events.at(2).at("memberName"), "alice");
    EXPECT_EQ(events.at(3).at("details"),
              boost::json::parse(R"({"executors":[)" + std::to_string(alice.id) + R"(],"reason":"parts"})"));
}

// A technician on two orders in progress (assigned by hand) stays on a job
// while one of them is not on hold.
TEST_F(HoldTest, ATechnicianStaysOnAJobWhileAnotherActiveOrderListsThem) {
    if (TestDatabase::OtherSchema()) GTEST_SKIP() << "the data-model schema has no order_holds";
    auto alice = Operator("alice");
    const int64_t pump = InProgress(alice);
    const int64_t belt = CreateOrder(alice.token);
    Assign(belt, {alice.id});
    // Set to progress directly in the table, so alice is listed on two orders in progress without
    // a second take.
    Db().Exec("UPDATE orders SET Status = 'progress' WHERE ID = " + std::to_string(belt));
    ASSERT_EQ(Hold(pump, kParts, alice.token).status, 200);
    // Still onjob, because the belt lists her and is not held.
    EXPECT_EQ(MemberStatus(alice.id), "onjob");
    ASSERT_EQ(Hold(belt, R"({"reason":"production"})", alice.token).status, 200);
    // With both orders held, nothing keeps her on a job.
    EXPECT_EQ(MemberStatus(alice.id), "standby");
}

TEST_F(HoldTest, WhoMayHoldAndResumeAndWhatIsRefused) {
    if (TestDatabase::OtherSchema()) GTEST_SKIP() << "the data-model schema has no order_holds";
    auto alice = Operator("alice");
    auto bob = Operator("bob");
    auto boss = Admin("boss");
    const int64_t pump = InProgress(alice);
    const int64_t pending = CreateOrder(alice.token);
    Assign(pending, {alice.id});
    struct Case {
        std::string what;
        int64_t order;
        std::string action;
        std::string body;
        std::string token;
        int status;
        std::string message;
    };
    // 501 characters, one over the 500 limit.
    const std::string longText(501, 'x');
    const Case cases[] = {
        {"unknown reason", pump, "hold", R"({"reason":"lunch"})", alice.token, 400,
         "Invalid hold reason. Must be: parts, production, contractor, or other"},
        {"no reason", pump, "hold", R"({"text":"x"})", alice.token, 400,
         "Invalid hold reason. Must be: parts, production, contractor, or other"},
        {"other without text", pump, "hold", R"({"reason":"other","text":"  "})", alice.token, 400,
         "Hold text is required when the reason is other"},
        {"text too long", pump, "hold", R"({"reason":"parts","text":")" + longText + R"("})", alice.token, 400,
         "Hold text must be at most 500 characters"},
        {"not JSON", pump, "hold", "{", alice.token, 400, "Invalid request payload"},
        {"not an executor", pump, "hold", kParts, bob.token, 403, "You are not assigned to this work order"},
        {"no such order", 999999, "hold", kParts, boss.token, 404, "Work order not found"},
        {"pending order", pending, "hold", kParts, alice.token, 409,
         "Only a work order in progress can be put on hold"},
        {"resume of an order not on hold", pump, "resume", "", alice.token, 409, "Work order is not on hold"},
        {"resume by another member", pump, "resume", "", bob.token, 403, "You are not assigned to this work order"},
    };
    // Every case answers an error, and its message is checked along with the status.
    for (const auto& c : cases) {
        auto r = SendJson("POST", Path(c.order, c.action), c.body, c.token);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
        EXPECT_EQ(Json(r).at("message").as_string(), c.message) << c.what;
    }
    // None of the refused requests left a hold, so alice stays onjob.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM order_holds"), "0");
    EXPECT_EQ(MemberStatus(alice.id), "onjob");

    // An Admin may hold an order that is not theirs; a second hold is refused.
    EXPECT_EQ(Hold(pump, R"({"reason":"contractor","text":"Crane hire Friday"})", boss.token).status, 200);
    auto twice = Hold(pump, kParts, alice.token);
    EXPECT_EQ(twice.status, 409);
    EXPECT_EQ(twice.body, ErrorBody(409, "Work order is already on hold"));
    // A take on a held order is refused until it is resumed.
    auto take = Take(pump, TakeBody({alice.id}, {"lockout"}), alice.token);
    EXPECT_EQ(take.status, 409);
    EXPECT_EQ(take.body, ErrorBody(409, "Work order is on hold; resume it first"));
    // The stored hold still has the Admin's reason and id; the refused second hold did not replace
    // it.
    EXPECT_EQ(Rows("SELECT Reason, ReasonText, MemberID FROM order_holds"),
              (std::vector<std::vector<std::string>>{{"contractor", "Crane hire Friday", std::to_string(boss.id)}}));
    EXPECT_EQ(Kinds(pump), (std::vector<std::string>{"create", "take", "hold"}));
}

TEST_F(HoldTest, TwoHoldsAtOnceMakeOneHoldAndOneEvent) {
    if (TestDatabase::OtherSchema()) GTEST_SKIP() << "the data-model schema has no order_holds";
    auto alice = Operator("alice");
    auto boss = Admin("boss");
    const int64_t pump = InProgress(alice);
    std::vector<int> statuses(2);
    // Both holds are sent through AllAtOnce; sorting the statuses ignores which request succeeded.
    AllAtOnce({[&] { statuses[0] = Hold(pump, kParts, alice.token).status; },
               [&] { statuses[1] = Hold(pump, kParts, boss.token).status; }});
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, (std::vector<int>{200, 409}));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM order_holds"), "1");
    // Exactly one hold row and one hold event, whichever request won.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM order_events WHERE Kind = 'hold'"), "1");
}

// The lists keep every order's bytes; a held order gains its "hold" key.
TEST_F(HoldTest, ListsShowTheHoldAndLeaveOtherOrdersAsTheyWere) {
    if (TestDatabase::OtherSchema()) GTEST_SKIP() << "the data-model schema has no order_holds";
    auto alice = Operator("alice");
    auto boss = Admin("boss");
    const int64_t pump = InProgress(alice);
    const int64_t other = CreateOrder(alice.token);
    // The whole list and a limited list are each compared before and after the hold.
    const std::string paths[] = {"/api/workorders", "/api/workorders?limit=50"};
    std::vector<std::string> before;
    for (const auto& path : paths) before.push_back(SendJson("GET", path, "", boss.token).body);
    // No order carries a "hold" key before any hold.
    EXPECT_EQ(before[0].find("\"hold\""), std::string::npos);

    ASSERT_EQ(Hold(pump, kParts, alice.token).status, 200);
    for (size_t i = 0; i < std::size(paths); ++i) {
        const std::string after = SendJson("GET", paths[i], "", boss.token).body;
        // An order without a hold must list exactly as before.
        EXPECT_EQ(Listed(after, other), Listed(before[i], other)) << paths[i];
        auto held = Listed(after, pump);
        ASSERT_TRUE(held.contains("hold")) << after;
        auto hold = held.at("hold").as_object();
        EXPECT_EQ(held.at("status"), "progress");
        EXPECT_EQ(hold.at("reason"), "parts");
        EXPECT_EQ(hold.at("text"), "Seal kit ordered");
        EXPECT_EQ(hold.at("by"), "alice");
        EXPECT_EQ(hold.at("byId").as_int64(), alice.id);
        // Only the length of since is compared, against the microsecond form of 27 characters.
        EXPECT_EQ(hold.at("since").as_string().size(), std::string("2026-03-04T05:06:07.123456Z").size());
        // With its "hold" key removed, the held order must list exactly as before the hold.
        held.erase("hold");
        EXPECT_EQ(held, Listed(before[i], pump)) << paths[i];
    }
    // The technician's own list shows it too.
    auto own = SendJson("GET", "/api/workorders", "", alice.token);
    // Searched in the raw body: the hold object starts with its reason key.
    EXPECT_NE(own.body.find(R"("hold":{"reason":"parts")"), std::string::npos) << own.body;

    ASSERT_EQ(Resume(pump, alice.token).status, 200);
    // After the resume, the whole list is byte for byte as before the hold.
    EXPECT_EQ(SendJson("GET", paths[0], "", boss.token).body, before[0]);
}

TEST_F(HoldTest, CompletingOrDeletingAHeldOrderEndsItsHold) {
    if (TestDatabase::OtherSchema()) GTEST_SKIP() << "the data-model schema has no order_holds";
    auto alice = Operator("alice");
    auto boss = Admin("boss");
    const int64_t pump = InProgress(alice);
    ASSERT_EQ(Hold(pump, kParts, alice.token).status, 200);
    ASSERT_EQ(Complete(pump, R"({"status":"completed","completed_at_display":"16:00"})", alice.token).status, 200);
    // Completing the held order removes its hold row, and alice is on standby.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM order_holds"), "0");
    EXPECT_EQ(MemberStatus(alice.id), "standby");

    const int64_t press = InProgress(alice);
    ASSERT_EQ(Hold(press, kParts, alice.token).status, 200);
    // An Admin's delete of a held order also removes its hold row.
    ASSERT_EQ(SendJson("DELETE", "/api/workorders/" + std::to_string(press), "", boss.token).status, 200);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM order_holds"), "0");
    EXPECT_EQ(MemberStatus(alice.id), "standby");
}

TEST_F(HoldTest, WithoutTheTableBothRoutesAnswer501AndNothingChanges) {
    // Runs only on the data-model schema, which has no order_holds.
    if (!TestDatabase::OtherSchema()) GTEST_SKIP() << "db/schema.sql has order_holds";
    auto alice = Operator("alice");
    const int64_t pump = InProgress(alice);
    const std::string before = SendJson("GET", "/api/workorders", "", alice.token).body;
    // The same hold body is sent to both routes, resume included.
    for (const std::string action : {"hold", "resume"}) {
        auto r = SendJson("POST", Path(pump, action), kParts, alice.token);
        EXPECT_EQ(r.status, 501) << action;
        EXPECT_EQ(r.body, ErrorBody(501, "This server does not keep holds of work orders")) << action;
    }
    // Alice stays onjob and her list is unchanged, so neither refused route changed anything.
    EXPECT_EQ(MemberStatus(alice.id), "onjob");
    EXPECT_EQ(SendJson("GET", "/api/workorders", "", alice.token).body, before);
    // Completion still frees alice without the table.
    ASSERT_EQ(Complete(pump, R"({"status":"completed","completed_at_display":"16:00"})", alice.token).status, 200);
    EXPECT_EQ(MemberStatus(alice.id), "standby");
    // The missing table is reported as a warning in the server log.
    EXPECT_NE(WholeServerLog().find("Warning: table order_holds is missing"), std::string::npos);
}

}  // namespace
}  // namespace workorders_test
