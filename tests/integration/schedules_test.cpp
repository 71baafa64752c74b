// Preventive schedules: the Admins' routes and their rules, each recurrence
// around month ends and leap years through `workorder-admin run-schedules`,
// exactly one order per due date with two processes running the scheduler
// at once, one catch-up order after downtime, paused schedules, and the
// made order's executors, checklist and history. On the data-model schema
// (no schedules' tables) every schedule route answers 501.

#include <chrono>
#include <cstdio>

#include "workorders_fixture.hpp"

namespace workorders_test {
namespace {

using testing_support::CommandResult;

// Fixture for the schedule tests. Each test gets an admin caller and an operator caller. The
// helpers send as the admin unless another token is passed, so the operator's token is how a test
// shows a refusal.
class SchedulesTest : public WorkordersTest {
  protected:
    // The suite's server runs no scheduler of its own (the test settings
    // turn it off): the tests make the orders with the admin tool at the
    // times they name.

    void SetUp() override {
        // The base setup runs first; the two callers below are made after it and are used by every
        // test.
        WorkordersTest::SetUp();
        admin_ = Admin("chief");
        // The operator is the technician named on schedules and the caller whose requests must be
        // refused.
        op_ = Operator("tech");
    }

    // A valid schedule body with a location and no equipment. Tests change or drop one key from
    // it. For example, Fields("months", "2027-01-31") gives a monthly schedule starting on a
    // month's 31st, with interval 1.
    static boost::json::object Fields(const std::string& recurrence, const std::string& start, int64_t interval = 1) {
        return {{"title", "Belt check"},    {"problem", "Check the belt tension"},
                {"priority", "medium"},     {"location", "Hall 1"},
                {"recurrence", recurrence}, {"interval", interval},
                {"startDate", start}};
    }
    // An empty token falls back to the admin's, so this helper always sends some token.
    HttpResponse Send(const std::string& method, const std::string& target, const std::string& body = "",
                      const std::string& token = "") const {
        return SendJson(method, target, body, token.empty() ? admin_.token : token);
    }
    // Only records a failed status and does not stop the test; the id is read from data.id of the
    // 201 answer.
    int64_t AddSchedule(const boost::json::object& body) const {
        auto r = Send("POST", "/api/schedules", boost::json::serialize(body));
        EXPECT_EQ(r.status, 201) << r.body;
        return Json(r).at("data").at("id").as_int64();
    }
    // Pausing is checked only for a 200 status; its effect is checked by the tests that call it.
    void Pause(int64_t id) const {
        auto r = Send("PATCH", "/api/schedules/" + std::to_string(id) + "/pause");
        EXPECT_EQ(r.status, 200) << r.body;
    }
    // Runs the admin tool once as if the clock read `at`, against the test database's environment.
    // The result is returned unchecked, for tests that read its output or exit code.
    static CommandResult RunSchedules(const std::string& at) {
        return testing_support::RunCommand({WO_ADMIN_BIN, "run-schedules", "--at", at}, "", Db().Env());
    }
    // Used where only success matters; a failure prints the instant and both output streams.
    static void RunAt(const std::string& at) {
        auto r = RunSchedules(at);
        EXPECT_EQ(r.exitCode, 0) << at << "\n" << r.out << r.err;
    }
    // The due dates made for the schedule, oldest first.
    static std::vector<std::string> Made(int64_t schedule) {
        std::vector<std::string> dates;
        // One schedule_runs row per order made. Sorting the DueDate text gives date order because
        // the dates are written YYYY-MM-DD.
        for (const auto& row : Rows("SELECT DueDate FROM schedule_runs WHERE ScheduleID = " + std::to_string(schedule) +
                                    " ORDER BY DueDate"))
            dates.push_back(row.at(0));
        return dates;
    }
    // std::stoll throws if the scalar is not a number, so the query must return one integer, such
    // as a COUNT(*) or a 0/1 column.
    static int64_t Count(const std::string& sql) { return std::stoll(Scalar(sql)); }

    // The admin's token is the default for Send; its id is also used as a technician.
    Caller admin_;
    Caller op_;
};

// Expands to a bare if statement that skips the test on the data-model schema. It must be the
// first statement of each scheduling test. The 501 test does the opposite check by hand.
#define SKIP_WITHOUT_SCHEDULES() \
    if (TestDatabase::OtherSchema()) GTEST_SKIP() << "the data-model schema has no schedules' tables"

TEST_F(SchedulesTest, AnAdminAddsEditsPausesAndResumesASchedule) {
    SKIP_WITHOUT_SCHEDULES();
    // Weekday 1 is Monday, going by the rule's message. The interval is 2 and the look-ahead is 3
    // days.
    auto body = Fields("weekday", "2027-01-01", 2);
    body["weekday"] = 1;
    body["daysAhead"] = 3;
    // The first item's padding shows that items are trimmed when stored.
    body["checklist"] = boost::json::array{" Lock out the drive ", "Check the belt"};
    body["technicians"] = boost::json::array{op_.id};
    auto r = Send("POST", "/api/schedules", boost::json::serialize(body));
    ASSERT_EQ(r.status, 201) << r.body;
    auto data = Json(r).at("data").as_object();
    const int64_t id = data.at("id").as_int64();
    EXPECT_EQ(data.at("title"), "Belt check");
    EXPECT_EQ(data.at("recurrence"), "weekday");
    EXPECT_EQ(data.at("interval"), 2);
    EXPECT_EQ(data.at("weekday"), 1);
    EXPECT_EQ(data.at("startDate"), "2027-01-01");
    EXPECT_EQ(data.at("daysAhead"), 3);
    EXPECT_EQ(data.at("paused"), false);
    EXPECT_TRUE(data.at("equipmentId").is_null());
    EXPECT_EQ(data.at("checklist"), (boost::json::array{"Lock out the drive", "Check the belt"})) << "trimmed";
    EXPECT_EQ(data.at("technicians"), boost::json::array{op_.id});

    const std::string target = "/api/schedules/" + std::to_string(id);
    // A single GET answers the bare schedule object, equal to the POST's data, while POST wraps it
    // in data.
    EXPECT_EQ(Json(Send("GET", target)), boost::json::value(data));
    EXPECT_EQ(Json(Send("GET", "/api/schedules")).as_array().size(), 1u);

    // A PUT is a full replacement. Keys left out of the body come back null, so the technicians
    // set at creation are gone.
    auto edited = Fields("months", "2027-01-31");
    // The months recurrence ignores the weekday sent with it, so it reads back null.
    edited["weekday"] = 3;  // dropped: only a weekday recurrence keeps one
    r = Send("PUT", target, boost::json::serialize(edited));
    ASSERT_EQ(r.status, 200) << r.body;
    data = Json(r).at("data").as_object();
    EXPECT_EQ(data.at("recurrence"), "months");
    EXPECT_TRUE(data.at("weekday").is_null());
    EXPECT_TRUE(data.at("technicians").is_null()) << "an edit replaces every field";

    // Pause and resume both answer with the whole schedule, and the test reads its paused flag.
    r = Send("PATCH", target + "/pause");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(Json(r).at("data").at("paused"), true);
    r = Send("PATCH", target + "/resume");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(Json(r).at("data").at("paused"), false);

    // An unknown id gives the same 404 body for reads, replacements and pauses. The body is sent
    // even with the GET.
    for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
             {"GET", "/api/schedules/999"}, {"PUT", "/api/schedules/999"}, {"PATCH", "/api/schedules/999/pause"}}) {
        r = Send(method, path, boost::json::serialize(Fields("days", "2027-01-01")));
        EXPECT_EQ(r.body, ErrorBody(404, "Schedule not found")) << method << " " << path;
    }
    // A non-numeric id is a 400, not a 404.
    EXPECT_EQ(Send("GET", "/api/schedules/x").body, ErrorBody(400, "Invalid Schedule ID"));
}

// The operator's token must be refused with 403 on every schedule route, the look-ahead list
// included.
TEST_F(SchedulesTest, OnlyAdminsReachTheSchedules) {
    SKIP_WITHOUT_SCHEDULES();
    const int64_t id = AddSchedule(Fields("days", "2027-01-01"));
    const std::string target = "/api/schedules/" + std::to_string(id);
    for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{{"GET", "/api/schedules"},
                                                                                       {"POST", "/api/schedules"},
                                                                                       {"GET", "/api/schedules/due"},
                                                                                       {"GET", target},
                                                                                       {"PUT", target},
                                                                                       {"PATCH", target + "/pause"},
                                                                                       {"PATCH", target + "/resume"}}) {
        auto r = Send(method, path, boost::json::serialize(Fields("days", "2027-01-01")), op_.token);
        EXPECT_EQ(r.status, 403) << method << " " << path << " " << r.body;
    }
    // The refused POST stored nothing and the refused pause changed nothing: one schedule remains,
    // still unpaused.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM schedules"), 1);
    EXPECT_EQ(Count("SELECT Paused FROM schedules"), 0);
}

TEST_F(SchedulesTest, FieldRulesAnswer400WithTheRule) {
    SKIP_WITHOUT_SCHEDULES();
    // Takes a copy of the body and returns it with one key changed. A null value, as with nullptr,
    // removes the key instead, so "problem is required" is tested by absence.
    auto with = [](boost::json::object body, const std::string& key, boost::json::value value) {
        if (value.is_null())
            body.erase(key);
        else
            body[key] = std::move(value);
        return body;
    };
    // Each case breaks exactly one rule of this valid base. The message expected is that rule's
    // message alone.
    const auto ok = Fields("days", "2027-01-01");
    const struct {
        boost::json::object body;
        std::string message;
    } cases[] = {
        {with(ok, "title", "  "), "title is required"},
        {with(ok, "title", boost::json::string(std::string(201, 't'))), "title must be at most 200 characters"},
        {with(ok, "problem", nullptr), "problem is required"},
        {with(ok, "priority", "soon"), "priority must be low, medium, high or urgent"},
        {with(ok, "location", nullptr), "name the equipment (equipmentId) or a location"},
        {with(ok, "equipmentId", 0), "equipmentId must be a positive equipment id"},
        {with(ok, "equipmentId", 4242), "No equipment with ID 4242"},
        {with(ok, "recurrence", "yearly"), "recurrence must be days, weeks, months or weekday"},
        {with(ok, "interval", 0), "interval must be a whole number from 1 to 366"},
        {with(ok, "recurrence", "weekday"), "weekday must be a number from 1 (Monday) to 7 (Sunday)"},
        {with(with(ok, "recurrence", "weekday"), "weekday", 8),
         "weekday must be a number from 1 (Monday) to 7 (Sunday)"},
        {with(ok, "startDate", "2027-02-29"), "startDate must be a date written YYYY-MM-DD"},
        {with(ok, "startDate", "31.01.2027"), "startDate must be a date written YYYY-MM-DD"},
        {with(ok, "daysAhead", 367), "daysAhead must be a whole number from 0 to 366"},
        {with(ok, "checklist", boost::json::array{"ok", " "}), "checklist items must not be blank"},
        {with(ok, "technicians", boost::json::array{-1}), "technicians must be member ids"},
        {with(ok, "technicians", boost::json::array{op_.id, 9001}), "No member with ID 9001"},
        {with(ok, "technicians", boost::json::array{9001, 9002}), "No members with IDs 9001, 9002"},
    };
    for (const auto& c : cases) {
        auto r = Send("POST", "/api/schedules", boost::json::serialize(c.body));
        EXPECT_EQ(r.status, 400) << boost::json::serialize(c.body) << " " << r.body;
        EXPECT_EQ(Json(r).at("message"), c.message.c_str()) << boost::json::serialize(c.body);
    }
    // A wrongly typed field fails before the field rules and gets the generic payload message.
    auto r = Send("POST", "/api/schedules", R"({"title": 5})");
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(Json(r).at("message"), "Invalid request payload");
    // None of the refused bodies left a row behind.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM schedules"), 0);
}

// Each case lists the days the scheduler runs and the due dates it must have made by the end.
TEST_F(SchedulesTest, EachRecurrenceFallsOnItsDaysAroundMonthEndsAndLeapYears) {
    SKIP_WITHOUT_SCHEDULES();
    const struct {
        std::string recurrence;
        int64_t interval;
        int64_t weekday;
        std::string start;
        std::vector<std::string> runs;  // the scheduler's runs, 06:00 UTC each day
        std::vector<std::string> made;
    } cases[] = {
        {"months",
         1,
         0,
         "2027-01-31",
         {"2027-01-31", "2027-02-27", "2027-02-28", "2027-03-30", "2027-03-31", "2027-04-30"},
         {"2027-01-31", "2027-02-28", "2027-03-31", "2027-04-30"}},
        {"months",
         1,
         0,
         "2028-01-31",
         {"2028-02-28", "2028-02-29", "2028-03-31"},
         {"2028-01-31", "2028-02-29", "2028-03-31"}},
        {"months",
         12,
         0,
         "2028-02-29",
         {"2029-02-27", "2029-02-28", "2032-02-29"},
         // The missed 2030 and 2031 dates: one order, for 2031-02-28.
         {"2028-02-29", "2029-02-28", "2031-02-28", "2032-02-29"}},
        {"days",
         1,
         0,
         "2028-02-28",
         {"2028-02-28", "2028-02-29", "2028-03-01"},
         {"2028-02-28", "2028-02-29", "2028-03-01"}},
        {"weeks", 1, 0, "2027-12-27", {"2027-12-27", "2028-01-02", "2028-01-03"}, {"2027-12-27", "2028-01-03"}},
        {"weekday", 1, 2, "2028-02-26", {"2028-02-26", "2028-02-29", "2028-03-07"}, {"2028-02-29", "2028-03-07"}},
    };
    // All cases share one database within this test, so each schedule is paused after its case.
    for (const auto& c : cases) {
        auto body = Fields(c.recurrence, c.start, c.interval);
        // Weekday 0 means the key is left out of the body.
        if (c.weekday) body["weekday"] = c.weekday;
        const int64_t id = AddSchedule(body);
        for (const std::string& day : c.runs) RunAt(day + "T06:00:00Z");
        EXPECT_EQ(Made(id), c.made) << c.recurrence << " every " << c.interval << " from " << c.start;
        Pause(id);  // the next case's runs leave it alone
    }
}

TEST_F(SchedulesTest, TwoProcessesAtOnceMakeExactlyOneOrderPerDueDate) {
    SKIP_WITHOUT_SCHEDULES();
    // Six identical daily schedules with a two-day look-ahead, one technician and one checklist
    // item. Each order made should therefore add exactly one executor row and one checklist row.
    constexpr int kSchedules = 6;
    for (int i = 0; i < kSchedules; ++i) {
        auto body = Fields("days", "2027-03-01");
        body["daysAhead"] = 2;
        body["technicians"] = boost::json::array{op_.id};
        body["checklist"] = boost::json::array{"Lock out"};
        AddSchedule(body);
    }
    int64_t made = 0;
    const std::string days[] = {"2027-03-01", "2027-03-02", "2027-03-05", "2027-03-10"};
    for (const std::string& day : days) {
        CommandResult first;
        CommandResult second;
        // Both processes run the scheduler for the same instant while the test waits for both.
        AllAtOnce(
            {[&] { first = RunSchedules(day + "T06:00:00Z"); }, [&] { second = RunSchedules(day + "T06:00:00Z"); }});
        for (const CommandResult* r : {&first, &second}) {
            ASSERT_EQ(r->exitCode, 0) << r->out << r->err;
            // Takes the last line of stdout. Searching from size()-2 skips the final newline. If
            // there is no earlier newline, rfind gives npos and npos + 1 wraps to 0, so the whole
            // output is taken.
            const std::string last = r->out.substr(r->out.rfind('\n', r->out.size() - 2) + 1);
            int64_t m = 0;
            int64_t a = 0;
            // %*[s ] consumes either "s " or " ", so both "1 work order made" and "6 work orders
            // made" parse. Only the made counts are summed; what one process made, the other
            // reports as already made.
            ASSERT_EQ(std::sscanf(last.c_str(), "%ld work order%*[s ]made, %ld already made", &m, &a), 2) << r->out;
            made += m;
        }
    }
    // The 1st: three dates each (today and two ahead); the 2nd: the 4th;
    // the 5th: the 5th to the 7th; the 10th: one catch-up order for the
    // 8th and 9th, and the 10th to the 12th.
    const int64_t expected = kSchedules * (3 + 1 + 3 + 4);
    EXPECT_EQ(made, expected);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM schedule_runs"), expected);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM orders"), expected) << "no order without its run row";
    // Every run row points at an existing order.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM schedule_runs r JOIN orders o ON o.ID = r.OrderID"), expected);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM executors"), expected);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM safetychecklist"), expected);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM order_events WHERE Kind = 'create'"), expected);
}

TEST_F(SchedulesTest, AfterDowntimeOneOrderCoversTheMissedPeriod) {
    SKIP_WITHOUT_SCHEDULES();
    // Monthly from Jan 31. The first run makes Jan 31; the jump to June 15 skips Feb 28, Mar 31,
    // Apr 30 and May 31.
    const int64_t id = AddSchedule(Fields("months", "2027-01-31"));
    RunAt("2027-01-31T06:00:00Z");
    auto r = RunSchedules("2027-06-15T06:00:00Z");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // The four missed dates become a single order due on the latest one, May 31. June 30 is not
    // yet due.
    EXPECT_NE(r.out.find("due 2027-05-31 (covers 2027-02-28 to 2027-05-31)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 work order made, 0 already made"), std::string::npos) << r.out;
    EXPECT_EQ(Made(id), (std::vector<std::string>{"2027-01-31", "2027-05-31"}));
    const std::string problem = Scalar(
        "SELECT o.Problem FROM orders o JOIN schedule_runs r ON r.OrderID = o.ID WHERE r.DueDate = '2027-05-31'");
    EXPECT_NE(problem.find("Covers the due dates from 2027-02-28 to 2027-05-31"), std::string::npos) << problem;

    // Run again at the same time: nothing more.
    r = RunSchedules("2027-06-15T06:00:00Z");
    // The output uses the plural for zero.
    EXPECT_NE(r.out.find("0 work orders made"), std::string::npos) << r.out;
    // The Jan 31 order and the catch-up order only.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM orders"), 2);
}

TEST_F(SchedulesTest, APausedScheduleMakesNothing) {
    SKIP_WITHOUT_SCHEDULES();
    const int64_t paused = AddSchedule(Fields("days", "2027-01-01"));
    Pause(paused);
    // A paused daily schedule makes nothing even with four days overdue.
    RunAt("2027-01-05T06:00:00Z");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM orders"), 0);
    EXPECT_TRUE(Made(paused).empty());

    auto r = Send("PATCH", "/api/schedules/" + std::to_string(paused) + "/resume");
    ASSERT_EQ(r.status, 200) << r.body;
    // Only checks that something is made after resuming, not how many orders.
    RunAt("2027-01-05T06:00:00Z");
    EXPECT_FALSE(Made(paused).empty()) << "a resumed schedule makes orders again";
}

TEST_F(SchedulesTest, TheOrderMadeHasItsExecutorsChecklistAndHistory) {
    SKIP_WITHOUT_SCHEDULES();
    // The equipment is made first so the schedule can name it in place of a location.
    auto e = Send("POST", "/api/equipment",
                  boost::json::serialize(
                      boost::json::object{{"code", "C-2"}, {"name", "Compressor C-2"}, {"location", "Hall 2"}}));
    ASSERT_EQ(e.status, 201) << e.body;
    const int64_t equipment = Json(e).at("data").at("id").as_int64();
    auto body = Fields("months", "2027-02-01");
    // Without a location the body is valid only because equipmentId is set.
    body.erase("location");
    body["equipmentId"] = equipment;
    body["priority"] = "high";
    body["technicians"] = boost::json::array{op_.id, admin_.id};
    body["checklist"] = boost::json::array{"Lock out", "Check the belt"};
    const int64_t id = AddSchedule(body);
    RunAt("2027-02-01T06:00:00Z");

    // The run row records the equipment as well as the order.
    const auto runs = Rows("SELECT OrderID, EquipmentID FROM schedule_runs WHERE ScheduleID = " + std::to_string(id));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0][1], std::to_string(equipment));
    const std::string order = runs[0][0];
    EXPECT_EQ(Rows("SELECT EquipmentID FROM order_equipment WHERE OrderID = " + order),
              (std::vector<std::vector<std::string>>{{std::to_string(equipment)}}))
        << "the made order is linked to the schedule's equipment";

    auto list = Json(Send("GET", "/api/workorders")).as_array();
    ASSERT_EQ(list.size(), 1u);
    const auto& made = list[0].as_object();
    EXPECT_EQ(std::to_string(made.at("id").as_int64()), order);
    EXPECT_EQ(made.at("priority"), "high");
    // Device and location come from the equipment, not from the schedule body.
    EXPECT_EQ(made.at("device"), "Compressor C-2");
    EXPECT_EQ(made.at("location"), "Hall 2");
    EXPECT_EQ(made.at("status"), "pending");
    EXPECT_EQ(made.at("requester"), "Preventive schedule");
    EXPECT_EQ(made.at("executors"), (boost::json::array{op_.id, admin_.id}));
    // Only the length of the time text is checked.
    EXPECT_EQ(made.at("time").as_string().size(), 16u) << made.at("time");
    EXPECT_NE(std::string(made.at("problem").as_string()).find("due 2027-02-01"), std::string::npos);

    // Read with the operator's token: the technician named on the schedule can read the made
    // order's checklist.
    auto checklist = Send("GET", "/api/workorders/" + order + "/checklist", "", op_.token);
    ASSERT_EQ(checklist.status, 200) << checklist.body;
    EXPECT_NE(checklist.body.find("Lock out"), std::string::npos) << checklist.body;
    EXPECT_NE(checklist.body.find("Check the belt"), std::string::npos) << checklist.body;

    auto history = Send("GET", "/api/workorders/" + order + "/history");
    ASSERT_EQ(history.status, 200) << history.body;
    const auto events = Json(history).at("data").as_array();
    // A made order starts with exactly one history event, its creation.
    ASSERT_EQ(events.size(), 1u) << history.body;
    EXPECT_EQ(events[0].at("kind"), "create");

    // The technician sees it on their own list.
    auto mine = Json(Send("GET", "/api/workorders", "", op_.token)).as_array();
    EXPECT_EQ(mine.size(), 1u);
}

TEST_F(SchedulesTest, TheLookAheadListsWhatFallsDueWithoutMakingIt) {
    SKIP_WITHOUT_SCHEDULES();
    // The server's clock is the real one: a daily schedule from long ago
    // falls due today and on each of the next days.
    const int64_t id = AddSchedule(Fields("days", "2020-01-01"));
    // Four entries: today plus the next three days.
    auto r = Send("GET", "/api/schedules/due?days=3");
    ASSERT_EQ(r.status, 200) << r.body;
    const auto due = Json(r).as_array();
    ASSERT_EQ(due.size(), 4u) << r.body;
    // Floors now to whole days on the system clock and writes that day as YYYY-MM-DD, which is the
    // form expected for the first entry.
    const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    const std::chrono::year_month_day ymd{today};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()));
    EXPECT_EQ(due[0].at("dueDate"), static_cast<const char*>(text));
    EXPECT_EQ(due[0].at("scheduleId"), id);
    EXPECT_EQ(due[0].at("title"), "Belt check");
    // The look-ahead only computes dates; it creates no orders.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM orders"), 0) << "computed, not made";

    Pause(id);
    // With nothing due the answer is JSON null, not an empty array. A request without days is
    // accepted.
    EXPECT_TRUE(Json(Send("GET", "/api/schedules/due")).is_null()) << "paused: nothing due";
    // Zero, 367, non-numeric and empty values are refused, so days runs from 1 to 366.
    for (const char* bad : {"0", "367", "x", ""})
        EXPECT_EQ(Send("GET", std::string("/api/schedules/due?days=") + bad).status, 400) << bad;
}

TEST_F(SchedulesTest, TwoServersRunningTheirSchedulersMakeEachOrderOnce) {
    SKIP_WITHOUT_SCHEDULES();
    // The servers' clock is the real one: a daily schedule from long ago
    // has missed days (one order) and today (one order).
    const int64_t id = AddSchedule(Fields("days", "2020-01-01"));
    std::vector<std::unique_ptr<testing_support::ServerProcess>> servers;
    // Two extra servers on their own ports and temporary directories, each running its scheduler
    // every second against the same database.
    for (const char* listen : {":8081", ":8082"}) {
        const std::string dir = testing_support::MakeTempDir("wo-scheduler");
        servers.push_back(testing_support::StartServerIn(dir, {{"SCHEDULER_INTERVAL", "1"}, {"LISTEN_ADDR", listen}}));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls every 200 ms for up to 30 s until the catch-up order and today's order both exist.
    while (Made(id).size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // A few more runs of both: nothing more.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(Made(id).size(), 2u);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM orders"), 2);
    std::string logs;
    // Either server may have made the orders, so both servers' stderr is searched together.
    for (const auto& server : servers) logs += server->Stderr();
    EXPECT_NE(logs.find("Preventive schedule " + std::to_string(id) + ": work order"), std::string::npos) << logs;
    // Destroys both server objects before the test ends.
    servers.clear();
}

TEST_F(SchedulesTest, WithoutTheTablesEveryScheduleRouteAnswers501) {
    // Runs only on the data-model schema, the reverse of SKIP_WITHOUT_SCHEDULES.
    if (!TestDatabase::OtherSchema()) GTEST_SKIP() << "needs the data-model schema";
    for (const auto& [method, path] :
         std::vector<std::pair<std::string, std::string>>{{"GET", "/api/schedules"},
                                                          {"POST", "/api/schedules"},
                                                          {"GET", "/api/schedules/due"},
                                                          {"GET", "/api/schedules/1"},
                                                          {"PUT", "/api/schedules/1"},
                                                          {"PATCH", "/api/schedules/1/pause"},
                                                          {"PATCH", "/api/schedules/1/resume"}}) {
        // Every route answers with the same 501 body, whatever the method or id.
        auto r = Send(method, path, boost::json::serialize(Fields("days", "2027-01-01")));
        EXPECT_EQ(r.body, ErrorBody(501, "This server keeps no preventive schedules")) << method << " " << path;
    }
    // The admin tool fails with exit code 1 rather than doing nothing.
    auto r = RunSchedules("2027-01-01T06:00:00Z");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("no preventive schedules"), std::string::npos) << r.err;
    // The order routes answer as before.
    EXPECT_EQ(Send("GET", "/api/workorders").status, 200);
    // The missing table is reported in the server log as a warning.
    EXPECT_NE(WholeServerLog().find("Warning: table schedule_runs is missing"), std::string::npos);
}

}  // namespace
}  // namespace workorders_test
