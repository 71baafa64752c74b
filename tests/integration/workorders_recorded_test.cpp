// Who recorded each order: kept with the create in its transaction, listed
// by GET /api/workorders/recorded in the order list's form. On tables
// without order_recorders (the data-model schema) creates work as before
// and the list answers 501.

#include <algorithm>

#include "workorders_fixture.hpp"

namespace workorders_test {
namespace {

using testing_support::HttpRequest;
using testing_support::Send;

// Every create in this file sends this one payload, so a repeated Idempotency-Key always comes
// with the same body, and the keyed test expects each repeat to answer 201 and keep one order.
const std::string kBody =
    R"({"priority":"low","requester":"Ann","location":"Hall 2","device":"Press 4","problem":"Leaks oil"})";

class RecordedTest : public WorkordersTest {
  protected:
    static HttpResponse Recorded(const std::string& token) {
        return SendJson("GET", "/api/workorders/recorded", "", token);
    }
    // Builds the POST by hand so a test can add an Idempotency-Key header and read the status
    // itself; an empty key sends no such header.
    static HttpResponse Create(const std::string& token, const std::string& key = "") {
        HttpRequest r{"POST", "/api/workorders", {{"Content-Type", "application/json"}}, kBody, true};
        r.headers.emplace_back("Authorization", "Bearer " + token);
        if (!key.empty()) r.headers.emplace_back("Idempotency-Key", key);
        return Send(r);
    }
    // Expects a JSON array body; the empty list is written as null, which is not an array, so that
    // case is compared as text instead.
    static std::vector<int64_t> Ids(const HttpResponse& r) {
        std::vector<int64_t> ids;
        const boost::json::value list = Json(r);
        for (const auto& order : list.as_array()) ids.push_back(order.at("id").as_int64());
        return ids;
    }
    // Reads COUNT(*) as text through Scalar and converts it with stoll.
    static int64_t Count(const std::string& table) { return std::stoll(Scalar("SELECT COUNT(*) FROM " + table)); }
};

TEST_F(RecordedTest, EachMemberListsTheOrdersTheyRecordedAsTheOrderListGivesThem) {
    if (TestDatabase::OtherSchema()) GTEST_SKIP() << "the data-model schema has no order_recorders";
    auto admin = Admin("chief");
    auto alice = Operator("alice");
    auto bob = Operator("bob");
    // Created one after another so the ids rise; the list is expected newest first.
    const int64_t first = CreateOrder(alice.token);
    const int64_t byAdmin = CreateOrder(admin.token);
    const int64_t second = CreateOrder(alice.token);
    const int64_t gone = CreateOrder(alice.token);
    // Assigned to bob, recorded by alice: it is on bob's board and in alice's list.
    Assign(second, {bob.id});
    // The deleted order leaves the list, but its order_recorders row stays, as the row check at
    // the end shows.
    ASSERT_EQ(SendJson("DELETE", "/api/workorders/" + std::to_string(gone), "", admin.token).status, 200);

    auto mine = Recorded(alice.token);
    ASSERT_EQ(mine.status, 200) << mine.body;
    // Alice recorded first, second and gone; with gone deleted and newest first, her list is
    // {second, first}.
    EXPECT_EQ(Ids(mine), (std::vector<int64_t>{second, first})) << "newest first, a deleted one left out";
    EXPECT_EQ(Ids(Recorded(admin.token)), std::vector<int64_t>{byAdmin});
    // Bob has second on his board but recorded nothing, so his list is empty.
    EXPECT_EQ(Recorded(bob.token).body, "null") << "none, written as the order list writes none";

    // Each entry is the Admin list's entry for that order, executors included.
    auto all = Json(SendJson("GET", "/api/workorders", "", admin.token)).as_array();
    // Held in a named value so the array the loop walks stays alive for the whole loop.
    const boost::json::value recorded = Json(mine);
    for (const auto& entry : recorded.as_array()) {
        // Matched by id, not position, because the admin list also holds byAdmin.
        auto same = std::find_if(all.begin(), all.end(), [&](const auto& o) { return o.at("id") == entry.at("id"); });
        ASSERT_NE(same, all.end());
        EXPECT_EQ(*same, entry);
    }
    EXPECT_EQ(Rows("SELECT OrderID, MemberID FROM order_recorders ORDER BY OrderID"),
              (std::vector<std::vector<std::string>>{{std::to_string(first), std::to_string(alice.id)},
                                                     {std::to_string(byAdmin), std::to_string(admin.id)},
                                                     {std::to_string(second), std::to_string(alice.id)},
                                                     {std::to_string(gone), std::to_string(alice.id)}}));
}

TEST_F(RecordedTest, AKeyedCreateKeepsOneRecorderAndARepeatAddsNone) {
    if (TestDatabase::OtherSchema()) GTEST_SKIP() << "the data-model schema has no order_recorders";
    // Emptied so a key left over from an earlier test cannot turn the first create into a repeat.
    Db().Exec("TRUNCATE TABLE idempotency_keys");
    auto alice = Operator("alice");
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Create(alice.token, "recorded-once").status, 201);
    EXPECT_EQ(Count("orders"), 1);
    // OrderID 1 relies on orders starting empty in each test, as the count of 1 above does.
    EXPECT_EQ(Rows("SELECT OrderID, MemberID FROM order_recorders"),
              (std::vector<std::vector<std::string>>{{"1", std::to_string(alice.id)}}));
}

// The recorder's row is written in the create's transaction: when it cannot
// be written, the order (and the key of a keyed create) is not kept either.
TEST_F(RecordedTest, ACreateWhoseRecorderCannotBeWrittenStoresNothing) {
    if (TestDatabase::OtherSchema()) GTEST_SKIP() << "the data-model schema has no order_recorders";
    Db().Exec("TRUNCATE TABLE idempotency_keys");
    auto alice = Operator("alice");
    ASSERT_EQ(Create(alice.token).status, 201);
    // Every insert into order_recorders now fails with a SQL error, so each create fails at its
    // recorder write, inside the same transaction as the order insert.
    Db().Exec(
        "CREATE TRIGGER refuse_recorder BEFORE INSERT ON order_recorders FOR EACH ROW "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'recorder refused'");
    // One create without a key and one with, to show that neither the order nor the key row
    // survives.
    const HttpResponse failed[] = {Create(alice.token), Create(alice.token, "failed-key")};
    // Dropped before any assertion, so a failing check cannot leave the trigger behind for later
    // tests.
    Db().Exec("DROP TRIGGER refuse_recorder");
    for (const auto& r : failed) {
        EXPECT_EQ(r.status, 500);
        EXPECT_EQ(r.body, ErrorBody(500, "Failed to save task"));
    }
    // Only the create made before the trigger left an order and a recorder row.
    EXPECT_EQ(Count("orders"), 1);
    EXPECT_EQ(Count("order_recorders"), 1);
    EXPECT_EQ(Count("idempotency_keys"), 0);
    EXPECT_NE(ServerLog().find("failed to record who recorded the order"), std::string::npos) << ServerLog();

    // The key of the failed create is free for the create that succeeds.
    ASSERT_EQ(Create(alice.token, "failed-key").status, 201);
    EXPECT_EQ(Ids(Recorded(alice.token)).size(), 2u);
}

TEST_F(RecordedTest, WithoutTheTableCreatesWorkAndTheListSaysItIsNotKept) {
    if (!TestDatabase::OtherSchema()) GTEST_SKIP() << "db/schema.sql has order_recorders";
    auto alice = Operator("alice");
    const int64_t id = CreateOrder(alice.token);
    // The create stores its order even though there is no recorder table.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM orders WHERE ID = " + std::to_string(id)), "1");
    // Asked twice, so the check below can show the warning is logged once and not on each request.
    for (int i = 0; i < 2; ++i) {
        auto r = Recorded(alice.token);
        EXPECT_EQ(r.status, 501);
        EXPECT_EQ(r.body, ErrorBody(501, "This server does not keep who recorded each work order"));
    }
    const std::string warning = "Warning: table order_recorders is missing";
    const std::string log = WholeServerLog();
    EXPECT_NE(log.find(warning), std::string::npos) << log;
    // find equals rfind only when the warning appears exactly once, since the check above already
    // shows it appears.
    EXPECT_EQ(log.find(warning), log.rfind(warning)) << "said once";
}

}  // namespace
}  // namespace workorders_test
