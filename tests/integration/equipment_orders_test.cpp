// Orders linked to equipment: the link at create (both create paths) and
// set later by an Admin, the equipment's orders (open first, then history,
// paged) and the figures of its repairs, computed by hand for a small
// fixture. On the data-model schema these answer 501 and creates without
// equipment work as before.

#include "workorders_fixture.hpp"

namespace workorders_test {
namespace {

using testing_support::HttpRequest;
using testing_support::Send;

// Drives the work-order and equipment HTTP routes through a fixture that registers two machines
// before each test and clears stored idempotency keys, but only where the database has the link
// tables. Helpers build order bodies, send creates with an optional Idempotency-Key, set or clear
// an order's link, and read the link straight from order_equipment. SetTimes rewrites history and
// close-out rows, so the figures tests work from known times rather than the clock. Each test
// checks both the HTTP answer and what the tables hold afterwards. On the other schema only the
// last test runs, and it expects 501 with the message kept in this constant.
constexpr const char* kNoLinks = "This server does not keep which equipment an order is about";

class EquipmentOrdersTest : public WorkordersTest {
  protected:
    // Both callers are made on either schema because the 501 test needs the Admin's token; the
    // equipment rows are added only where the tables exist.
    void SetUp() override {
        WorkordersTest::SetUp();
        admin_ = Admin("chief");
        op_ = Operator("tech");
        if (TestDatabase::OtherSchema()) return;
        // Starts each test with no stored keys, so the reused keys scan-1 and k-0.. are fresh and
        // the zero count checked after refused creates starts from nothing.
        Db().Exec("TRUNCATE TABLE idempotency_keys");
        compressor_ = AddEquipment("C-2", "Compressor C-2", "Hall 2");
        press_ = AddEquipment("P-4", "Press 4", "Hall 1");
    }

    // Registers equipment through the API as the Admin and returns the id the server assigned from
    // data.id; an answer other than 201 is recorded as a test failure.
    int64_t AddEquipment(const std::string& code, const std::string& name, const std::string& location) const {
        auto r = SendJson(
            "POST", "/api/equipment",
            boost::json::serialize(boost::json::object{{"code", code}, {"name", name}, {"location", location}}),
            admin_.token);
        EXPECT_EQ(r.status, 201) << r.body;
        return Json(r).at("data").at("id").as_int64();
    }

    // Holds the fields every case shares; device and equipmentId are added only when given, so
    // OrderBody(std::nullopt) has neither and is the body the server must refuse with Device is
    // required.
    static boost::json::object OrderBody(std::optional<int64_t> equipment, const std::string& device = "") {
        boost::json::object body{
            {"priority", "high"}, {"requester", "Ann"}, {"location", "Hall 2"}, {"problem", "Leaks oil"}};
        if (!device.empty()) body["device"] = device;
        if (equipment) body["equipmentId"] = *equipment;
        return body;
    }
    // Built as a raw request rather than through SendJson so an Idempotency-Key header can be
    // added; an empty key sends no such header.
    HttpResponse Create(const boost::json::object& body, const std::string& key = "") const {
        HttpRequest r{
            "POST", "/api/workorders", {{"Content-Type", "application/json"}}, boost::json::serialize(body), true};
        r.headers.emplace_back("Authorization", "Bearer " + admin_.token);
        if (!key.empty()) r.headers.emplace_back("Idempotency-Key", key);
        return Send(r);
    }
    // Creates an order linked to the given equipment and returns its id, for tests where only the
    // link matters.
    int64_t CreateLinked(int64_t equipment) const {
        auto r = Create(OrderBody(equipment));
        EXPECT_EQ(r.status, 201) << r.body;
        return Json(r).at("data").at("id").as_int64();
    }
    // PUTs the body as raw text to the order's equipment sub-route, so malformed payloads can be
    // sent; it uses the Admin's token unless another is given.
    HttpResponse Link(int64_t order, const std::string& body, const std::string& token = "") const {
        return SendJson("PUT", "/api/workorders/" + std::to_string(order) + "/equipment", body,
                        token.empty() ? admin_.token : token);
    }
    HttpResponse Get(const std::string& target, const std::string& token = "") const {
        return SendJson("GET", target, "", token.empty() ? admin_.token : token);
    }
    // Reads the link from the table rather than the API and returns the equipment id as text, or
    // none when the order has no row, so set, changed and cleared links compare as plain strings.
    static std::string LinkOf(int64_t order) {
        auto rows = Rows("SELECT EquipmentID FROM order_equipment WHERE OrderID = " + std::to_string(order));
        return rows.empty() ? "none" : rows.at(0).at(0);
    }
    // Collects the id of each order in a list answer, in the order the server gave; a null body
    // yields an empty vector.
    static std::vector<int64_t> Ids(const HttpResponse& r) {
        std::vector<int64_t> ids;
        const auto list = Json(r);
        if (list.is_null()) return ids;
        for (const auto& order : list.as_array()) ids.push_back(order.at("id").as_int64());
        return ids;
    }
    // Builds an equipment sub-route such as /api/equipment/7/orders; what may carry a query string
    // after the name.
    static std::string Path(int64_t equipment, const std::string& what) {
        return "/api/equipment/" + std::to_string(equipment) + "/" + what;
    }
    // Writes the status straight into the table, past the API's own transitions, so the ordering
    // tests can make orders done without completing them.
    static void SetStatus(int64_t order, const std::string& status) {
        Db().Exec("UPDATE orders SET Status = '" + status + "' WHERE ID = " + std::to_string(order));
    }
    // Sets the time the order was recorded as its history keeps it and, when
    // given, completes it at `done` with `minutes` worked.
    static void SetTimes(int64_t order, const std::string& recorded, const std::string& done = "", int minutes = 0) {
        const std::string id = std::to_string(order);
        // Only the create event's time is moved; the figures tests expect the recorded time to
        // come from this event.
        Db().Exec("UPDATE order_events SET At = '" + recorded + "' WHERE Kind = 'create' AND OrderID = " + id);
        // Without a completion time the order stays open, which is how the third order of the
        // figures fixture remains open.
        if (done.empty()) return;
        SetStatus(order, "completed");
        // Completion is written as a complete event at done plus a close-out holding the minutes
        // worked, both under member 1. The figures expect the repair time to be done minus the
        // recorded time, while actualMinutes sums the close-outs.
        Db().Exec("INSERT INTO order_events (OrderID, Kind, MemberID, At, Details) VALUES (" + id +
                  ", 'complete', 1, '" + done + "', '{}')");
        Db().Exec("INSERT INTO order_closeouts (OrderID, ActualMinutes, MemberID, At) VALUES (" + id + ", " +
                  std::to_string(minutes) + ", 1, '" + done + "')");
    }

    Caller admin_;
    Caller op_;
    // Ids of the two machines SetUp registers; they stay 0 on the other schema, where the tests
    // that use them are skipped.
    int64_t compressor_ = 0;
    int64_t press_ = 0;
};

// Put first in each test that needs the link tables; GTEST_SKIP returns from the test body, so
// nothing after it runs on the other schema.
#define SKIP_WITHOUT_LINKS() \
    if (TestDatabase::OtherSchema()) GTEST_SKIP() << "the data-model schema has no equipment tables"

TEST_F(EquipmentOrdersTest, AnOrderNamingEquipmentIsLinkedAndGetsItsNameAsDevice) {
    SKIP_WITHOUT_LINKS();
    auto named = Create(OrderBody(compressor_));
    ASSERT_EQ(named.status, 201) << named.body;
    const int64_t id = Json(named).at("data").at("id").as_int64();
    // The create answer holds only the id and the message; the link shows instead in the stored
    // Device, the order_equipment row and the create event's details.
    EXPECT_EQ(named.body,
              R"({"data":{"id":)" + std::to_string(id) + R"(},"message":"Work order created successfully"})");
    // With no device typed, the equipment's name is stored as the device.
    EXPECT_EQ(Scalar("SELECT Device FROM orders WHERE ID = " + std::to_string(id)), "Compressor C-2");
    EXPECT_EQ(LinkOf(id), std::to_string(compressor_));
    // The first history entry is the create event, and its details record both the equipment id
    // and the device it filled in.
    auto created = Json(Get("/api/workorders/" + std::to_string(id) + "/history")).at("data").as_array().at(0);
    EXPECT_EQ(created.at("kind"), "create");
    EXPECT_EQ(created.at("details").at("equipmentId"), compressor_);
    EXPECT_EQ(created.at("details").at("device"), "Compressor C-2");

    // The device the reporter typed is kept; the link names the machine.
    auto typed = Create(OrderBody(compressor_, "the loud one"));
    ASSERT_EQ(typed.status, 201) << typed.body;
    const int64_t typedID = Json(typed).at("data").at("id").as_int64();
    EXPECT_EQ(Scalar("SELECT Device FROM orders WHERE ID = " + std::to_string(typedID)), "the loud one");
    EXPECT_EQ(LinkOf(typedID), std::to_string(compressor_));

    // Without the key nothing is linked and the device stays required.
    auto plain = Create(OrderBody(std::nullopt, "Press 4"));
    ASSERT_EQ(plain.status, 201) << plain.body;
    EXPECT_EQ(LinkOf(Json(plain).at("data").at("id").as_int64()), "none");
    // A body with neither equipmentId nor device is refused just as it was without links.
    EXPECT_EQ(Create(OrderBody(std::nullopt)).body, ErrorBody(400, "Device is required"));
}

TEST_F(EquipmentOrdersTest, AKeyedCreateLinksOnceAndARepeatLinksNothingMore) {
    SKIP_WITHOUT_LINKS();
    auto first = Create(OrderBody(press_), "scan-1");
    ASSERT_EQ(first.status, 201) << first.body;
    // The same key and body sent a second time get the first answer back word for word; the counts
    // below show no second order and no second link row.
    auto again = Create(OrderBody(press_), "scan-1");
    EXPECT_EQ(again.status, 201);
    EXPECT_EQ(again.body, first.body);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM orders"), "1");
    EXPECT_EQ(Rows("SELECT OrderID, EquipmentID FROM order_equipment"),
              (std::vector<std::vector<std::string>>{
                  {std::to_string(Json(first).at("data").at("id").as_int64()), std::to_string(press_)}}));
}

TEST_F(EquipmentOrdersTest, EquipmentThatMayNotBeNamedIsRefusedAndNothingIsWritten) {
    SKIP_WITHOUT_LINKS();
    const int64_t retired = AddEquipment("OLD-1", "Old pump", "Yard");
    // Deactivated equipment stays in the register but may no longer be named on a new order.
    ASSERT_EQ(SendJson("POST", Path(retired, "deactivate"), "", admin_.token).status, 200);
    // The cases are an unknown id, inactive equipment, and an equipmentId given as a code string;
    // the last has no fixed message, so only its 400 status is checked.
    const struct {
        std::string body;
        std::string answer;
    } cases[] = {
        {boost::json::serialize(OrderBody(999)), ErrorBody(400, "Equipment 999 not found")},
        {boost::json::serialize(OrderBody(retired)),
         ErrorBody(400, "Equipment " + std::to_string(retired) + " is inactive")},
        {R"({"priority":"high","requester":"Ann","location":"Hall 2","problem":"Leaks","equipmentId":"C-2"})", ""},
    };
    for (const auto& c : cases) {
        // Each body is sent once without a key and once with a key unique to the case (k-0, k-1,
        // k-2, from the element's index), so both create paths must refuse it the same way.
        for (const std::string& key : std::vector<std::string>{"", "k-" + std::to_string(&c - cases)}) {
            HttpRequest r{"POST", "/api/workorders", {{"Content-Type", "application/json"}}, c.body, true};
            r.headers.emplace_back("Authorization", "Bearer " + admin_.token);
            if (!key.empty()) r.headers.emplace_back("Idempotency-Key", key);
            auto answer = Send(r);
            EXPECT_EQ(answer.status, 400) << c.body << " key " << key << " " << answer.body;
            if (!c.answer.empty()) {
                EXPECT_EQ(answer.body, c.answer) << key;
            }
        }
    }
    // After six refused sends, no order, link or key is stored; leaving no key behind for a
    // refused keyed create is what lets that key be sent again.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM orders"), "0");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM order_equipment"), "0");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM idempotency_keys"), "0") << "a refused create may be sent again";
}

TEST_F(EquipmentOrdersTest, AnAdminSetsChangesAndClearsTheLinkWithItsOwnHistory) {
    SKIP_WITHOUT_LINKS();
    // CreateOrder from the shared fixture makes an unlinked order whose typed device, as the check
    // below shows, is Press 4.
    const int64_t order = CreateOrder(admin_.token);
    const std::string target = std::to_string(order);

    auto set = Link(order, R"({"equipmentId":)" + std::to_string(press_) + "}");
    ASSERT_EQ(set.status, 200) << set.body;
    EXPECT_EQ(set.body, R"({"data":{"equipmentId":)" + std::to_string(press_) + R"(,"id":)" + target +
                            R"(},"message":"Work order equipment updated"})");
    EXPECT_EQ(LinkOf(order), std::to_string(press_));
    // Linking to another machine and then to null shows that the link follows each change and that
    // null removes it, while the device typed at create is never touched.
    ASSERT_EQ(Link(order, R"({"equipmentId":)" + std::to_string(compressor_) + "}").status, 200);
    EXPECT_EQ(LinkOf(order), std::to_string(compressor_));
    ASSERT_EQ(Link(order, R"({"equipmentId":null})").status, 200);
    EXPECT_EQ(LinkOf(order), "none");
    EXPECT_EQ(Scalar("SELECT Device FROM orders WHERE ID = " + target), "Press 4") << "the typed device stays";

    // Each change writes an equipment event whose details hold the new id and the previous one,
    // with null standing for no link; ordering by At and then ID keeps the three in the order made
    // even when they share a timestamp.
    EXPECT_EQ(Rows("SELECT Kind, JSON_EXTRACT(Details, '$.equipmentId'), "
                   "JSON_EXTRACT(Details, '$.previousEquipmentId') FROM order_events WHERE Kind = 'equipment' "
                   "ORDER BY At, ID"),
              (std::vector<std::vector<std::string>>{
                  {"equipment", std::to_string(press_), "null"},
                  {"equipment", std::to_string(compressor_), std::to_string(press_)},
                  {"equipment", "null", std::to_string(compressor_)},
              }));
}

TEST_F(EquipmentOrdersTest, LinkChangesThatCannotBeMadeAnswerWithTheReason) {
    SKIP_WITHOUT_LINKS();
    const int64_t order = CreateOrder(admin_.token);
    const int64_t retired = AddEquipment("OLD-1", "Old pump", "Yard");
    ASSERT_EQ(SendJson("POST", Path(retired, "deactivate"), "", admin_.token).status, 200);
    // This one message covers every body that is not an object whose equipmentId is an integer or
    // null: a missing key, a string, a fraction and an array.
    const std::string kPayload =
        ErrorBody(400, "Invalid request payload", "equipmentId must be an equipment id, or null to clear");
    // The Operator case checks only for 403; every other case compares the whole error body.
    const struct {
        int64_t order;
        std::string body;
        std::string token;
        std::string answer;
    } cases[] = {
        {order, R"({"equipmentId":1})", op_.token, ""},
        {999, R"({"equipmentId":1})", "", ErrorBody(404, "Work order not found")},
        {order, R"({"equipmentId":999})", "", ErrorBody(400, "Equipment 999 not found")},
        {order, R"({"equipmentId":)" + std::to_string(retired) + "}", "",
         ErrorBody(400, "Equipment " + std::to_string(retired) + " is inactive")},
        {order, "{}", "", kPayload},
        {order, R"({"equipmentId":"C-2"})", "", kPayload},
        {order, R"({"equipmentId":1.5})", "", kPayload},
        {order, "[1]", "", kPayload},
    };
    for (const auto& c : cases) {
        auto r = Link(c.order, c.body, c.token);
        if (c.answer.empty())
            EXPECT_EQ(r.status, 403) << c.body;
        else
            EXPECT_EQ(r.body, c.answer) << c.body;
    }
    // None of the refused changes linked the order or wrote an equipment event.
    EXPECT_EQ(LinkOf(order), "none");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM order_events WHERE Kind = 'equipment'"), "0");
}

TEST_F(EquipmentOrdersTest, AnEquipmentsOrdersComeOpenFirstThenHistoryPageByPage) {
    SKIP_WITHOUT_LINKS();
    std::vector<int64_t> o;
    // Five orders on the compressor, then one on the press and one unlinked; the expected lists
    // assume ids rise in creation order, so o[4] is the newest.
    for (int i = 0; i < 5; ++i) o.push_back(CreateLinked(compressor_));
    const int64_t elsewhere = CreateLinked(press_);
    const int64_t unlinked = CreateOrder(admin_.token);
    // o[1] and o[3] become history; the press order and the unlinked order are also completed and
    // must appear nowhere in the compressor's list.
    SetStatus(o[1], "completed");
    SetStatus(o[3], "completed");
    SetStatus(elsewhere, "completed");
    SetStatus(unlinked, "completed");

    const std::string base = Path(compressor_, "orders");
    // Open orders come first, newest first, so with limit 2 the first page is o[4] and o[2], and
    // the next link's before is the last id shown.
    auto first = Get(base + "?limit=2");
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(Ids(first), (std::vector<int64_t>{o[4], o[2]}));
    EXPECT_EQ(first.Header("Link"), "<" + base + "?limit=2&before=" + std::to_string(o[2]) + ">; rel=\"next\"");
    // The second page holds the last open order o[0] and then the newest done order o[3]; because
    // it ends inside history, the next link adds part=history so the cursor is read against that
    // part.
    auto second = Get(base + "?limit=2&before=" + std::to_string(o[2]));
    EXPECT_EQ(Ids(second), (std::vector<int64_t>{o[0], o[3]})) << "the last open one, then the newest done";
    EXPECT_EQ(second.Header("Link"),
              "<" + base + "?limit=2&before=" + std::to_string(o[3]) + "&part=history>; rel=\"next\"");
    // Only o[1] is left in history, so the page is short and no Link header is sent.
    auto third = Get(base + "?limit=2&before=" + std::to_string(o[3]) + "&part=history");
    EXPECT_EQ(Ids(third), (std::vector<int64_t>{o[1]}));
    EXPECT_EQ(third.Header("Link"), "");

    // A page that ends with the last open order points at the history.
    auto open = Get(base + "?limit=3");
    EXPECT_EQ(Ids(open), (std::vector<int64_t>{o[4], o[2], o[0]}));
    EXPECT_EQ(open.Header("Link"), "<" + base + "?limit=3&part=history>; rel=\"next\"");
    EXPECT_EQ(Ids(Get(base + "?limit=3&part=history")), (std::vector<int64_t>{o[3], o[1]}));

    // Without a limit the whole list comes in one answer, and each item carries the device stored
    // for its order.
    auto whole = Get(base);
    EXPECT_EQ(Ids(whole), (std::vector<int64_t>{o[4], o[2], o[0], o[3], o[1]}));
    EXPECT_EQ(Json(whole).as_array().at(0).at("device"), "Compressor C-2");
    // The press has only the one completed order, so its list holds a single item.
    EXPECT_EQ(Json(Get(Path(press_, "orders"))).as_array().size(), 1u);
}

TEST_F(EquipmentOrdersTest, OperatorsSeeOnlyTheOrdersTheyMayList) {
    SKIP_WITHOUT_LINKS();
    const int64_t mine = CreateLinked(compressor_);
    CreateLinked(compressor_);
    // Only mine is assigned to the Operator, so the Operator's list shows that one order, and its
    // executors array holds the Operator's id.
    Assign(mine, {op_.id});
    EXPECT_EQ(Ids(Get(Path(compressor_, "orders"), op_.token)), std::vector<int64_t>{mine});
    EXPECT_EQ(Json(Get(Path(compressor_, "orders"), op_.token)).as_array().at(0).at("executors"),
              boost::json::array{op_.id});
    EXPECT_EQ(Ids(Get(Path(compressor_, "orders"))).size(), 2u) << "an Admin sees all";
}

TEST_F(EquipmentOrdersTest, QueriesAndIdsThatAreNoneAreRefused) {
    SKIP_WITHOUT_LINKS();
    // Unknown ids and id 0 answer 404, and a non-numeric id answers 400; part accepts only open or
    // history, and unknown parameters such as status are refused. For limit=0 and a non-numeric
    // before only the 400 status is checked.
    const struct {
        std::string target;
        std::string answer;
    } cases[] = {
        {Path(999, "orders"), ErrorBody(404, "Equipment not found")},
        {Path(999, "figures"), ErrorBody(404, "Equipment not found")},
        {"/api/equipment/x/orders", ErrorBody(400, "Invalid Equipment ID")},
        {"/api/equipment/0/figures", ErrorBody(404, "Equipment not found")},
        {Path(compressor_, "orders?part=later"), ErrorBody(400, "Invalid part parameter", "part is open or history")},
        {Path(compressor_, "orders?status=pending"),
         ErrorBody(400, "Invalid status parameter", "takes limit, before and part")},
        {Path(compressor_, "orders?limit=0"), ""},
        {Path(compressor_, "orders?before=x"), ""},
    };
    for (const auto& c : cases) {
        auto r = Get(c.target);
        if (c.answer.empty())
            EXPECT_EQ(r.status, 400) << c.target << " " << r.body;
        else
            EXPECT_EQ(r.body, c.answer) << c.target;
    }
}

TEST_F(EquipmentOrdersTest, FiguresComeFromTheHistoryAndTheCloseOuts) {
    SKIP_WITHOUT_LINKS();
    // Recorded and completed times as the history keeps them, set by hand:
    //   first  recorded Jan 1 08:00, completed 10:00 (120 min), 90 min worked
    //   second recorded Jan 3 08:00, completed 12:00 (240 min), 200 min worked
    //   third  recorded Jan 7 08:00, still open
    // MTTR (120 + 240) / 2 = 180 min; MTBF Jan 1 to Jan 7 over two gaps = 3 days.
    const int64_t first = CreateLinked(compressor_);
    const int64_t second = CreateLinked(compressor_);
    const int64_t third = CreateLinked(compressor_);
    // This fourth order is deleted through the API below and must be left out of every count.
    const int64_t deleted = CreateLinked(compressor_);
    // The press order, with its week-long repair and 5000 minutes, shows that another machine's
    // orders stay out of the compressor's figures.
    const int64_t other = CreateLinked(press_);
    SetTimes(first, "2027-01-01 08:00:00", "2027-01-01 10:00:00", 90);
    SetTimes(second, "2027-01-03 08:00:00", "2027-01-03 12:00:00", 200);
    SetTimes(third, "2027-01-07 08:00:00");
    SetTimes(other, "2027-01-02 08:00:00", "2027-01-09 08:00:00", 5000);
    ASSERT_EQ(SendJson("DELETE", "/api/workorders/" + std::to_string(deleted), "", admin_.token).status, 200);

    // Read with the Operator's token: an Operator may read the figures.
    auto figures = Get(Path(compressor_, "figures"), op_.token);
    ASSERT_EQ(figures.status, 200) << figures.body;
    // orders 3 and openOrders 1 leave out the deleted order; actualMinutes 290 = 90 + 200 sums the
    // close-outs; 4320 is the three days in minutes (3 × 1440); downtimeMinutes stays null in this
    // fixture.
    EXPECT_EQ(Json(figures), boost::json::parse(R"({"actualMinutes":290,"completedOrders":2,"downtimeMinutes":null,
        "equipmentId":)" + std::to_string(compressor_) +
                                                R"(,"meanTimeBetweenFailuresMinutes":4320,
        "meanTimeToRepairMinutes":180,"openOrders":1,"orders":3})"));

    // Equipment with no orders gives zero counts and null means instead of dividing by zero.
    auto none = Json(Get(Path(AddEquipment("N-1", "New fan", "Roof"), "figures"))).as_object();
    EXPECT_EQ(none.at("orders"), 0);
    EXPECT_EQ(none.at("actualMinutes"), 0);
    EXPECT_TRUE(none.at("meanTimeToRepairMinutes").is_null());
    EXPECT_TRUE(none.at("meanTimeBetweenFailuresMinutes").is_null());
    EXPECT_TRUE(Json(Get(Path(press_, "figures"))).at("meanTimeBetweenFailuresMinutes").is_null())
        << "one failure has no interval";
}

// What a schedule made is planned work: it adds to the hours worked but is no
// breakdown, so it counts neither as a failure nor as a repair.
//   corrective  recorded Jan 1 08:00, completed 10:00 (120 min), 90 min worked
//   preventive  made by the scheduler for Jan 3, done Jan 10 08:00, 30 min worked
//   corrective  recorded Jan 7 08:00, still open
// MTBF Jan 1 to Jan 7 over one gap = 8640 min (4320 if the preventive order
// counted); MTTR 120 min (over 5000 with the preventive order's week).
TEST_F(EquipmentOrdersTest, OrdersMadeByASchedulePassOverTheBreakdownFigures) {
    SKIP_WITHOUT_LINKS();
    const int64_t first = CreateLinked(compressor_);
    const int64_t third = CreateLinked(compressor_);
    // A monthly schedule for the compressor; running the admin tool's run-schedules at 06:00 UTC
    // on its start date makes the planned order.
    auto schedule = SendJson("POST", "/api/schedules",
                             boost::json::serialize(boost::json::object{{"title", "Belt check"},
                                                                        {"problem", "Check the belt tension"},
                                                                        {"priority", "medium"},
                                                                        {"equipmentId", compressor_},
                                                                        {"recurrence", "months"},
                                                                        {"startDate", "2027-01-03"}}),
                             admin_.token);
    ASSERT_EQ(schedule.status, 201) << schedule.body;
    // The tool runs as a separate process against the same database, through the environment Db()
    // supplies; a non-zero exit fails the test and prints the tool's output.
    auto run =
        testing_support::RunCommand({WO_ADMIN_BIN, "run-schedules", "--at", "2027-01-03T06:00:00Z"}, "", Db().Env());
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // schedule_runs records which order the run made; one row is expected, and that order is
    // linked to the schedule's equipment.
    const int64_t planned = std::stoll(Scalar("SELECT OrderID FROM schedule_runs"));
    ASSERT_EQ(LinkOf(planned), std::to_string(compressor_));

    SetTimes(first, "2027-01-01 08:00:00", "2027-01-01 10:00:00", 90);
    SetTimes(planned, "2027-01-03 06:00:00", "2027-01-10 08:00:00", 30);
    SetTimes(third, "2027-01-07 08:00:00");

    auto figures = Get(Path(compressor_, "figures"));
    ASSERT_EQ(figures.status, 200) << figures.body;
    // orders 3 and completedOrders 2 still count the planned order, and actualMinutes 120 = 90 +
    // 30 includes its close-out; MTTR 120 and MTBF 8640 = 6 × 1440 come from the two corrective
    // orders only.
    EXPECT_EQ(Json(figures), boost::json::parse(R"({"actualMinutes":120,"completedOrders":2,"downtimeMinutes":null,
        "equipmentId":)" + std::to_string(compressor_) +
                                                R"(,"meanTimeBetweenFailuresMinutes":8640,
        "meanTimeToRepairMinutes":120,"openOrders":1,"orders":3})"));

    // Only the schedule's order left: no breakdown at all.
    ASSERT_EQ(SendJson("DELETE", "/api/workorders/" + std::to_string(first), "", admin_.token).status, 200);
    ASSERT_EQ(SendJson("DELETE", "/api/workorders/" + std::to_string(third), "", admin_.token).status, 200);
    // With both corrective orders deleted, the planned order still counts as an order with its 30
    // minutes, but there is no repair or gap to average, so both means are null.
    auto planOnly = Json(Get(Path(compressor_, "figures"))).as_object();
    EXPECT_EQ(planOnly.at("orders"), 1);
    EXPECT_EQ(planOnly.at("actualMinutes"), 30);
    EXPECT_TRUE(planOnly.at("meanTimeToRepairMinutes").is_null());
    EXPECT_TRUE(planOnly.at("meanTimeBetweenFailuresMinutes").is_null());
}

// A database migrated as far as the links but without schedule_runs: every
// order is corrective, as before the schedules came. Each suite starts a
// server of its own, so this one first looks for the table after it was
// renamed away.
class FiguresWithoutScheduleRunsTest : public EquipmentOrdersTest {
  protected:
    // The table is renamed after the base SetUp has made the fixture data, and renamed back in
    // TearDown so later suites find it; on the other schema both steps do nothing.
    void SetUp() override {
        EquipmentOrdersTest::SetUp();
        if (!TestDatabase::OtherSchema()) Db().Exec("RENAME TABLE schedule_runs TO schedule_runs_away");
    }
    void TearDown() override {
        if (!TestDatabase::OtherSchema()) Db().Exec("RENAME TABLE schedule_runs_away TO schedule_runs");
    }
};

TEST_F(FiguresWithoutScheduleRunsTest, EveryOrderCountsAsABreakdown) {
    SKIP_WITHOUT_LINKS();
    const int64_t first = CreateLinked(compressor_);
    const int64_t second = CreateLinked(compressor_);
    SetTimes(first, "2027-01-01 08:00:00", "2027-01-01 10:00:00", 90);
    SetTimes(second, "2027-01-03 08:00:00");
    auto figures = Get(Path(compressor_, "figures"));
    ASSERT_EQ(figures.status, 200) << figures.body;
    const auto read = Json(figures).as_object();
    // 2880 is the two days between the two recorded times over one gap; MTTR 120 is the first
    // order's two hours, and actualMinutes 90 is its close-out.
    EXPECT_EQ(read.at("meanTimeBetweenFailuresMinutes"), 2880);
    EXPECT_EQ(read.at("meanTimeToRepairMinutes"), 120);
    EXPECT_EQ(read.at("actualMinutes"), 90);
}

TEST_F(EquipmentOrdersTest, WithoutTheTablesTheNewRoutesAnswer501AndPlainCreatesWork) {
    // Runs only on the other schema, the reverse of every test above.
    if (!TestDatabase::OtherSchema()) GTEST_SKIP() << "db/schema.sql has the equipment tables";
    const std::pair<std::string, std::string> routes[] = {
        {"PUT", "/api/workorders/1/equipment"},
        {"GET", "/api/equipment/1/orders"},
        {"GET", "/api/equipment/1/figures"},
    };
    for (const auto& [method, target] : routes) {
        // The same JSON body goes to each route, the GETs included, and each must answer 501 with
        // the shared message.
        auto r = SendJson(method, target, R"({"equipmentId":1})", admin_.token);
        EXPECT_EQ(r.body, ErrorBody(501, kNoLinks)) << method << " " << target;
    }
    // A create naming equipment is refused with 501 and stores no order, while a create without
    // equipment still succeeds and, on the empty table, gets id 1.
    EXPECT_EQ(Create(OrderBody(1)).body, ErrorBody(501, kNoLinks));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM orders"), "0");
    auto plain = Create(OrderBody(std::nullopt, "Press 4"));
    EXPECT_EQ(plain.body, R"({"data":{"id":1},"message":"Work order created successfully"})");
}

}  // namespace
}  // namespace workorders_test
