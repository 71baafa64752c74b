// The close-out a completion may carry (work_done, cause, cause_text,
// actual_minutes, parts): stored in order_closeouts in the completion's
// transaction and shown in its history event; a completion without those
// keys is answered exactly as before. On tables without order_closeouts (the
// data-model schema) a completion with a close-out answers 501 and changes
// nothing, and one without works as before.

#include "workorders_fixture.hpp"

namespace workorders_test {
namespace {

// A plain completion with none of the close-out keys.
constexpr const char* kDone = R"({"status":"completed","completed_at_display":"16:00"})";
// A completion carrying every close-out key, with two parts lines.
const std::string kCloseOut =
    R"({"status":"completed","completed_at_display":"16:00","work_done":"Replaced the seal",)"
    R"("cause":"wear","cause_text":"Seal worn after 3 years","actual_minutes":90,)"
    R"("parts":[{"name":"Seal kit 40 mm","quantity":1},{"name":"Hydraulic oil, litres","quantity":4}]})";

class CloseOutTest : public WorkordersTest {
  protected:
    // An order in progress with alice as its executor.
    static std::pair<Caller, int64_t> OrderInProgress() {
        // The take must answer 200. It moves the order to "progress" and alice to "onjob", the
        // state that the refusal tests check is left unchanged.
        auto alice = Operator("alice");
        const int64_t order = CreateOrder(alice.token);
        Assign(order, {alice.id});
        EXPECT_EQ(Take(order, TakeBody({alice.id}, {"lockout"}), alice.token).status, 200);
        return {alice, order};
    }
    // The exact body of a successful completion. Comparing whole strings also proves that a
    // close-out adds no keys to the answer.
    static std::string Completed(int64_t order) {
        return R"({"data":{"id":)" + std::to_string(order) + R"(},"message":"Order completed successfully"})";
    }
    static std::string OrderStatus(int64_t order) {
        return Scalar("SELECT Status FROM orders WHERE ID = " + std::to_string(order));
    }
    // Reads the order's history and returns the details of the first "complete" event. When there
    // is none, it records a non-fatal failure and returns JSON null.
    static boost::json::value CompleteEvent(int64_t order, const std::string& token) {
        auto r = SendJson("GET", "/api/workorders/" + std::to_string(order) + "/history", "", token);
        EXPECT_EQ(r.status, 200) << r.body;
        const boost::json::value body = Json(r);
        for (const auto& e : body.at("data").as_array())
            if (e.at("kind") == "complete") return e.at("details");
        ADD_FAILURE() << "no complete event: " << r.body;
        return nullptr;
    }
};

TEST_F(CloseOutTest, ACompletionWithoutCloseOutKeysIsAnsweredAsBefore) {
    // The second body sends cause and parts as explicit nulls, and it must be answered the same as
    // if those keys were absent.
    const std::string bodies[] = {kDone, R"({"status":"completed","completed_at_display":"16:00",)"
                                         R"("cause":null,"parts":null})"};
    for (const std::string& body : bodies) {
        // SetUp empties the tables only once per test, so each round resets them again to start
        // with a fresh alice and order.
        Db().Reset();
        auto [alice, order] = OrderInProgress();
        auto r = Complete(order, body, alice.token);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, Completed(order));
        EXPECT_EQ(OrderStatus(order), "completed");
        // The data-model schema has no order_closeouts table, so only the answer and the status
        // are checked there.
        if (TestDatabase::OtherSchema()) continue;
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM order_closeouts"), "0");
        EXPECT_FALSE(CompleteEvent(order, alice.token).as_object().contains("closeout"));
    }
}

TEST_F(CloseOutTest, ACloseOutIsStoredWithTheCompletionAndShownInItsHistory) {
    if (TestDatabase::OtherSchema()) GTEST_SKIP() << "the data-model schema has no order_closeouts";
    auto [alice, order] = OrderInProgress();
    auto r = Complete(order, kCloseOut, alice.token);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, Completed(order)) << "the same answer as without a close-out";
    // MemberID records the caller who completed the order, here alice.
    EXPECT_EQ(Rows("SELECT OrderID, WorkDone, Cause, CauseText, ActualMinutes, MemberID FROM order_closeouts"),
              (std::vector<std::vector<std::string>>{{std::to_string(order), "Replaced the seal", "wear",
                                                      "Seal worn after 3 years", "90", std::to_string(alice.id)}}));
    // Both sides are parsed, so the stored JSON's whitespace and key layout do not affect the
    // comparison.
    EXPECT_EQ(boost::json::parse(Scalar("SELECT Parts FROM order_closeouts")),
              boost::json::parse(
                  R"([{"name":"Seal kit 40 mm","quantity":1},{"name":"Hydraulic oil, litres","quantity":4}])"));
    // History shows the close-out with camelCase keys, while the request uses snake_case.
    EXPECT_EQ(CompleteEvent(order, alice.token).at("closeout"),
              boost::json::parse(R"({"actualMinutes":90,"cause":"wear","causeText":"Seal worn after 3 years",)"
                                 R"("parts":[{"name":"Seal kit 40 mm","quantity":1},)"
                                 R"({"name":"Hydraulic oil, litres","quantity":4}],"workDone":"Replaced the seal"})"));

    // Completed again with a shorter close-out: it replaces the first.
    ASSERT_EQ(Complete(order, R"({"status":"completed","completed_at_display":"17:00","cause":"unknown"})", alice.token)
                  .status,
              200);
    // Still one row, so the close-out was replaced rather than appended. Keys missing from the
    // second body are stored as NULL, which IFNULL shows as 'none'.
    EXPECT_EQ(Rows("SELECT Cause, IFNULL(WorkDone, 'none'), IFNULL(Parts, 'none') FROM order_closeouts"),
              (std::vector<std::vector<std::string>>{{"unknown", "none", "none"}}));
}

TEST_F(CloseOutTest, ACloseOutThatBreaksARuleIsRefusedAndNothingIsWritten) {
    auto [alice, order] = OrderInProgress();
    std::string manyParts;
    // 101 lines, one more than the limit of 100 named in the message.
    for (int i = 0; i < 101; ++i) manyParts += std::string(i ? "," : "") + R"({"name":"bolt","quantity":1})";
    struct Case {
        std::string keys;
        std::string message;
    };
    // Each case adds its keys to an otherwise valid completion. "Wear" shows that causes are
    // matched case-sensitively, and a wrong JSON type gets the generic payload message.
    const Case cases[] = {
        {R"("cause":"rust")", "Invalid cause. Must be: wear, misuse, design, unknown, other"},
        {R"("cause":"Wear")", "Invalid cause. Must be: wear, misuse, design, unknown, other"},
        {R"("actual_minutes":-1)", "actual_minutes must be from 0 to 100000"},
        {R"("actual_minutes":100001)", "actual_minutes must be from 0 to 100000"},
        {R"("parts":[{"name":" ","quantity":1}])", "Each part needs a name of 1 to 200 characters"},
        {R"("parts":[{"name":")" + std::string(201, 'x') + R"(","quantity":1}])",
         "Each part needs a name of 1 to 200 characters"},
        {R"("parts":[{"name":"bolt"}])", "Each part needs a quantity from 1 to 1000000"},
        {R"("parts":[{"name":"bolt","quantity":0}])", "Each part needs a quantity from 1 to 1000000"},
        {R"("parts":[)" + manyParts + "]", "parts may have at most 100 lines"},
        {R"("work_done":")" + std::string(65536, 'w') + R"(")", "work_done must be at most 65535 bytes"},
        {R"("actual_minutes":"90")", "Invalid request payload"},
        {R"("parts":"seal")", "Invalid request payload"},
    };
    // Every case reuses the same order, which works only because each refused completion leaves it
    // in progress. These cases also run on the data-model schema and expect 400 there, so rule
    // checks answer before the missing-table refusal.
    for (const auto& c : cases) {
        auto r =
            Complete(order, R"({"status":"completed","completed_at_display":"16:00",)" + c.keys + "}", alice.token);
        // Only the first 60 characters are printed, keeping the failure output short for the very
        // long bodies.
        EXPECT_EQ(r.status, 400) << c.keys.substr(0, 60);
        EXPECT_EQ(Json(r).at("message").as_string(), c.message) << c.keys.substr(0, 60);
    }
    EXPECT_EQ(OrderStatus(order), "progress");
    EXPECT_EQ(MemberStatus(alice.id), "onjob");
    // The row counts need order_closeouts, so they are checked only on the schema that has it.
    if (!TestDatabase::OtherSchema()) {
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM order_closeouts"), "0");
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM order_events WHERE Kind = 'complete'"), "0");
    }
}

// The close-out is written in the completion's transaction: when it cannot
// be, the order stays in progress.
TEST_F(CloseOutTest, ACompletionWhoseCloseOutCannotBeWrittenIsNotMade) {
    if (TestDatabase::OtherSchema()) GTEST_SKIP() << "the data-model schema has no order_closeouts";
    auto [alice, order] = OrderInProgress();
    // The trigger makes only the close-out insert fail, so any rollback of the status, member and
    // event comes from the shared transaction.
    Db().Exec(
        "CREATE TRIGGER refuse_closeout BEFORE INSERT ON order_closeouts FOR EACH ROW "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'close-out refused'");
    auto r = Complete(order, kCloseOut, alice.token);
    // Dropped right after the request, so the trigger never outlives it.
    Db().Exec("DROP TRIGGER refuse_closeout");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, ErrorBody(500, "Failed to complete order"));
    EXPECT_EQ(OrderStatus(order), "progress");
    EXPECT_EQ(MemberStatus(alice.id), "onjob");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM order_events WHERE Kind = 'complete'"), "0");
    // ServerLog covers only what this test wrote, so the message must come from this completion.
    EXPECT_NE(ServerLog().find("failed to record the close-out"), std::string::npos) << ServerLog();
}

TEST_F(CloseOutTest, WithoutTheTableACloseOutIsRefusedAndAPlainCompletionWorks) {
    // Only the data-model schema lacks the table this test is about.
    if (!TestDatabase::OtherSchema()) GTEST_SKIP() << "db/schema.sql has order_closeouts";
    auto [alice, order] = OrderInProgress();
    auto refused = Complete(order, kCloseOut, alice.token);
    EXPECT_EQ(refused.status, 501);
    EXPECT_EQ(refused.body, ErrorBody(501, "This server does not keep close-out records"));
    EXPECT_EQ(OrderStatus(order), "progress");
    // A plain completion after the refusal gets the usual answer, showing that the 501 left the
    // order in progress.
    EXPECT_EQ(Complete(order, kDone, alice.token).body, Completed(order));
    // The missing-table warning may be written before this test began, so the whole log is
    // searched.
    EXPECT_NE(WholeServerLog().find("Warning: table order_closeouts is missing"), std::string::npos);
}

}  // namespace
}  // namespace workorders_test
