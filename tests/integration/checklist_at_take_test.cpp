// REQUIRE_CHECKLIST_AT_TAKE: with it on, a take must carry a safety check
// (400 otherwise, nothing written); off, as by default, a take without one
// goes through.

#include "workorders_fixture.hpp"

namespace workorders_test {
namespace {

// The exact message of a take refused for want of a checklist; each case compares it as a whole
// error body built by ErrorBody, not as a substring.
const std::string kRefused = "Safety checklist must be completed before taking the work order";

class ChecklistAtTakeTest : public WorkordersTest {
  public:
    // Runs once for the suite, so every test in ChecklistAtTakeTest shares one server started with
    // the setting on.
    static void SetUpTestSuite() { StartServer({{"REQUIRE_CHECKLIST_AT_TAKE", "on"}}); }
};

class ChecklistAtTakeOffTest : public WorkordersTest {
  public:
    static void SetUpTestSuite() { StartServer({{"REQUIRE_CHECKLIST_AT_TAKE", "off"}}); }
};

TEST_F(ChecklistAtTakeTest, ATakeWithoutACheckIsRefusedBeforeAnythingIsWritten) {
    auto alice = Operator("alice");
    auto bob = Operator("bob");
    const int64_t order = CreateOrder(alice.token);
    Assign(order, {alice.id});
    const std::string id = std::to_string(order);
    struct Case {
        std::string body;
        std::string token;
        int status;
        std::string answer;
    };
    // The first three lack a usable check: no checklist field at all, an empty list, and a list of
    // only blank entries. The fourth case sends "done" with no check and gets the status error, so
    // the status is tested before the checklist. Bob is not assigned: with no check he still gets
    // the checklist refusal, and only with one does he reach the 403.
    const Case cases[] = {
        {R"({"executors":[)" + std::to_string(alice.id) + R"(],"status":"progress"})", alice.token, 400,
         ErrorBody(400, kRefused)},
        {TakeBody({alice.id}, {}), alice.token, 400, ErrorBody(400, kRefused)},
        {TakeBody({alice.id}, {" ", "\t"}), alice.token, 400, ErrorBody(400, kRefused)},
        // The status is checked first; the checklist before the caller's assignment.
        {TakeBody({alice.id}, {}, "done"), alice.token, 400, ErrorBody(400, "Status must be 'progress' to take order")},
        {TakeBody({bob.id}, {}), bob.token, 400, ErrorBody(400, kRefused)},
        {TakeBody({bob.id}, {"gloves"}), bob.token, 403, ErrorBody(403, "You are not assigned to this work order")},
    };
    for (const auto& c : cases) {
        auto r = Take(order, c.body, c.token);
        EXPECT_EQ(r.status, c.status) << c.body;
        EXPECT_EQ(r.body, c.answer) << c.body;
    }
    // After six refusals the order is still pending and alice still standby, which shows that no
    // refused take wrote anything.
    EXPECT_EQ(Scalar("SELECT Status FROM orders WHERE ID = " + id), "pending");
    EXPECT_EQ(MemberStatus(alice.id), "standby");

    // One blank and one filled entry are accepted, so a single non-blank item is enough.
    auto taken = Take(order, TakeBody({alice.id}, {"", "Lockout applied"}), alice.token);
    ASSERT_EQ(taken.status, 200) << taken.body;
    EXPECT_EQ(Scalar("SELECT Status FROM orders WHERE ID = " + id), "progress");
}

TEST_F(ChecklistAtTakeOffTest, ATakeWithoutACheckGoesThrough) {
    auto alice = Operator("alice");
    const int64_t order = CreateOrder(alice.token);
    Assign(order, {alice.id});
    auto r = Take(order, TakeBody({alice.id}, {}), alice.token);
    ASSERT_EQ(r.status, 200) << r.body;
    // With the setting off, no checklist row keyed by this order's ID is stored, yet the take
    // still moves alice to onjob.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM safetychecklist WHERE ID = " + std::to_string(order)), "0");
    EXPECT_EQ(MemberStatus(alice.id), "onjob");
}

}  // namespace
}  // namespace workorders_test
