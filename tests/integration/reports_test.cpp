// The reports: the orders' CSV export (quoting and the formula guard on
// hostile cells, the byte order mark, every filter and its refusals, pages
// beyond the first, access) and the summary's figures for a small fixture
// whose numbers are known. On the data-model schema the export writes the
// columns that schema has and a period answers 501.

#include "platform/csv/csv_reader.hpp"
#include "workorders_fixture.hpp"

namespace workorders_test {
namespace {

// The 501 message the data-model schema gives for any from or to filter, on both the export and
// the summary.
constexpr const char* kNoHistory = "Reports by period need the orders' history, which this database does not keep";
// The header row the export must hold right after its byte order mark, ending in CRLF like every
// record, with fifteen columns in the same order as Column.
constexpr const char* kHeader =
    "Order,Recorded (UTC),Completed (UTC),Status,Priority,Device,Equipment code,Equipment name,Location,"
    "Technicians,Actual hours,Kind,Cause,Cause details,Problem\r\n";

// Indices into a parsed record, following the header's order, so kProblem is 14 and
// record.at(kProblem) reads the last cell.
enum Column {
    kId,
    kRecorded,
    kCompleted,
    kStatus,
    kPriority,
    kDevice,
    kCode,
    kName,
    kLocation,
    kTechs,
    kHours,
    kKind,
    kCause,
    kCauseText,
    kProblem
};

class ReportsTest : public WorkordersTest {
  protected:
    // The base fixture is set up before the two callers are made; the admin's token is the default
    // for every request, and the operator is the technician the tests assign and act as.
    void SetUp() override {
        WorkordersTest::SetUp();
        admin_ = Admin("chief");
        tech_ = Operator("Jörg Łukasz");
    }

    // Creates an order through the API as the admin and returns the id from the 201 response. The
    // five default fields are overwritten or extended by fields, so Order({{"priority","low"}})
    // posts priority low with the other four defaults.
    int64_t Order(const boost::json::object& fields) const {
        boost::json::object body{{"priority", "high"},
                                 {"requester", "Ann"},
                                 {"location", "Hall 2"},
                                 {"device", "Press 4"},
                                 {"problem", "Leaks oil"}};
        for (const auto& [key, value] : fields) body[key] = value;
        auto r = SendJson("POST", "/api/workorders", boost::json::serialize(body), admin_.token);
        EXPECT_EQ(r.status, 201) << r.body;
        return Json(r).at("data").at("id").as_int64();
    }
    // An empty token means the admin's, so a request with no token at all has to call SendJson
    // directly.
    HttpResponse Export(const std::string& query = "", const std::string& token = "") const {
        return SendJson("GET", "/api/reports/orders.csv" + query, "", token.empty() ? admin_.token : token);
    }
    // The export's records after its header, each a list of cells.
    static std::vector<std::vector<std::string>> Records(const HttpResponse& r) {
        // EXPECT rather than ASSERT, because a helper that returns a value cannot use ASSERT; on a
        // bad status or unreadable body the caller gets an empty list and fails on its own size
        // check.
        EXPECT_EQ(r.status, 200) << r.body;
        auto all = platform::csv::ReadAll(r.body);
        EXPECT_TRUE(all.has_value());
        std::vector<std::vector<std::string>> out;
        if (!all) return out;
        // Starts at 1 to skip the header record.
        for (size_t i = 1; i < all->size(); ++i) out.push_back((*all)[i].fields);
        return out;
    }
    // Ids in export order, so filter results are compared as ordered lists, not as sets.
    static std::vector<std::string> IdsOf(const HttpResponse& r) {
        std::vector<std::string> ids;
        for (const auto& record : Records(r)) ids.push_back(record.at(kId));
        return ids;
    }
    // The completion body, with the minutes worked where close-outs are kept.
    static std::string CompletionWithMinutes(int minutes) {
        // On the data-model schema actual_minutes is left out entirely, and the body carries only
        // the status and the display text.
        if (TestDatabase::OtherSchema()) return R"({"status":"completed","completed_at_display":"x"})";
        return R"({"status":"completed","completed_at_display":"x","actual_minutes":)" + std::to_string(minutes) + "}";
    }
    // Moves the order's create event in the database; that event's time is what the Recorded
    // column shows and what from and to filter on. The value is pasted into the SQL as is.
    static void RecordedAt(int64_t order, const std::string& at) {
        Db().Exec("UPDATE order_events SET At = '" + at +
                  "' WHERE Kind = 'create' AND OrderID = " + std::to_string(order));
    }

    Caller admin_;
    Caller tech_;
};

TEST_F(ReportsTest, HostileCellsAreQuotedAndFormulasAreMadePlainText) {
    const struct {
        std::string problem;
        std::string cell;  // the bytes the export must hold for it
    } cases[] = {
        {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        {"+1+1", "'+1+1"},
        {"-2", "'-2"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tTAB", "'\tTAB"},
        {"a, b", "\"a, b\""},
        {"line one\r\nline two", "\"line one\r\nline two\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"Prüfstand – 圧縮機 ✓", "Prüfstand – 圧縮機 ✓"},
        {"1-2 = 3", "1-2 = 3"},
    };
    // Orders are created in case order, so on a fresh table the ids 1 to 10 line up with the
    // cases, which the id check below relies on.
    for (const auto& c : cases) Order({{"problem", c.problem}});
    auto r = Export();
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Header("Content-Type"), "text/csv; charset=utf-8");
    EXPECT_EQ(r.Header("Content-Disposition"), "attachment; filename=\"orders.csv\"");
    // The UTF-8 byte order mark must come first, before the header.
    ASSERT_EQ(r.body.substr(0, 3), "\xEF\xBB\xBF");
    ASSERT_EQ(r.body.substr(3, std::string(kHeader).size()), kHeader);
    // Problem is the last column, so each expected cell is preceded by a comma and followed by
    // CRLF; "-2", for example, must appear as ",'-2\r\n".
    for (const auto& c : cases) EXPECT_NE(r.body.find("," + c.cell + "\r\n"), std::string::npos) << c.cell;

    // A spreadsheet reading it back sees the text as typed, behind the guard.
    auto records = Records(r);
    ASSERT_EQ(records.size(), std::size(cases));
    for (size_t i = 0; i < records.size(); ++i) {
        const auto& problem = cases[i].problem;
        // Mirrors the guard: a leading =, +, -, @ or tab gets an apostrophe. "1-2 = 3" starts with
        // a digit and stays plain. The HYPERLINK case is both guarded and quoted, and its inner
        // quotes are doubled.
        const bool guarded = std::string_view("=+-@\t").find(problem.front()) != std::string_view::npos;
        EXPECT_EQ(records[i].at(kProblem), (guarded ? "'" : "") + problem);
        EXPECT_EQ(records[i].at(kId), std::to_string(i + 1));
    }
}

TEST_F(ReportsTest, EveryCellOfAnOrderIsWritten) {
    // The location tests the formula guard on a column other than Problem, and the device tests
    // quoting of a comma.
    const int64_t id = Order({{"priority", "urgent"}, {"location", "=Hall 9"}, {"device", "Pump, old"}});
    Assign(id, {tech_.id, admin_.id});
    ASSERT_EQ(Take(id, TakeBody({tech_.id, admin_.id}, {"Lock out"}), tech_.token).status, 200);
    auto done =
        Complete(id,
                 TestDatabase::OtherSchema() ? R"({"status":"completed","completed_at_display":"x"})"
                                             : R"({"status":"completed","completed_at_display":"x","cause":"wear",)"
                                               R"("cause_text":"Belt, worn","actual_minutes":90})",
                 tech_.token);
    ASSERT_EQ(done.status, 200) << done.body;
    auto records = Records(Export());
    ASSERT_EQ(records.size(), 1u);
    const auto& row = records[0];
    EXPECT_EQ(row.at(kStatus), "completed");
    EXPECT_EQ(row.at(kPriority), "urgent");
    EXPECT_EQ(row.at(kDevice), "Pump, old");
    EXPECT_EQ(row.at(kLocation), "'=Hall 9");
    // Technicians are joined with "; " in the order this expectation fixes, which is not the order
    // they were assigned in.
    EXPECT_EQ(row.at(kTechs), "chief; Jörg Łukasz");
    EXPECT_EQ(row.at(kKind), "corrective");
    if (TestDatabase::OtherSchema()) {
        // On the data-model schema these cells are written empty, which keeps every record at
        // fifteen cells.
        for (auto column : {kRecorded, kCompleted, kHours, kCause, kCauseText, kCode, kName})
            EXPECT_EQ(row.at(column), "") << column;
        return;
    }
    // Sixteen characters is a day, a space and hours:minutes, with no seconds.
    EXPECT_EQ(row.at(kRecorded).size(), 16u) << row.at(kRecorded);
    // Only the year is compared, because the completion time comes from the server's clock.
    EXPECT_EQ(row.at(kCompleted).substr(0, 4), row.at(kRecorded).substr(0, 4));
    // 90 minutes worked appear as 1.5 hours.
    EXPECT_EQ(row.at(kHours), "1.5");
    EXPECT_EQ(row.at(kCause), "wear");
    EXPECT_EQ(row.at(kCauseText), "Belt, worn");
}

TEST_F(ReportsTest, FiltersSelectTheOrdersAndPeriodsIncludeBothDays) {
    const int64_t a = Order({{"priority", "low"}, {"location", "Hall 1"}});
    const int64_t b = Order({{"priority", "urgent"}, {"location", "Hall 2"}});
    // Differs from b's location only in case, which the location filter check relies on.
    const int64_t c = Order({{"priority", "urgent"}, {"location", "hall 2"}});
    Assign(b, {tech_.id});
    ASSERT_EQ(Take(b, TakeBody({tech_.id}, {"Lock out"}), tech_.token).status, 200);
    const std::string A = std::to_string(a), B = std::to_string(b), C = std::to_string(c);
    const struct {
        std::string query;
        std::vector<std::string> ids;
    } cases[] = {
        {"", {A, B, C}},
        {"?status=progress", {B}},
        {"?status=pending&priority=urgent", {C}},
        {"?priority=low", {A}},
        {"?technician=" + std::to_string(tech_.id), {B}},
        {"?technician=999", {}},
        {"?location=Hall%202", {B, C}},  // the column's collation ignores case
        {"?location=Hall+1", {A}},
    };
    for (const auto& k : cases) EXPECT_EQ(IdsOf(Export(k.query)), k.ids) << k.query;

    if (TestDatabase::OtherSchema()) {
        // On that schema the period and equipment filters are refused with 501 rather than
        // ignored.
        EXPECT_EQ(Export("?from=2027-01-01").body, ErrorBody(501, kNoHistory));
        EXPECT_EQ(Export("?equipment=1").body,
                  ErrorBody(501, "This server does not keep which equipment an order is about"));
        return;
    }
    // The three times sit one second either side of a month boundary, so the cases below check
    // that to covers its whole day and from starts at that day's midnight.
    RecordedAt(a, "2027-01-31 23:59:59");
    RecordedAt(b, "2027-02-01 00:00:00");
    RecordedAt(c, "2027-02-28 23:59:59");
    auto equipment =
        SendJson("POST", "/api/equipment", R"({"code":"C-2","name":"Compressor","location":"Hall 2"})", admin_.token);
    ASSERT_EQ(equipment.status, 201) << equipment.body;
    const int64_t compressor = Json(equipment).at("data").at("id").as_int64();
    // Ties only c to the compressor, so the equipment filter must give c alone.
    ASSERT_EQ(SendJson("PUT", "/api/workorders/" + C + "/equipment",
                       "{\"equipmentId\":" + std::to_string(compressor) + "}", admin_.token)
                  .status,
              200);
    const struct {
        std::string query;
        std::vector<std::string> ids;
    } periods[] = {
        {"?from=2027-02-01&to=2027-02-28", {B, C}},
        {"?from=2027-01-31&to=2027-01-31", {A}},
        {"?to=2027-02-01", {A, B}},
        {"?from=2027-03-01", {}},
        {"?from=2027-01-01&priority=urgent&to=2027-02-27", {B}},
        {"?equipment=" + std::to_string(compressor), {C}},
    };
    for (const auto& k : periods) EXPECT_EQ(IdsOf(Export(k.query)), k.ids) << k.query;
    auto named = Records(Export("?equipment=" + std::to_string(compressor)));
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].at(kCode), "C-2");
    EXPECT_EQ(named[0].at(kName), "Compressor");
    // Seconds are cut, not rounded, so a time one second before midnight does not move to the next
    // day.
    EXPECT_EQ(named[0].at(kRecorded), "2027-02-28 23:59");
    // A period is carried into the download's file name.
    EXPECT_EQ(Export("?from=2027-02-01&to=2027-02-28").Header("Content-Disposition"),
              "attachment; filename=\"orders-2027-02-01-to-2027-02-28.csv\"");
}

TEST_F(ReportsTest, InvalidParametersAreRefusedWithTheirRule) {
    const struct {
        std::string query;
        std::string message;
        std::string details;
    } cases[] = {
        {"?from=2027-02-30", "Invalid from parameter", "a day as YYYY-MM-DD"},
        {"?to=27-01-01", "Invalid to parameter", "a day as YYYY-MM-DD"},
        {"?from=2027-03-01&to=2027-02-01", "Invalid to parameter", "a day not before from"},
        {"?status=done", "Invalid status parameter", "pending, progress or completed"},
        {"?priority=HIGH", "Invalid priority parameter", "low, medium, high or urgent"},
        {"?equipment=0", "Invalid equipment parameter", "an equipment id"},
        {"?technician=x", "Invalid technician parameter", "a member id"},
        {"?location=", "Invalid location parameter", "a location of 1 to 200 bytes"},
        {"?tecnician=3", "Unknown parameter tecnician",
         "takes from, to, status, priority, equipment, location and technician"},
    };
    for (const auto& k : cases) EXPECT_EQ(Export(k.query).body, ErrorBody(400, k.message, k.details)) << k.query;
    // The summary takes only from and to, so a filter the export accepts is unknown here.
    EXPECT_EQ(SendJson("GET", "/api/reports/summary?status=pending", "", admin_.token).body,
              ErrorBody(400, "Unknown parameter status", "takes from and to"));
}

TEST_F(ReportsTest, OnlyAdminsMayReadReports) {
    for (const std::string path : {"/api/reports/orders.csv", "/api/reports/summary"}) {
        // No token gives 401; a non-admin token gives 403 with the message checked below.
        EXPECT_EQ(SendJson("GET", path, "", "").status, 401) << path;
        EXPECT_EQ(SendJson("GET", path, "", tech_.token).body, ErrorBody(403, "Admin access required")) << path;
    }
}

TEST_F(ReportsTest, AnExportLongerThanOnePageHasEveryOrderOnceInOrder) {
    // 650 orders are inserted straight into the table, enough to run past the first page the
    // export reads, with problems p1 to p650 showing their order.
    Db().Exec(
        "INSERT INTO orders (Priority, Requester, Location, Device, Problem, Status) SELECT 'low', 'Ann', 'Hall', "
        "'Fan', CONCAT('p', seq), 'pending' FROM seq_1_to_650");
    // Raw ids are used, which assumes a fresh table numbered from 1, so records[200] is order 201
    // and records[649] is order 650; technicians must still be joined on later pages.
    Assign(201, {tech_.id});
    Assign(650, {admin_.id, tech_.id});
    auto records = Records(Export());
    ASSERT_EQ(records.size(), 650u);
    // ASSERT stops at the first out-of-order record instead of reporting up to 650 failures.
    for (size_t i = 0; i < records.size(); ++i) ASSERT_EQ(records[i].at(kProblem), "p" + std::to_string(i + 1));
    EXPECT_EQ(records[200].at(kTechs), "Jörg Łukasz");
    EXPECT_EQ(records[649].at(kTechs), "chief; Jörg Łukasz");
    EXPECT_EQ(records[0].at(kTechs), "");
}

TEST_F(ReportsTest, TheSummaryCountsAKnownFixture) {
    // Four orders: two on the compressor (one completed in 2 h with 90
    // minutes worked, one open for 3 days), one open for 10 days without
    // equipment, one made by a schedule and open for 40 days.
    const int64_t fixed = Order({{"priority", "high"}, {"location", "Hall 2"}});
    const int64_t open = Order({{"priority", "high"}, {"location", "Hall 2"}});
    const int64_t older = Order({{"priority", "low"}, {"location", "Yard"}});
    const int64_t planned = Order({{"priority", "medium"}, {"location", "Yard"}});
    Assign(fixed, {tech_.id});
    ASSERT_EQ(Take(fixed, TakeBody({tech_.id}, {"Lock out"}), tech_.token).status, 200);
    ASSERT_EQ(Complete(fixed, CompletionWithMinutes(90), tech_.token).status, 200);
    auto summary = [&](const std::string& query = "") {
        auto r = SendJson("GET", "/api/reports/summary" + query, "", admin_.token);
        EXPECT_EQ(r.status, 200) << r.body;
        return Json(r);
    };
    if (TestDatabase::OtherSchema()) {
        auto all = summary();
        // With no schedule runs kept, all four orders count as corrective.
        EXPECT_EQ(all.at("corrective"), 4);
        EXPECT_EQ(all.at("byEquipment"), nullptr);
        // The backlog leaves out the completed order, and on that schema its age is unknown; there
        // is one entry for each open order, grouped by age and priority.
        EXPECT_EQ(boost::json::serialize(all.at("backlog")),
                  R"([{"age":"unknown","orders":1,"priority":"high"},{"age":"unknown","orders":1,"priority":"low"},)"
                  R"({"age":"unknown","orders":1,"priority":"medium"}])");
        EXPECT_EQ(SendJson("GET", "/api/reports/summary?from=2027-01-01", "", admin_.token).body,
                  ErrorBody(501, kNoHistory));
        return;
    }
    auto equipment =
        SendJson("POST", "/api/equipment", R"({"code":"C-2","name":"Compressor","location":"Hall 2"})", admin_.token);
    const int64_t compressor = Json(equipment).at("data").at("id").as_int64();
    // The equipment links and the schedule run are written straight to the tables, with no API
    // calls.
    for (int64_t order : {fixed, open})
        Db().Exec("INSERT INTO order_equipment (OrderID, EquipmentID) VALUES (" + std::to_string(order) + ", " +
                  std::to_string(compressor) + ")");
    // This run makes planned preventive, leaving three corrective orders.
    Db().Exec("INSERT INTO schedule_runs (ScheduleID, DueDate, OrderID, CreatedAt) VALUES (1, '2027-01-01', " +
              std::to_string(planned) + ", UTC_TIMESTAMP())");
    // The fixed order was created five days ago and completed two hours after that, which gives
    // the 120-minute mean time to repair below.
    Db().Exec("UPDATE order_events SET At = UTC_TIMESTAMP() - INTERVAL 5 DAY WHERE Kind = 'create' AND OrderID = " +
              std::to_string(fixed));
    Db().Exec(
        "UPDATE order_events SET At = UTC_TIMESTAMP() - INTERVAL 5 DAY + INTERVAL 2 HOUR WHERE Kind = "
        "'complete' AND OrderID = " +
        std::to_string(fixed));
    // Open for 3, 10 and 40 days, so each open order falls into a different age bucket.
    Db().Exec("UPDATE order_events SET At = UTC_TIMESTAMP() - INTERVAL 3 DAY WHERE Kind = 'create' AND OrderID = " +
              std::to_string(open));
    Db().Exec("UPDATE order_events SET At = UTC_TIMESTAMP() - INTERVAL 10 DAY WHERE Kind = 'create' AND OrderID = " +
              std::to_string(older));
    Db().Exec("UPDATE order_events SET At = UTC_TIMESTAMP() - INTERVAL 40 DAY WHERE Kind = 'create' AND OrderID = " +
              std::to_string(planned));

    auto all = summary();
    // 3 days gives week, 10 days gives month and 40 days gives older. The completed order does not
    // appear.
    EXPECT_EQ(boost::json::serialize(all.at("backlog")),
              R"([{"age":"week","orders":1,"priority":"high"},{"age":"month","orders":1,"priority":"low"},)"
              R"({"age":"older","orders":1,"priority":"medium"}])");
    // Mean time to repair is 120, measured from the create event to the complete event, not the 90
    // minutes worked. orders counts both linked orders, and completedOrders counts only the fixed
    // one.
    EXPECT_EQ(boost::json::serialize(all.at("byEquipment")),
              R"([{"actualMinutes":90,"code":"C-2","completedOrders":1,"equipmentId":)" + std::to_string(compressor) +
                  R"(,"meanTimeToRepairMinutes":120,"name":"Compressor","orders":2}])");
    // Yard has no completed order, and its minutes read 0 rather than null.
    EXPECT_EQ(boost::json::serialize(all.at("byLocation")),
              R"([{"actualMinutes":90,"completedOrders":1,"location":"Hall 2","orders":2},)"
              R"({"actualMinutes":0,"completedOrders":0,"location":"Yard","orders":2}])");
    // Only members assigned to an order appear, so the admin has no entry.
    EXPECT_EQ(boost::json::serialize(all.at("byTechnician")),
              R"([{"actualMinutes":90,"completedOrders":1,"memberId":)" + std::to_string(tech_.id) +
                  R"(,"name":"Jörg Łukasz","orders":1}])");
    EXPECT_EQ(all.at("preventive"), 1);
    EXPECT_EQ(all.at("corrective"), 3);

    // A period of the last week holds the two compressor orders only.
    const auto day = [](int daysAgo) {
        return Scalar("SELECT DATE(UTC_TIMESTAMP() - INTERVAL " + std::to_string(daysAgo) + " DAY)");
    };
    // Seven days counting today: the orders from 5 and 3 days ago fall inside it, and those from
    // 10 and 40 days ago do not, so only the open high order is left in the backlog.
    auto week = summary("?from=" + day(6) + "&to=" + day(0));
    EXPECT_EQ(week.at("corrective"), 2);
    EXPECT_EQ(week.at("preventive"), 0);
    EXPECT_EQ(week.at("byEquipment").at(0).at("orders"), 2);
    EXPECT_EQ(boost::json::serialize(week.at("backlog")), R"([{"age":"week","orders":1,"priority":"high"}])");
}

}  // namespace
}  // namespace workorders_test
