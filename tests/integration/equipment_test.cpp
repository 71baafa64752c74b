// The equipment register: its routes and rules, paging and search, and the
// CSV import with bad lines. On the data-model schema (no equipment table)
// every route answers 501.

#include "workorders_fixture.hpp"

namespace workorders_test {
namespace {

using testing_support::HttpRequest;
using testing_support::Send;

// Exercises the equipment register's HTTP routes: creating and reading, Admin-only writes, field
// rules, codes unique without regard to case, edits that replace every field, refused parent
// loops, the searchable newest-first list with cursor paging, and the CSV import. The fixture
// makes an Admin and an Operator only where the equipment table exists. Helpers post as the Admin,
// read as the Operator by default, and send CSV with a chosen Content-Type. Tests compare answer
// bodies exactly and, where it matters, the table contents afterwards. On the other schema only
// the last test runs; it makes its own Admin and expects 501 from every route.
class EquipmentTest : public WorkordersTest {
  protected:
    void SetUp() override {
        WorkordersTest::SetUp();
        if (TestDatabase::OtherSchema()) return;
        admin_ = Admin("chief");
        op_ = Operator("tech");
    }
    // Holds the three fields most cases need, with location defaulting to Hall 1, which the HALL+1
    // search later matches on every item.
    static boost::json::object Fields(const std::string& code, const std::string& name,
                                      const std::string& location = "Hall 1") {
        return {{"code", code}, {"name", name}, {"location", location}};
    }
    HttpResponse Create(const boost::json::object& body) const {
        return SendJson("POST", "/api/equipment", boost::json::serialize(body), admin_.token);
    }
    // Creates equipment as the Admin, with a parentId only when given, and returns the new id; an
    // answer other than 201 is recorded as a failure.
    int64_t Add(const std::string& code, const std::string& name, std::optional<int64_t> parent = {}) const {
        auto body = Fields(code, name);
        if (parent) body["parentId"] = *parent;
        auto r = Create(body);
        EXPECT_EQ(r.status, 201) << r.body;
        return Json(r).at("data").at("id").as_int64();
    }
    HttpResponse Put(int64_t id, const boost::json::object& body) const {
        return SendJson("PUT", "/api/equipment/" + std::to_string(id), boost::json::serialize(body), admin_.token);
    }
    // Reads as the Operator unless a token is given, so the read tests also show that any member
    // may read.
    HttpResponse Get(const std::string& target, const std::string& token = "") const {
        return SendJson("GET", target, "", token.empty() ? op_.token : token);
    }
    // Sent as a raw request so each case can choose its Content-Type and the body goes out as it
    // is, not as JSON.
    HttpResponse Import(const std::string& csv, const std::string& type = "text/csv") const {
        HttpRequest r{"POST", "/api/equipment/import", {{"Content-Type", type}}, csv, true};
        r.headers.emplace_back("Authorization", "Bearer " + admin_.token);
        return Send(r);
    }
    // Collects each item's code in the order the list answer gives; a null body yields an empty
    // vector.
    static std::vector<std::string> Codes(const HttpResponse& r) {
        std::vector<std::string> codes;
        const auto list = Json(r);
        if (list.is_null()) return codes;
        for (const auto& e : list.as_array()) codes.emplace_back(e.at("code").as_string());
        return codes;
    }

    Caller admin_;
    Caller op_;
};

#define SKIP_WITHOUT_REGISTER() \
    if (TestDatabase::OtherSchema()) GTEST_SKIP() << "the data-model schema has no equipment table"

TEST_F(EquipmentTest, AnAdminAddsEquipmentThatEveryMemberReads) {
    SKIP_WITHOUT_REGISTER();
    // Leading and trailing spaces in code and name are trimmed before storing.
    auto body = Fields("  C-2 ", " Compressor C-2 ", "Hall 2");
    body["notes"] = "Oil every 500 h";
    auto r = Create(body);
    ASSERT_EQ(r.status, 201) << r.body;
    auto data = Json(r).at("data").as_object();
    EXPECT_EQ(data.at("code"), "C-2") << "trimmed";
    EXPECT_EQ(data.at("name"), "Compressor C-2");
    EXPECT_EQ(data.at("location"), "Hall 2");
    EXPECT_EQ(data.at("notes"), "Oil every 500 h");
    EXPECT_TRUE(data.at("parentId").is_null());
    EXPECT_EQ(data.at("active"), true);
    EXPECT_EQ(data.at("createdAt").as_string().size(), 20u) << data.at("createdAt");
    // A new row has not been edited yet, so both timestamps match.
    EXPECT_EQ(data.at("createdAt"), data.at("updatedAt"));

    const int64_t id = data.at("id").as_int64();
    auto one = Get("/api/equipment/" + std::to_string(id));
    ASSERT_EQ(one.status, 200) << one.body;
    // The single read returns the same object the create answered with.
    EXPECT_EQ(Json(one), boost::json::value(data));

    EXPECT_EQ(Get("/api/equipment/999").body, ErrorBody(404, "Equipment not found"));
    // A non-numeric id gets 400, unlike the 404 for an unknown one.
    EXPECT_EQ(Get("/api/equipment/x").body, ErrorBody(400, "Invalid Equipment ID"));
}

TEST_F(EquipmentTest, OnlyAdminsWrite) {
    SKIP_WITHOUT_REGISTER();
    const int64_t id = Add("P-4", "Press 4");
    const std::string target = "/api/equipment/" + std::to_string(id);
    const std::pair<std::string, std::string> writes[] = {
        {"POST", "/api/equipment"},
        {"PUT", target},
        {"POST", target + "/deactivate"},
        {"POST", "/api/equipment/import"},
    };
    for (const auto& [method, path] : writes) {
        auto r = SendJson(method, path, boost::json::serialize(Fields("X-1", "X")), op_.token);
        EXPECT_EQ(r.status, 403) << method << " " << path << " " << r.body;
    }
    // The list still holds only P-4, so none of the refused writes stored anything.
    EXPECT_EQ(Codes(Get("/api/equipment")), std::vector<std::string>{"P-4"});
}

TEST_F(EquipmentTest, FieldRulesAnswer400WithTheRule) {
    SKIP_WITHOUT_REGISTER();
    // Each broken rule gives a 400 with the rule as its message; the code rule is hit by both a
    // space and 41 characters, and parentId must name an existing row.
    const struct {
        boost::json::object body;
        std::string message;
    } cases[] = {
        {Fields("", "Press"), "code is required"},
        {Fields("P 4", "Press"), "code must be 1 to 40 letters, digits or - _ . / (no spaces)"},
        {Fields(std::string(41, 'A'), "Press"), "code must be 1 to 40 letters, digits or - _ . / (no spaces)"},
        {Fields("P-4", "   "), "name is required"},
        {Fields("P-4", std::string(201, 'n')), "name must be at most 200 characters"},
        {Fields("P-4", "Press", std::string(201, 'l')), "location must be at most 200 characters"},
        {{{"code", "P-4"}, {"name", "Press"}, {"parentId", 0}}, "parentId must be a positive equipment id"},
        {{{"code", "P-4"}, {"name", "Press"}, {"parentId", 12345}}, "No equipment with ID 12345"},
    };
    for (const auto& c : cases) {
        auto r = Create(c.body);
        EXPECT_EQ(r.status, 400) << boost::json::serialize(c.body);
        EXPECT_EQ(r.body, ErrorBody(400, c.message)) << boost::json::serialize(c.body);
    }
    // 200 characters of several bytes each fit.
    std::string wide;
    for (int i = 0; i < 200; ++i) wide += "Ä";
    EXPECT_EQ(Create(Fields("P-4", wide)).status, 201);
    // A code of the wrong JSON type fails when the payload is read, before any field rule, and
    // gets the generic message.
    auto wrongKind = SendJson("POST", "/api/equipment", R"({"code":5})", admin_.token);
    EXPECT_EQ(wrongKind.status, 400);
    EXPECT_EQ(Json(wrongKind).at("message"), "Invalid request payload");
}

TEST_F(EquipmentTest, ACodeIsUniqueWithoutRegardToCase) {
    SKIP_WITHOUT_REGISTER();
    const int64_t c2 = Add("C-2", "Compressor");
    // c-2 clashes with C-2, and the message quotes the code as it was sent.
    EXPECT_EQ(Create(Fields("c-2", "Another")).body, ErrorBody(409, "Equipment code c-2 is already in use"));
    const int64_t p4 = Add("P-4", "Press");
    // Editing another row so that it takes a code already in use is refused the same way.
    EXPECT_EQ(Put(p4, Fields("C-2", "Press")).body, ErrorBody(409, "Equipment code C-2 is already in use"));
    // Its own code, in another case, is no clash.
    auto renamed = Put(c2, Fields("c-2", "Compressor C-2"));
    ASSERT_EQ(renamed.status, 200) << renamed.body;
    EXPECT_EQ(Json(renamed).at("data").at("code"), "c-2");
}

TEST_F(EquipmentTest, AnEditReplacesTheFieldsAndKeepsTheActiveFlagUnlessGiven) {
    SKIP_WITHOUT_REGISTER();
    const int64_t line = Add("L-1", "Line 1");
    const int64_t press = Add("P-4", "Press");
    auto body = Fields("P-4", "Press 4", "Hall 3");
    body["parentId"] = line;
    body["notes"] = "new";
    // A PUT replaces every field; here it also sets parentId and notes.
    auto r = Put(press, body);
    ASSERT_EQ(r.status, 200) << r.body;
    auto data = Json(r).at("data");
    EXPECT_EQ(data.at("name"), "Press 4");
    EXPECT_EQ(data.at("location"), "Hall 3");
    EXPECT_EQ(data.at("parentId"), line);
    EXPECT_EQ(data.at("active"), true);

    auto off = SendJson("POST", "/api/equipment/" + std::to_string(press) + "/deactivate", "", admin_.token);
    ASSERT_EQ(off.status, 200) << off.body;
    EXPECT_EQ(Json(off).at("data").at("active"), false);
    // A PUT without active keeps the flag false, while one without parentId clears the parent,
    // since every field other than active is replaced.
    EXPECT_EQ(Json(Put(press, Fields("P-4", "Press 4"))).at("data").at("active"), false) << "kept";
    EXPECT_TRUE(Json(Get("/api/equipment/" + std::to_string(press))).at("parentId").is_null()) << "replaced";
    body["active"] = true;
    EXPECT_EQ(Json(Put(press, body)).at("data").at("active"), true);

    // Unknown ids answer 404 on both the edit and the deactivate routes.
    EXPECT_EQ(Put(999, body).body, ErrorBody(404, "Equipment not found"));
    EXPECT_EQ(SendJson("POST", "/api/equipment/999/deactivate", "", admin_.token).body,
              ErrorBody(404, "Equipment not found"));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM equipment"), "2") << "nothing is ever deleted";
}

TEST_F(EquipmentTest, AParentNeverLiesInsideItsChild) {
    SKIP_WITHOUT_REGISTER();
    const int64_t line = Add("L-1", "Line 1");
    const int64_t press = Add("P-4", "Press", line);
    const int64_t motor = Add("M-7", "Motor", press);
    const std::string cycle = ErrorBody(400, "The parent cannot be the equipment itself or lie inside it");
    // Setting L-1's parent to itself, its child or its grandchild is refused, so the check reaches
    // deeper descendants, not just the direct child.
    for (int64_t inside : {line, press, motor}) {
        auto body = Fields("L-1", "Line 1");
        body["parentId"] = inside;
        EXPECT_EQ(Put(line, body).body, cycle) << inside;
    }
    // L-1 still has no parent after all three refusals.
    EXPECT_EQ(Scalar("SELECT IFNULL(ParentID, 'none') FROM equipment WHERE ID = " + std::to_string(line)), "none");

    // Two edits at once that would close a loop between them: one wins.
    const int64_t a = Add("A", "A");
    const int64_t b = Add("B", "B");
    std::vector<int> statuses(2);
    // The two PUTs run at the same time; each would be allowed alone, but together they would make
    // A and B each other's parent, so exactly one must get 400.
    AllAtOnce({[&] {
                   auto body = Fields("A", "A");
                   body["parentId"] = b;
                   statuses[0] = Put(a, body).status;
               },
               [&] {
                   auto body = Fields("B", "B");
                   body["parentId"] = a;
                   statuses[1] = Put(b, body).status;
               }});
    // Sorted because which of the two edits wins is not fixed.
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, (std::vector<int>{200, 400}));
}

TEST_F(EquipmentTest, TheListSearchesFiltersAndPagesNewestFirst) {
    SKIP_WITHOUT_REGISTER();
    // Four items are added in the order C-1, P-4, C-2, F_1, and lists come newest first; C-2 is
    // then deactivated.
    Add("C-1", "Compressor one");
    Add("P-4", "Press 4");
    const int64_t c2 = Add("C-2", "Compressor two");
    Add("F_1", "Fan 100%");
    ASSERT_EQ(SendJson("POST", "/api/equipment/" + std::to_string(c2) + "/deactivate", "", admin_.token).status, 200);

    // With no active filter, inactive items are listed too. q matches code, name and location
    // without regard to case (HALL+1 hits every default location), and % and _ match literally,
    // not as wildcards; no single-page answer carries a Link header.
    const struct {
        std::string query;
        std::vector<std::string> codes;
    } cases[] = {
        {"", {"F_1", "C-2", "P-4", "C-1"}},
        {"?q=compressor", {"C-2", "C-1"}},
        {"?q=HALL+1", {"F_1", "C-2", "P-4", "C-1"}},
        {"?q=%25", {"F_1"}},
        {"?q=_", {"F_1"}},
        {"?q=c-", {"C-2", "C-1"}},
        {"?active=true", {"F_1", "P-4", "C-1"}},
        {"?active=false", {"C-2"}},
        {"?active=all&q=two", {"C-2"}},
        {"?q=nothing", {}},
    };
    for (const auto& c : cases) {
        auto r = Get("/api/equipment" + c.query);
        ASSERT_EQ(r.status, 200) << c.query << r.body;
        EXPECT_EQ(Codes(r), c.codes) << c.query;
        EXPECT_FALSE(r.HasHeader("Link")) << c.query;
    }

    // Pages of two, following the links.
    std::vector<std::string> seen;
    // q=+ decodes to one space; the first page's link below drops q, so a blank q counts as no
    // search.
    std::string next = "/api/equipment?q=+&limit=2";
    for (int page = 0; !next.empty() && page < 5; ++page) {
        auto r = Get(next);
        ASSERT_EQ(r.status, 200) << r.body;
        for (auto& code : Codes(r)) seen.push_back(code);
        const std::string link = r.Header("Link");
        // The next target is the text between the angle brackets of the Link header; the loop
        // stops when no link comes, or after five pages at most.
        next = link.empty() ? "" : link.substr(1, link.find('>') - 1);
        if (page == 0) {
            // The cursor is the id of the last item shown, here C-2, the second newest.
            EXPECT_EQ(link, "</api/equipment?limit=2&before=" + std::to_string(c2) + ">; rel=\"next\"");
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"F_1", "C-2", "P-4", "C-1"}));
    // Only C-2 is both a compressor and inactive, so its one-item page has nothing after it and
    // gets no link.
    auto filtered = Get("/api/equipment?q=compressor&active=false&limit=1");
    EXPECT_FALSE(filtered.HasHeader("Link"));
    // q is matched as one phrase with its inner space, and no item holds o n, so the list is empty
    // even though items contain both letters.
    auto both = Get("/api/equipment?q=o+n&limit=1");
    EXPECT_EQ(Codes(both), std::vector<std::string>{});

    const std::pair<std::string, std::string> bad[] = {
        {"?limit=0", "limit must be a whole number from 1 to 200"},
        {"?limit=201", "limit must be a whole number from 1 to 200"},
        {"?limit=ten", "limit must be a whole number from 1 to 200"},
        {"?before=-3", "before must be an equipment id"},
        {"?active=yes", "active must be true, false or all"},
        {"?q=" + std::string(201, 'q'), "q must be at most 200 characters"},
    };
    for (const auto& [query, message] : bad) EXPECT_EQ(Get("/api/equipment" + query).body, ErrorBody(400, message));
}

TEST_F(EquipmentTest, TheNextLinkKeepsTheFilters) {
    SKIP_WITHOUT_REGISTER();
    Add("C-1", "Comp A&B");
    const int64_t second = Add("C-2", "Comp A&B");
    // The next link keeps q and active, with q encoded again as a%26b so the ampersand is not read
    // as a separator, and puts before after limit.
    auto r = Get("/api/equipment?q=a%26b&active=true&limit=1");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Header("Link"),
              "</api/equipment?q=a%26b&active=true&limit=1&before=" + std::to_string(second) + ">; rel=\"next\"");
}

// ---- CSV import ----

TEST_F(EquipmentTest, AnImportCreatesAndUpdatesByCodeAndReportsEachBadLine) {
    SKIP_WITHOUT_REGISTER();
    const int64_t press = Add("P-4", "Press");
    const std::string csv =
        "\xEF\xBB\xBF"
        "Code,Name,Location,Parent_Code,Notes\r\n"
        "L-1,Line 1,Hall 2,,\r\n"
        "p-4,\"Press 4, big\",Hall 2,L-1,\"Says \"\"clunk\"\"\nwhen cold\"\r\n"
        "M-7,Motor,Hall 2,P-4,\r\n"
        "\r\n"
        "BAD CODE,Thing,,,\r\n"
        "X-1,,Hall 9,,\r\n"
        "X-2,Orphan,,NOPE,\r\n"
        "X-3,Short line\r\n"
        "L-1,Again,,,\r\n"
        "Y-1,Loop one,,Y-2,\r\n"
        "Y-2,Loop two,,Y-1,\r\n"
        "Z-1,Under orphan,,X-2,";
    auto r = Import(csv);
    ASSERT_EQ(r.status, 200) << r.body;
    auto data = Json(r).at("data");
    // L-1 and M-7 are created; the one updated is the stored P-4, matched by code without regard
    // to case.
    EXPECT_EQ(data.at("created"), 2);
    EXPECT_EQ(data.at("updated"), 1);
    // Each bad line is reported with its number and reason while the good lines are still stored.
    // A repeated code points to its first line, Y-1 and Y-2 naming each other are both refused,
    // and Z-1 fails because its parent X-2 was itself rejected.
    const boost::json::value rejected = boost::json::parse(R"json([
        {"line":7,"code":"BAD CODE","reason":"code must be 1 to 40 letters, digits or - _ . / (no spaces)"},
        {"line":8,"code":"X-1","reason":"name is required"},
        {"line":9,"code":"X-2","reason":"no equipment has the parent_code NOPE"},
        {"line":10,"code":"X-3","reason":"expected 5 fields, found 2"},
        {"line":11,"code":"L-1","reason":"code is already on line 2"},
        {"line":12,"code":"Y-1","reason":"parent_code Y-2 lies inside this equipment"},
        {"line":13,"code":"Y-2","reason":"parent_code Y-1 lies inside this equipment"},
        {"line":14,"code":"Z-1","reason":"no equipment has the parent_code X-2"}])json");
    EXPECT_EQ(data.at("rejected"), rejected);

    // The update takes the file's spelling of the code, p-4, and its unquoted name and notes.
    auto updated = Json(Get("/api/equipment/" + std::to_string(press)));
    EXPECT_EQ(updated.at("code"), "p-4");
    EXPECT_EQ(updated.at("name"), "Press 4, big");
    EXPECT_EQ(updated.at("notes"), "Says \"clunk\"\nwhen cold");
    // M-7 ends up under p-4 although the file names its parent P-4, and p-4 under L-1, which was
    // created from the same file.
    EXPECT_EQ(Rows("SELECT e.Code, IFNULL(p.Code, '') FROM equipment e LEFT JOIN equipment p ON p.ID = e.ParentID "
                   "ORDER BY e.Code"),
              (std::vector<std::vector<std::string>>{{"L-1", ""}, {"M-7", "p-4"}, {"p-4", "L-1"}}));

    // The same file again changes nothing but counts every line as updated.
    auto again = Json(Import(csv)).at("data");
    EXPECT_EQ(again.at("created"), 0);
    EXPECT_EQ(again.at("updated"), 3);
}

TEST_F(EquipmentTest, AnImportNeverPutsStoredEquipmentInsideItself) {
    SKIP_WITHOUT_REGISTER();
    const int64_t line = Add("L-1", "Line");
    Add("P-4", "Press", line);
    // L-1 already has P-4 as its child, so making P-4 its parent would close a loop; the line is
    // rejected while the import still answers 200.
    auto r = Import("code,name,location,parent_code,notes\nL-1,Line,,P-4,\n");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(Json(r).at("data").at("rejected").at(0).at("reason"), "parent_code P-4 lies inside this equipment");
    EXPECT_EQ(Scalar("SELECT IFNULL(ParentID, 'none') FROM equipment WHERE Code = 'L-1'"), "none");
}

TEST_F(EquipmentTest, AFileThatIsNotUtf8CsvWithTheHeaderIsRefusedWhole) {
    SKIP_WITHOUT_REGISTER();
    const std::string header = "code,name,location,parent_code,notes\n";
    // A wrong media type or charset gives 415. Bytes that are not UTF-8, a missing or short
    // header, and broken quoting each refuse the whole file with 400, and a quoting error names
    // the line where it was found.
    const struct {
        std::string csv;
        std::string type;
        int status;
        std::string message;
    } cases[] = {
        {header + "A,B,,,\n", "application/json", 415, "Send the file as text/csv in UTF-8"},
        {header + "A,B,,,\n", "text/csv; charset=latin1", 415, "Send the file as text/csv in UTF-8"},
        {header + "A,N\xE4me,,,\n", "text/csv", 400, "The file must be UTF-8 text"},
        {"", "text/csv", 400, "The first line must be: code,name,location,parent_code,notes"},
        {"code,name\nA,B\n", "text/csv", 400, "The first line must be: code,name,location,parent_code,notes"},
        {header + "A,B,,,\nC,\"open,,,\n", "text/csv", 400,
         "The file is not valid CSV: line 3: a quoted field is not closed"},
        {header + "A,B\"x\",,,\n", "text/csv", 400,
         "The file is not valid CSV: line 2: a double quote is out of place"},
    };
    for (const auto& c : cases) {
        auto r = Import(c.csv, c.type);
        EXPECT_EQ(r.status, c.status) << c.csv;
        EXPECT_EQ(r.body, ErrorBody(c.status, c.message)) << c.csv;
    }
    // No refused file stored a row, not even the one whose good line came before the broken quote.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM equipment"), "0");
    // The media type and charset are matched without regard to case, and the charset may be
    // quoted.
    EXPECT_EQ(Import(header + "A,B,,,\n", "Text/CSV; Charset=\"UTF-8\"").status, 200);
}

TEST_F(EquipmentTest, AnImportIsOneTransaction) {
    SKIP_WITHOUT_REGISTER();
    // The trigger turns code B into a NULL Code, so the second line's insert fails inside the
    // server's import.
    Db().Exec(
        "CREATE TRIGGER refuse_equipment BEFORE INSERT ON equipment FOR EACH ROW "
        "SET NEW.Code = IF(NEW.Code = 'B', NULL, NEW.Code)");
    auto r = Import("code,name,location,parent_code,notes\nA,First,,,\nB,Second,,,\n");
    // Dropped before any check runs, so the trigger never outlives this call.
    Db().Exec("DROP TRIGGER refuse_equipment");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, ErrorBody(500, "Failed to import equipment"));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM equipment"), "0") << "the first line went back with the second";
}

TEST_F(EquipmentTest, WithoutTheTableEveryRouteSaysThereIsNoRegister) {
    if (!TestDatabase::OtherSchema()) GTEST_SKIP() << "db/schema.sql has the equipment table";
    // Made here because SetUp makes no callers on this schema.
    auto admin = Admin("chief");
    const std::pair<std::string, std::string> routes[] = {
        {"GET", "/api/equipment"},
        {"POST", "/api/equipment"},
        {"GET", "/api/equipment/1"},
        {"PUT", "/api/equipment/1"},
        {"POST", "/api/equipment/1/deactivate"},
        {"POST", "/api/equipment/import"},
    };
    for (const auto& [method, target] : routes) {
        auto r = SendJson(method, target, "{}", admin.token);
        EXPECT_EQ(r.status, 501) << method << " " << target;
        EXPECT_EQ(r.body, ErrorBody(501, "This server has no equipment register")) << method << " " << target;
    }
    // The server also writes the missing table to its log as a warning.
    EXPECT_NE(WholeServerLog().find("Warning: table equipment is missing"), std::string::npos);
}

}  // namespace
}  // namespace workorders_test
