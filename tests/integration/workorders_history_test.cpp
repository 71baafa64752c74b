// Each order's history: every change writes exactly one event in its own
// transaction (none for a refused or failed change), GET
// /api/workorders/:id/history answers them oldest first to those who may see
// the order (Admins also after a delete), and comments are events of their
// own. On tables without order_events (the data-model schema) every change
// works as before and both routes answer 501.

#include <ctime>
#include <string_view>

#include "workorders_fixture.hpp"

namespace workorders_test {
namespace {

// "2026-12-16T10:00:00.123456Z": UTC to the microsecond. (Checked by hand:
// GCC 12's <regex> trips -Wmaybe-uninitialized in its own headers.)
bool IsUtcMicroseconds(std::string_view at) {
    // Each 'd' in the shape stands for one digit and every other character must match exactly, so
    // "2026-12-16T10:00:00.123456Z" passes while the same time given only to the millisecond
    // already fails on its length.
    constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd.ddddddZ";
    // The length is checked first, so the loop below can index kShape with every position of the
    // string it tests.
    if (at.size() != kShape.size()) return false;
    for (size_t i = 0; i < at.size(); ++i) {
        const bool digit = at[i] >= '0' && at[i] <= '9';
        // A 'd' slot fails on any non-digit; any other slot fails unless the characters are equal,
        // so a lower-case 'z' at the end is refused.
        if (kShape[i] == 'd' ? !digit : at[i] != kShape[i]) return false;
    }
    return true;
}

using testing_support::HttpRequest;
using testing_support::Send;

// Shared completion body; the complete event later reports its display time as completedAt
// "16:00".
constexpr const char* kDone = R"({"status":"completed","completed_at_display":"16:00"})";

class HistoryTest : public WorkordersTest {
  protected:
    // Builds the route of one order's sub-resource, e.g. Path(7, "history") gives
    // "/api/workorders/7/history".
    static std::string Path(int64_t order, const std::string& what) {
        return "/api/workorders/" + std::to_string(order) + "/" + what;
    }
    static HttpResponse History(int64_t order, const std::string& token) {
        return SendJson("GET", Path(order, "history"), "", token);
    }
    static HttpResponse Comment(int64_t order, const std::string& body, const std::string& token) {
        return SendJson("POST", Path(order, "comments"), body, token);
    }
    // Sets executors through the PUT route so the change is recorded as an assign event; the
    // fixture's Assign leaves no event, as the refused-requests test expects.
    static HttpResponse AssignThroughApi(int64_t order, const std::vector<int64_t>& members, const std::string& token) {
        boost::json::array list(members.begin(), members.end());
        return SendJson("PUT", Path(order, "executors"),
                        boost::json::serialize(boost::json::object{{"executors", list}}), token);
    }
    static HttpResponse Delete(int64_t order, const std::string& token) {
        return SendJson("DELETE", "/api/workorders/" + std::to_string(order), "", token);
    }
    // The events of a 200 history answer.
    static boost::json::array Events(const HttpResponse& r) {
        EXPECT_EQ(r.status, 200) << r.body;
        const auto body = Json(r).as_object();
        // The answer's top level must hold the data key and nothing else.
        EXPECT_EQ(body.size(), 1u) << "only the data envelope: " << r.body;
        // A null data is read as no events, so callers get an empty array instead of a failed
        // as_array.
        if (body.at("data").is_null()) return {};
        return body.at("data").as_array();
    }
    // Kinds in answer order, so a whole sequence can be compared with one assertion.
    static std::vector<std::string> Kinds(const boost::json::array& events) {
        std::vector<std::string> kinds;
        for (const auto& e : events) kinds.emplace_back(e.at("kind").as_string());
        return kinds;
    }
    // Counts the rows of every order, not only one.
    static int64_t EventCount() { return std::stoll(Scalar("SELECT COUNT(*) FROM order_events")); }
    // Now in the form the history gives times in, to the second.
    static std::string UtcNow() {
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
        gmtime_r(&now, &utc);
        char text[32];
        // No fraction and no 'Z': this prefix sorts before any event time of the same second, so
        // it serves as a lower bound in plain string comparisons.
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
        return text;
    }
    // Wraps an id list as a JSON array, to compare with the executor lists stored in event
    // details.
    static boost::json::value Ids(std::initializer_list<int64_t> ids) {
        return boost::json::array(ids.begin(), ids.end());
    }
};

TEST_F(HistoryTest, EachChangeLeavesOneEventSayingWhoDidWhatAndWhen) {
    // Runs only where order_events exists; the last test covers the other schema.
    if (TestDatabase::OtherSchema()) GTEST_SKIP() << "the data-model schema has no order_events";
    auto chief = Admin("chief");
    auto alice = Operator("alice");
    // Taken before the first change, so every event time must compare greater than or equal to it.
    const std::string before = UtcNow();
    const int64_t order = CreateOrder(alice.token);
    ASSERT_EQ(AssignThroughApi(order, {alice.id}, chief.token).status, 200);
    ASSERT_EQ(
        SendJson("PUT", Path(order, "checklist"), R"({"checklist_items":["lockout","gloves"]})", alice.token).status,
        200);
    ASSERT_EQ(Take(order, TakeBody({alice.id}, {"lockout"}), alice.token).status, 200);
    ASSERT_EQ(Complete(order, kDone, alice.token).status, 200);
    ASSERT_EQ(Delete(order, chief.token).status, 200);

    // Read as the Admin after the delete, because a deleted order's history stays visible only to
    // Admins.
    const auto events = Events(History(order, chief.token));
    ASSERT_EQ(Kinds(events), (std::vector<std::string>{"create", "assign", "checklist", "take", "complete", "delete"}));
    // Expected author of each event in order: the Admin assigns and deletes, alice does everything
    // else.
    const std::vector<std::pair<int64_t, std::string>> who = {{alice.id, "alice"}, {chief.id, "chief"},
                                                              {alice.id, "alice"}, {alice.id, "alice"},
                                                              {alice.id, "alice"}, {chief.id, "chief"}};
    // The '~' sorts after '.', 'Z' and every digit, so "…:05~" is above any event time within that
    // second, such as "…:05.999999Z".
    const std::string after = UtcNow() + "~";
    // An empty time and id 0 sort below any real value, so the first event passes both ordering
    // checks.
    std::string previousAt;
    int64_t previousID = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        const auto& e = events[i].as_object();
        EXPECT_EQ(e.at("orderId").as_int64(), order);
        EXPECT_EQ(e.at("memberId").as_int64(), who[i].first) << i;
        EXPECT_EQ(e.at("memberName").as_string(), who[i].second) << i;
        const std::string at(e.at("at").as_string());
        EXPECT_TRUE(IsUtcMicroseconds(at)) << at;
        EXPECT_GE(at, before);
        EXPECT_LE(at, after);
        // Equal times are allowed, but ids must strictly grow, which still orders events written
        // within one microsecond.
        EXPECT_GE(at, previousAt) << "oldest first";
        EXPECT_GT(e.at("id").as_int64(), previousID);
        previousAt = at;
        previousID = e.at("id").as_int64();
    }
    // The keys of details depend on the event's kind.
    const auto details = [&](size_t i) { return events[i].at("details"); };
    // The create event records the order as it was created, still pending.
    EXPECT_EQ(details(0).at("problem"), "Leaks oil");
    EXPECT_EQ(details(0).at("priority"), "high");
    EXPECT_EQ(details(0).at("status"), "pending");
    // The first assign records executorsBefore as null because the order had no executors yet.
    EXPECT_EQ(details(1),
              boost::json::parse(R"({"executors":[)" + std::to_string(alice.id) + R"(],"executorsBefore":null})"));
    EXPECT_EQ(details(2), boost::json::parse(R"({"checklist":["lockout","gloves"]})"));
    // The take records the items checked and the executors before and after, here the same single
    // member.
    EXPECT_EQ(details(3).at("checklist"), boost::json::parse(R"(["lockout"])"));
    EXPECT_EQ(details(3).at("executors"), Ids({alice.id}));
    EXPECT_EQ(details(3).at("executorsBefore"), Ids({alice.id}));
    EXPECT_EQ(details(4).at("completedAt"), "16:00");
    EXPECT_EQ(details(4).at("executors"), Ids({alice.id}));
    // The deleted order as the list showed it last.
    EXPECT_EQ(details(5).at("order").at("status"), "completed");
    EXPECT_EQ(details(5).at("order").at("device"), "Press 4");
    EXPECT_EQ(details(5).at("order").at("executors"), Ids({alice.id}));
}

TEST_F(HistoryTest, RepeatedAndRefusedRequestsWriteNoEvent) {
    if (TestDatabase::OtherSchema()) GTEST_SKIP() << "the data-model schema has no order_events";
    // Clearing stored keys makes "history-once" unused whatever ran earlier, so the first post
    // creates and the two repeats are answered as repeats.
    Db().Exec("TRUNCATE TABLE idempotency_keys");
    auto chief = Admin("chief");
    auto alice = Operator("alice");
    auto bob = Operator("bob");
    // Three posts with one Idempotency-Key must each answer 201 yet create only one order and one
    // create event.
    for (int i = 0; i < 3; ++i) {
        HttpRequest r{"POST",
                      "/api/workorders",
                      {{"Content-Type", "application/json"},
                       {"Authorization", "Bearer " + alice.token},
                       {"Idempotency-Key", "history-once"}},
                      R"({"priority":"low","requester":"Ann","location":"Hall 2","device":"Press 4","problem":"x"})",
                      true};
        ASSERT_EQ(Send(r).status, 201);
    }
    // The single order created above is expected to have id 1, as the final row check also
    // requires.
    const int64_t order = 1;
    // The fixture's Assign writes no event, so the create stays the only event.
    Assign(order, {alice.id});

    struct Refused {
        std::string method;
        std::string target;
        std::string body;
        std::string token;
        int status;
    };
    // Each request is refused by role, by payload or by a missing order, and none may leave an
    // event; the delete of order 99 even answers 200 yet records nothing.
    const Refused refused[] = {
        {"POST", Path(order, "take"), TakeBody({alice.id}, {"x"}), bob.token, 403},
        {"POST", Path(order, "take"), TakeBody({4242}, {"x"}), alice.token, 500},
        {"POST", Path(order, "take"), TakeBody({alice.id}, {"x"}, "pending"), alice.token, 400},
        {"PATCH", Path(order, "complete"), kDone, alice.token, 400},  // no checklist yet
        {"PATCH", Path(order, "complete"), kDone, bob.token, 403},
        {"PUT", Path(order, "executors"), R"({"executors":[4242]})", chief.token, 400},
        {"PUT", Path(order, "executors"), R"({"executors":[1]})", alice.token, 403},
        {"PUT", Path(99, "executors"), R"({"executors":[]})", chief.token, 404},
        {"PUT", Path(99, "checklist"), R"({"checklist_items":["x"]})", alice.token, 404},
        {"POST", Path(99, "comments"), R"({"text":"x"})", chief.token, 404},
        {"DELETE", "/api/workorders/99", "", chief.token, 200},  // no order: nothing to record
        {"DELETE", "/api/workorders/" + std::to_string(order), "", alice.token, 403},
    };
    for (const auto& r : refused)
        EXPECT_EQ(SendJson(r.method, r.target, r.body, r.token).status, r.status) << r.method << " " << r.target;
    // One row only: the create from the three posts that shared the key.
    EXPECT_EQ(Rows("SELECT OrderID, Kind FROM order_events"), (std::vector<std::vector<std::string>>{{"1", "create"}}));
}

// The event is written in the change's transaction: a change whose event
// cannot be written is not made either.
TEST_F(HistoryTest, AChangeWhoseEventCannotBeWrittenIsNotMade) {
    if (TestDatabase::OtherSchema()) GTEST_SKIP() << "the data-model schema has no order_events";
    auto chief = Admin("chief");
    auto alice = Operator("alice");
    const int64_t order = CreateOrder(alice.token);
    Assign(order, {alice.id});
    // The trigger makes every insert into order_events fail, so each change below must be rolled
    // back together with its event.
    Db().Exec(
        "CREATE TRIGGER refuse_event BEFORE INSERT ON order_events FOR EACH ROW "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'event refused'");
    // Every request runs while the trigger exists, in the order listed.
    const HttpResponse failed[] = {
        SendJson("POST", "/api/workorders",
                 R"({"priority":"low","requester":"Ann","location":"Hall 2","device":"Press 4","problem":"x"})",
                 alice.token),
        AssignThroughApi(order, {alice.id, chief.id}, chief.token),
        SendJson("PUT", Path(order, "checklist"), R"({"checklist_items":["gloves"]})", alice.token),
        Take(order, TakeBody({alice.id}, {"gloves"}), alice.token),
        Delete(order, chief.token),
        Comment(order, R"({"text":"seal kit ordered"})", alice.token),
    };
    // Dropped before the checks below read the tables.
    Db().Exec("DROP TRIGGER refuse_event");
    for (const auto& r : failed) EXPECT_EQ(r.status, 500) << r.body;
    // No second order from the create, the delete left the order, and the order is still pending
    // because the take was undone.
    EXPECT_EQ(Rows("SELECT ID, Status FROM orders"),
              (std::vector<std::vector<std::string>>{{std::to_string(order), "pending"}}));
    // Only alice remains an executor, since the assign adding chief was undone.
    EXPECT_EQ(Rows("SELECT Executors FROM executors"),
              (std::vector<std::vector<std::string>>{{std::to_string(alice.id)}}));
    // The checklist write and the take both failed, so no checklist row exists.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM safetychecklist"), "0");
    // The undone take leaves alice on standby, not onjob.
    EXPECT_EQ(MemberStatus(alice.id), "standby");
    EXPECT_EQ(EventCount(), 1) << "the create's event from before";
    // Each failed event write is logged with this text.
    EXPECT_NE(ServerLog().find("failed to record the order's history"), std::string::npos) << ServerLog();
}

TEST_F(HistoryTest, AdminsSeeEveryOrdersHistoryOthersTheOrdersTheyMayList) {
    if (TestDatabase::OtherSchema()) GTEST_SKIP() << "the data-model schema has no order_events";
    auto chief = Admin("chief");
    auto alice = Operator("alice");  // executor of the order
    auto bob = Operator("bob");      // recorded it
    auto carol = Operator("carol");  // neither
    auto guest = WithRole("guest", "Guest");
    // bob records both orders and alice executes them; carol has neither role on them.
    const int64_t order = CreateOrder(bob.token);
    Assign(order, {alice.id});
    const int64_t gone = CreateOrder(bob.token);
    Assign(gone, {alice.id});
    // Deleted before the checks, so its history remains for Admins alone.
    ASSERT_EQ(Delete(gone, chief.token).status, 200);

    // Comments follow the same rule, but only on orders that exist.
    struct Case {
        std::string who;
        std::string token;
        int64_t order;
        int history;
        int comment;
    };
    // Each row gives the history status and then the comment status; an Operator with no part in
    // an order gets 404, the same answer as for a missing order.
    const Case cases[] = {
        {"an Admin", chief.token, order, 200, 201},
        {"an executor", alice.token, order, 200, 201},
        {"the recorder", bob.token, order, 200, 201},
        {"another Operator", carol.token, order, 404, 404},
        {"an Admin, deleted order", chief.token, gone, 200, 404},
        {"the executor, deleted order", alice.token, gone, 404, 404},
        {"the recorder, deleted order", bob.token, gone, 404, 404},
        {"an Admin, no such order", chief.token, 4242, 404, 404},
        {"a member of another role", guest.token, order, 403, 403},
    };
    for (const auto& c : cases) {
        auto r = History(c.order, c.token);
        EXPECT_EQ(r.status, c.history) << c.who << ": " << r.body;
        // Every 404 carries one body, whether the order is missing, deleted or only not visible to
        // the caller.
        if (c.history == 404) {
            EXPECT_EQ(r.body, ErrorBody(404, "Work order not found")) << c.who;
        }
        // A comment is sent in every case, so the three allowed callers add three comments to the
        // live order and none lands on the deleted one.
        auto commented = Comment(c.order, R"({"text":"checked"})", c.token);
        EXPECT_EQ(commented.status, c.comment) << c.who << ": " << commented.body;
    }
    EXPECT_EQ(Kinds(Events(History(gone, chief.token))), (std::vector<std::string>{"create", "delete"}))
        << "a deleted order keeps its history, and takes no comment";
    // carol's and the guest's refused comments add nothing; three comments follow the create.
    EXPECT_EQ(Kinds(Events(History(order, chief.token))),
              (std::vector<std::string>{"create", "comment", "comment", "comment"}));
}

TEST_F(HistoryTest, CommentsTakeOneTo2000CharactersAndJoinTheHistory) {
    if (TestDatabase::OtherSchema()) GTEST_SKIP() << "the data-model schema has no order_events";
    auto alice = Operator("alice");
    const int64_t order = CreateOrder(alice.token);
    std::string longest;
    // 2000 "é" are 4000 bytes, so passing proves the limit counts characters; one added "e" makes
    // 2001 and is refused.
    for (size_t i = 0; i < 2000; ++i) longest += "é";  // two bytes each: characters are counted
    struct Case {
        std::string body;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {R"({"text":"seal kit ordered"})", 201, "Comment added successfully"},
        {R"({"text":")" + longest + R"("})", 201, "Comment added successfully"},
        {R"({"text":")" + longest + R"(e"})", 400, "Comment text must be at most 2000 characters"},
        {R"({"text":""})", 400, "Comment text is required"},
        {R"({"text":" \n\t "})", 400, "Comment text is required"},
        {R"({"text":null})", 400, "Comment text is required"},
        {R"({})", 400, "Comment text is required"},
        {R"({"text":5})", 400, "Invalid request payload"},
        {R"(not json)", 400, "Invalid request payload"},
    };
    for (const auto& c : cases) {
        auto r = Comment(order, c.body, alice.token);
        EXPECT_EQ(r.status, c.status) << c.body.substr(0, 40) << ": " << r.body;
        // The message is checked for successes and errors alike.
        EXPECT_EQ(Json(r).at("message").as_string(), c.message) << c.body.substr(0, 40);
    }
    const auto events = Events(History(order, alice.token));
    // Only the two accepted comments became events.
    ASSERT_EQ(Kinds(events), (std::vector<std::string>{"create", "comment", "comment"}));
    EXPECT_EQ(events[1].at("details"), boost::json::parse(R"({"text":"seal kit ordered"})"));
    EXPECT_EQ(events[1].at("memberName"), "alice");
    EXPECT_EQ(events[2].at("details").at("text").as_string(), longest);

    // A third comment, sent after the history above was read.
    auto first = Comment(order, R"({"text":"<b>ok</b>"})", alice.token);
    EXPECT_EQ(Json(first).at("data").at("orderId").as_int64(), order);
    // The answer gives the new event's id, one above the last listed event because nothing else
    // was written in between.
    EXPECT_EQ(Json(first).at("data").at("id").as_int64(), events[2].at("id").as_int64() + 1);
    EXPECT_NE(History(order, alice.token).body.find(R"("text":"\u003cb\u003eok\u003c/b\u003e")"), std::string::npos)
        << "escaped as every answer's texts are";
}

TEST_F(HistoryTest, WithoutTheTableChangesWorkAndTheHistorySaysItIsNotKept) {
    // Runs only on the data-model schema, which has no order_events.
    if (!TestDatabase::OtherSchema()) GTEST_SKIP() << "db/schema.sql has order_events";
    auto chief = Admin("chief");
    auto alice = Operator("alice");
    const int64_t order = CreateOrder(alice.token);
    // Each change still answers 200 without the table.
    EXPECT_EQ(AssignThroughApi(order, {alice.id}, chief.token).status, 200);
    EXPECT_EQ(SendJson("PUT", Path(order, "checklist"), R"({"checklist_items":["gloves"]})", alice.token).status, 200);
    EXPECT_EQ(Take(order, TakeBody({alice.id}, {"gloves"}), alice.token).status, 200);
    EXPECT_EQ(Complete(order, kDone, alice.token).status, 200);
    // Asked twice, so a later check can show the missing-table warning is logged once however
    // often the routes are hit.
    for (int i = 0; i < 2; ++i) {
        auto history = History(order, chief.token);
        EXPECT_EQ(history.status, 501);
        EXPECT_EQ(history.body, ErrorBody(501, "This server does not keep the history of work orders"));
        auto comment = Comment(order, R"({"text":"seal kit ordered"})", alice.token);
        EXPECT_EQ(comment.body, ErrorBody(501, "This server does not keep the history of work orders"));
    }
    // A delete, which otherwise records the order's last state, also still works.
    EXPECT_EQ(Delete(order, chief.token).status, 200);
    const std::string warning = "Warning: table order_events is missing";
    const std::string log = WholeServerLog();
    EXPECT_NE(log.find(warning), std::string::npos) << log;
    // find and rfind meet at one position only when the warning occurs exactly once in the whole
    // log.
    EXPECT_EQ(log.find(warning), log.rfind(warning)) << "said once";
}

}  // namespace
}  // namespace workorders_test
