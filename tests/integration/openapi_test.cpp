// docs/openapi.yaml against the real server: the document is valid OpenAPI
// 3.1, it describes exactly the API routes the server registers, and real
// answers of every API route (successes and errors) validate against the
// described schemas. The checks run in tests/api/check-openapi.mjs.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "support/database.hpp"
#include "support/http_client.hpp"
#include "support/process.hpp"
#include "support/server.hpp"

namespace {

using namespace testing_support;

// Collects one JSON object per answer (method, route pattern, status, Content-Type, body, refusal
// flag) into an array. The test writes that array to examples.json for the check script, which
// validates each answer against the schemas described for its route.
class Examples {
  public:
    // Sends the request and records its answer under the route pattern.
    HttpResponse Call(const std::string& method, const std::string& target, const std::string& route,
                      const std::string& body = "", const std::string& token = "") {
        // A GET without a body goes through Send, with a Bearer header only when a token is given;
        // every other request goes through SendJson with the body and token.
        HttpResponse r =
            body.empty() && method == "GET"
                ? Send({method, target,
                        token.empty()
                            ? std::vector<std::pair<std::string, std::string>>{}
                            : std::vector<std::pair<std::string, std::string>>{{"Authorization", "Bearer " + token}},
                        "", false})
                : SendJson(method, target, body, token);
        // Recorded under the route pattern the caller passes, not the concrete target, so the
        // script can match the answer to its path in the document.
        Record(method, route, r);
        return r;
    }
    // Sends a request as given and records its answer.
    HttpResponse CallRaw(const HttpRequest& request, const std::string& route) {
        HttpResponse r = Send(request);
        Record(request.method, route, r);
        return r;
    }
    // Writes bytes the server refuses before routing and records its answer.
    void CallRefused(const std::string& bytes, const std::string& method, const std::string& route) {
        // The bytes are written as given and the whole reply is parsed here; the answer is flagged
        // as a refusal because the server gives it before routing.
        HttpResponse r = ParseRaw(RawExchange(bytes));
        Record(method, route, r, true);
    }
    std::string Json() const { return boost::json::serialize(all_); }

  private:
    // Appends in call order; each answer is kept, whatever its status.
    void Record(const std::string& method, const std::string& route, const HttpResponse& r, bool refusal = false) {
        all_.push_back(boost::json::object{{"method", method},
                                           {"route", route},
                                           {"status", r.status},
                                           {"contentType", r.Header("Content-Type")},
                                           {"body", r.body},
                                           {"refusal", refusal}});
    }
    // The status, headers and body of a whole answer read off the wire.
    static HttpResponse ParseRaw(const std::string& raw) {
        // An empty response is returned when the reply is under 12 bytes or has no blank line
        // ending the headers.
        HttpResponse r;
        auto end = raw.find("\r\n\r\n");
        if (raw.size() < 12 || end == std::string::npos) return r;
        // The status code is the three characters after "HTTP/1.1 ": "HTTP/1.1 431 Request Header
        // Fields Too Large" yields 431.
        r.status = std::stoi(raw.substr(9, 3));
        // Header lines run from just after the status line up to the blank line. Each is split at
        // its first colon, with the leading spaces of the value dropped; a line without a colon is
        // skipped.
        for (size_t at = raw.find("\r\n") + 2; at < end;) {
            size_t eol = raw.find("\r\n", at);
            std::string line = raw.substr(at, eol - at);
            if (auto colon = line.find(':'); colon != std::string::npos)
                r.headers.emplace_back(line.substr(0, colon), line.substr(line.find_first_not_of(' ', colon + 1)));
            at = eol + 2;
        }
        // Everything after the blank line is the body.
        r.body = raw.substr(end + 4);
        return r;
    }

    boost::json::array all_;
};

// Reads data.token from a JSON answer; boost::json's at throws if a key is absent.
std::string Token(const HttpResponse& r) {
    return std::string(boost::json::parse(r.body).at("data").at("token").as_string());
}
// Reads data.id as a 64-bit integer.
int64_t DataId(const HttpResponse& r) { return boost::json::parse(r.body).at("data").at("id").as_int64(); }
// Reads data.member.id from a registration answer.
int64_t MemberId(const HttpResponse& r) {
    return boost::json::parse(r.body).at("data").at("member").at("id").as_int64();
}

TEST(OpenApi, DescribesEveryRouteAndEveryAnswerValidates) {
    const std::string dir = MakeTempDir("wo-openapi");
    // The server's own list of registered routes, saved so the script can compare it with the
    // paths the document describes.
    auto routes = RunCommand({WO_SERVER_BIN, "--routes"}, "", DefaultServerEnv());
    ASSERT_EQ(routes.exitCode, 0) << routes.err;
    // Guards the format the script reads: one "METHOD pattern" line per route.
    ASSERT_NE(routes.out.find("POST /api/workorders/:id/take\n"), std::string::npos) << routes.out;
    WriteFile(dir + "/routes.txt", routes.out);

    ServerProcess server(ServerOptions{DefaultServerEnv()});
    Examples ex;
    ex.Call("GET", "/healthz", "/healthz");
    ex.Call("GET", "/readyz", "/readyz");
    ex.Call("GET", "/metrics", "/metrics");
    // HEAD on each probe answers 200 with an empty body.
    for (const char* probe : {"/healthz", "/readyz", "/metrics"}) {
        auto head = ex.CallRaw({"HEAD", probe, {}, "", false}, probe);
        EXPECT_EQ(head.status, 200) << probe;
        EXPECT_EQ(head.body, "") << probe;
    }
    // Trailing-slash redirects, and preflights of every described path.
    EXPECT_EQ(ex.CallRaw({"GET", "/api/members/", {}, "", false}, "/api/members").status, 301);
    EXPECT_EQ(ex.CallRaw({"GET", "/healthz/", {}, "", false}, "/healthz").status, 301);
    // A trailing slash on a POST redirects with 307, where the GETs above get 301.
    EXPECT_EQ(
        ex.CallRaw({"POST", "/api/login/", {{"Content-Type", "application/json"}}, "{}", true}, "/api/login").status,
        307);
    // Every described path gets a cross-origin preflight, each expected to answer 204.
    for (const char* path : {"/healthz",
                             "/readyz",
                             "/metrics",
                             "/api/register",
                             "/api/login",
                             "/api/profile",
                             "/api/members",
                             "/api/kaizen",
                             "/api/workorders",
                             "/api/workorders/checklists",
                             "/api/workorders/recorded",
                             "/api/workorders/counts",
                             "/api/workorders/:id/executors",
                             "/api/workorders/:id",
                             "/api/workorders/:id/take",
                             "/api/workorders/:id/complete",
                             "/api/workorders/:id/checklist",
                             "/api/workorders/:id/history",
                             "/api/workorders/:id/comments",
                             "/api/workorders/:id/hold",
                             "/api/workorders/:id/resume",
                             "/api/workorders/:id/photos",
                             "/api/workorders/:id/photos/:photoId",
                             "/api/workorders/:id/photos/:photoId/thumbnail",
                             "/api/events",
                             "/api/equipment",
                             "/api/equipment/import",
                             "/api/equipment/:id",
                             "/api/equipment/:id/deactivate",
                             "/api/schedules",
                             "/api/schedules/due",
                             "/api/schedules/:id",
                             "/api/schedules/:id/pause",
                             "/api/schedules/:id/resume",
                             "/api/workorders/:id/equipment",
                             "/api/equipment/:id/orders",
                             "/api/equipment/:id/figures",
                             "/api/reports/orders.csv",
                             "/api/reports/summary"}) {
        std::string target = path;
        // Only the first occurrence of each parameter is replaced:
        // "/api/workorders/:id/photos/:photoId" becomes "/api/workorders/7/photos/1".
        if (auto at = target.find(":id"); at != std::string::npos) target.replace(at, 3, "7");
        if (auto at = target.find(":photoId"); at != std::string::npos) target.replace(at, 8, "1");
        auto preflight = ex.CallRaw({"OPTIONS", target, {{"Origin", "http://other.example"}}, "", false}, path);
        EXPECT_EQ(preflight.status, 204) << path;
    }
    // Refusals before routing: headers over 64 KiB, a body over 1 MiB.
    ex.CallRefused("GET /api/members HTTP/1.1\r\nHost: localhost\r\nX-Big: " + std::string(70 * 1024, 'a') + "\r\n\r\n",
                   "GET", "/api/members");
    // Declares 2,000,000 bytes, over the 1 MiB limit of 1,048,576, while sending only one byte of
    // body.
    ex.CallRefused(
        "POST /api/login HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
        "Content-Length: 2000000\r\n\r\n{",
        "POST", "/api/login");

    // A successful registration, then a duplicate name and the name "x", so error answers of the
    // route are recorded too.
    auto reg = ex.Call("POST", "/api/register", "/api/register", R"({"name":"oa-operator","password":"Passw0rdX"})");
    ASSERT_EQ(reg.status, 201) << reg.body;
    const int64_t operatorId = MemberId(reg);
    ex.Call("POST", "/api/register", "/api/register", R"({"name":"oa-operator","password":"Passw0rdX"})");
    ex.Call("POST", "/api/register", "/api/register", R"({"name":"x","password":"Passw0rdX"})");
    auto login = ex.Call("POST", "/api/login", "/api/login", R"({"name":"oa-operator","password":"Passw0rdX"})");
    const std::string token = Token(login);
    // A wrong password, for the failed-login answer.
    ex.Call("POST", "/api/login", "/api/login", R"({"name":"oa-operator","password":"wrong-Passw0rd"})");
    ex.Call("GET", "/api/profile", "/api/profile", "", token);
    // Profile without a token, for the unauthenticated answer.
    ex.Call("GET", "/api/profile", "/api/profile");
    ex.Call("GET", "/api/members", "/api/members");
    ex.Call("GET", "/api/kaizen", "/api/kaizen", "", token);

    const std::string order =
        R"({"priority":"high","requester":"R","location":"L","device":"D","problem":"P","time_display":"t"})";
    auto created = ex.Call("POST", "/api/workorders", "/api/workorders", order, token);
    ASSERT_EQ(created.status, 201) << created.body;
    const std::string id = std::to_string(DataId(created));
    // "soon" as the priority, for the validation error answer.
    ex.Call("POST", "/api/workorders", "/api/workorders", R"({"priority":"soon"})", token);
    // An executor row written straight to the table makes the operator an executor of the new
    // order before it is taken.
    TestDatabase::Get().Exec("INSERT INTO executors (ID, Executors) VALUES (" + id + ", " + std::to_string(operatorId) +
                             ")");

    const std::string base = "/api/workorders/" + id;
    ex.Call("POST", base + "/take", "/api/workorders/:id/take",
            R"({"executors":[)" + std::to_string(operatorId) +
                R"(],"safety_checklist_items":["gloves"],"status":"progress"})",
            token);
    // The taker is on this job now: taking it again is a conflict.
    ex.Call("POST", base + "/take", "/api/workorders/:id/take",
            R"({"executors":[)" + std::to_string(operatorId) +
                R"(],"safety_checklist_items":["gloves"],"status":"progress"})",
            token);
    // A non-numeric id in the path.
    ex.Call("POST", "/api/workorders/abc/take", "/api/workorders/:id/take", "{}", token);
    ex.Call("POST", base + "/hold", "/api/workorders/:id/hold", R"({"reason":"lunch"})", token);
    ex.Call("POST", base + "/resume", "/api/workorders/:id/resume", "", token);
    // Holds with and without accompanying text, and resumes between them, give this route's
    // answers in different order states.
    ex.Call("POST", base + "/hold", "/api/workorders/:id/hold", R"({"reason":"parts","text":"seal kit"})", token);
    ex.Call("POST", base + "/hold", "/api/workorders/:id/hold", R"({"reason":"parts"})", token);
    ex.Call("GET", "/api/workorders", "/api/workorders", "", token);
    ex.Call("POST", base + "/resume", "/api/workorders/:id/resume", "", token);
    ex.Call("GET", "/api/workorders/recorded", "/api/workorders/recorded", "", token);
    ex.Call("GET", "/api/workorders/recorded", "/api/workorders/recorded");
    ex.Call("GET", "/api/workorders", "/api/workorders", "", token);
    ex.Call("PUT", base + "/checklist", "/api/workorders/:id/checklist", R"({"checklist_items":["boots","gloves"]})",
            token);
    // An empty checklist, after a filled one.
    ex.Call("PUT", base + "/checklist", "/api/workorders/:id/checklist", R"({"checklist_items":[]})", token);
    ex.Call("GET", base + "/checklist", "/api/workorders/:id/checklist", "", token);
    ex.Call("PATCH", base + "/complete", "/api/workorders/:id/complete",
            R"({"status":"completed","completed_at_display":"now"})", token);
    // "done" as the completion status, beside the valid "completed".
    ex.Call("PATCH", base + "/complete", "/api/workorders/:id/complete", R"({"status":"done"})", token);
    ex.Call("GET", "/api/workorders", "/api/workorders", "", token);
    ex.Call("POST", base + "/comments", "/api/workorders/:id/comments", R"({"text":"seal kit ordered"})", token);
    // An empty comment, then a comment on an order id that was never created.
    ex.Call("POST", base + "/comments", "/api/workorders/:id/comments", R"({"text":""})", token);
    ex.Call("POST", "/api/workorders/4242/comments", "/api/workorders/:id/comments", R"({"text":"x"})", token);
    ex.Call("GET", base + "/history", "/api/workorders/:id/history", "", token);
    const std::string photos = "/api/workorders/:id/photos";
    const std::string photo = photos + "/:photoId";
    const std::string jpeg = "\xFF\xD8\xFF\xE0 a photo";
    // Sends raw bytes with the operator's token and the given Content-Type, recorded under the
    // route pattern passed in.
    auto image = [&](const std::string& method, const std::string& target, const std::string& type,
                     const std::string& bytes, const std::string& route) {
        return ex.CallRaw({method, target, {{"Authorization", "Bearer " + token}, {"Content-Type", type}}, bytes, true},
                          route);
    };
    auto photoAdded = image("POST", base + "/photos", "image/jpeg", jpeg, photos);
    ASSERT_EQ(photoAdded.status, 201) << photoAdded.body;
    const std::string photoPath = base + "/photos/" + std::to_string(DataId(photoAdded));
    // The same bytes labelled image/png, then an empty body, then an order id that was never
    // created.
    image("POST", base + "/photos", "image/png", jpeg, photos);
    image("POST", base + "/photos", "image/jpeg", "", photos);
    image("POST", "/api/workorders/4242/photos", "image/jpeg", jpeg, photos);
    ex.Call("GET", photoPath, photo, "", token);
    // Repeats the photo request with If-None-Match set to the ETag from the upload answer.
    ex.CallRaw({"GET",
                photoPath,
                {{"Authorization", "Bearer " + token}, {"If-None-Match", photoAdded.Header("ETag")}},
                "",
                false},
               photo);
    // A photo id that was never created, then a non-numeric one.
    ex.Call("GET", base + "/photos/4242", photo, "", token);
    ex.Call("GET", base + "/photos/x", photo, "", token);
    ex.Call("GET", photoPath + "/thumbnail", photo + "/thumbnail", "", token);
    // The thumbnail is written twice, then once with a text/plain body.
    image("PUT", photoPath + "/thumbnail", "image/jpeg", jpeg + " thumbnail", photo + "/thumbnail");
    image("PUT", photoPath + "/thumbnail", "image/jpeg", jpeg + " another", photo + "/thumbnail");
    image("PUT", photoPath + "/thumbnail", "text/plain", "x", photo + "/thumbnail");
    ex.Call("GET", photoPath + "/thumbnail", photo + "/thumbnail", "", token);
    // The event stream without a token, then with the token and a non-numeric Last-Event-ID.
    ex.Call("GET", "/api/events", "/api/events");
    ex.CallRaw({"GET", "/api/events", {{"Authorization", "Bearer " + token}, {"Last-Event-ID", "x"}}, "", true},
               "/api/events");
    ex.Call("GET", base + "/history", "/api/workorders/:id/history");
    ex.Call("GET", "/api/workorders/abc/history", "/api/workorders/:id/history", "", token);
    // The operator deletes the order, before the same member is made an admin.
    ex.Call("DELETE", base, "/api/workorders/:id", "", token);

    // Promotes the operator straight in the table and logs in again, so `admin` is a token issued
    // after the role change while `token` was issued before it.
    TestDatabase::Get().Exec("UPDATE members SET Role = 'Admin' WHERE ID = " + std::to_string(operatorId));
    auto admin = Token(SendJson("POST", "/api/login", R"({"name":"oa-operator","password":"Passw0rdX"})"));
    ex.Call("GET", "/api/workorders", "/api/workorders", "", admin);
    ex.Call("GET", "/api/workorders/checklists", "/api/workorders/checklists", "", admin);
    ex.Call("GET", "/api/workorders/checklists", "/api/workorders/checklists", "", token);
    // Pages and counts: a page, a refused parameter, and an unchanged answer asked for again.
    for (const auto& [target, route] : std::vector<std::pair<std::string, std::string>>{
             {"/api/workorders?status=pending,progress&limit=5", "/api/workorders"},
             {"/api/workorders/checklists?limit=5", "/api/workorders/checklists"},
             {"/api/workorders/counts?by=status,priority", "/api/workorders/counts"},
             {"/api/workorders/counts?by=executor,month", "/api/workorders/counts"}}) {
        // Each page is then asked for again with its ETag in If-None-Match, and must come back
        // 304.
        auto page = ex.Call("GET", target, route, "", admin);
        EXPECT_EQ(page.status, 200) << target << ": " << page.body;
        auto unchanged = ex.CallRaw(
            {"GET", target, {{"Authorization", "Bearer " + admin}, {"If-None-Match", page.Header("ETag")}}, "", false},
            route);
        EXPECT_EQ(unchanged.status, 304) << target;
    }
    // limit=0, before=x and by=colour are parameters the routes refuse; the last call has no
    // token.
    ex.Call("GET", "/api/workorders?limit=0", "/api/workorders", "", admin);
    ex.Call("GET", "/api/workorders/checklists?before=x", "/api/workorders/checklists", "", admin);
    ex.Call("GET", "/api/workorders/counts?by=colour", "/api/workorders/counts", "", admin);
    ex.Call("GET", "/api/workorders/counts?by=status", "/api/workorders/counts");
    // Replacing executors: with the operator's token, with an empty body, with a member id that
    // does not exist, and with a valid list.
    ex.Call("PUT", base + "/executors", "/api/workorders/:id/executors", "{}", token);
    ex.Call("PUT", base + "/executors", "/api/workorders/:id/executors", "{}", admin);
    ex.Call("PUT", base + "/executors", "/api/workorders/:id/executors", R"({"executors":[999999]})", admin);
    ex.Call("PUT", base + "/executors", "/api/workorders/:id/executors",
            R"({"executors":[)" + std::to_string(operatorId) + "]}", admin);
    // The order is deleted as admin, then its history and that of an order id never created are
    // read.
    ex.Call("DELETE", base, "/api/workorders/:id", "", admin);
    ex.Call("GET", base + "/history", "/api/workorders/:id/history", "", admin);
    ex.Call("GET", "/api/workorders/4242/history", "/api/workorders/:id/history", "", admin);
    ex.Call("PUT", base + "/executors", "/api/workorders/:id/executors", R"({"executors":[]})", admin);

    // The equipment register.
    ex.Call("GET", "/api/equipment", "/api/equipment", "", token);
    // Creating equipment as the operator, then as admin; the admin's answer gives the id used
    // below.
    ex.Call("POST", "/api/equipment", "/api/equipment", R"({"code":"L-1","name":"Line 1"})", token);
    auto line = ex.Call("POST", "/api/equipment", "/api/equipment", R"({"code":"L-1","name":"Line 1"})", admin);
    ASSERT_EQ(line.status, 201) << line.body;
    const std::string lineID = std::to_string(DataId(line));
    // "l-1" differs from the existing "L-1" only in case; "no spaces" contains spaces.
    ex.Call("POST", "/api/equipment", "/api/equipment", R"({"code":"l-1","name":"Again"})", admin);
    ex.Call("POST", "/api/equipment", "/api/equipment", R"({"code":"no spaces","name":"x"})", admin);
    // An item with every optional field, under the first item as its parent.
    ex.Call("POST", "/api/equipment", "/api/equipment",
            R"({"code":"P-4","name":"Press","location":"Hall 2","notes":"n","parentId":)" + lineID + "}", admin);
    ex.Call("GET", "/api/equipment?limit=1", "/api/equipment", "", token);
    ex.Call("GET", "/api/equipment?limit=0", "/api/equipment", "", token);
    ex.Call("GET", "/api/equipment?q=zzz", "/api/equipment", "", token);
    const std::string one = "/api/equipment/" + lineID;
    ex.Call("GET", one, "/api/equipment/:id", "", token);
    ex.Call("GET", "/api/equipment/999999", "/api/equipment/:id", "", token);
    ex.Call("GET", "/api/equipment/x", "/api/equipment/:id", "", token);
    ex.Call("PUT", one, "/api/equipment/:id", R"({"code":"L-1","name":"Line one"})", admin);
    // Updates: renaming in place, taking the code "P-4" of the other item, an empty name, an id
    // that does not exist, and the operator's token.
    ex.Call("PUT", one, "/api/equipment/:id", R"({"code":"P-4","name":"Line one"})", admin);
    ex.Call("PUT", one, "/api/equipment/:id", R"({"code":"L-1","name":""})", admin);
    ex.Call("PUT", "/api/equipment/999999", "/api/equipment/:id", R"({"code":"L-1","name":"x"})", admin);
    ex.Call("PUT", one, "/api/equipment/:id", R"({"code":"L-1","name":"x"})", token);
    // Deactivating: the real item, an id that does not exist, a non-numeric id, and the operator's
    // token.
    ex.Call("POST", one + "/deactivate", "/api/equipment/:id/deactivate", "", admin);
    ex.Call("POST", "/api/equipment/999999/deactivate", "/api/equipment/:id/deactivate", "", admin);
    ex.Call("POST", "/api/equipment/x/deactivate", "/api/equipment/:id/deactivate", "", admin);
    ex.Call("POST", one + "/deactivate", "/api/equipment/:id/deactivate", "", token);
    // Posts an import body with the given Content-Type and token, recorded under the import route.
    auto csv = [&](const std::string& type, const std::string& body, const std::string& who) {
        return ex.CallRaw(
            {"POST", "/api/equipment/import", {{"Content-Type", type}, {"Authorization", "Bearer " + who}}, body, true},
            "/api/equipment/import");
    };
    // One row names "P-4" as its parent code and another has a code with a space, so one import
    // answer mixes a good row with a bad one.
    csv("text/csv", "code,name,location,parent_code,notes\nM-1,Motor,,P-4,\nbad code,x,,,\n", admin);
    csv("text/csv", "code,name,location,parent_code,notes\nM-2,Motor,,,\n", admin);
    // A header line alone without the code column, a JSON body, and the operator's token.
    csv("text/csv", "name\n", admin);
    csv("application/json", "{}", admin);
    csv("text/csv", "code,name,location,parent_code,notes\n", token);

    // Preventive schedules.
    const std::string schedule =
        R"({"title":"Belt check","problem":"Check the belt","priority":"low","location":"Hall 1",)"
        R"("recurrence":"weekday","weekday":1,"startDate":"2027-01-01","checklist":["Lock out"]})";
    // The schedule's id is read from the creation answer for the calls below.
    auto added = ex.Call("POST", "/api/schedules", "/api/schedules", schedule, admin);
    ASSERT_EQ(added.status, 201) << added.body;
    const std::string scheduleID = std::to_string(boost::json::parse(added.body).at("data").at("id").as_int64());
    // An empty title, then the operator's token.
    ex.Call("POST", "/api/schedules", "/api/schedules", R"({"title":""})", admin);
    ex.Call("POST", "/api/schedules", "/api/schedules", schedule, token);
    ex.Call("GET", "/api/schedules", "/api/schedules", "", admin);
    // The due list for 60 days ahead and for 0 days.
    ex.Call("GET", "/api/schedules/due?days=60", "/api/schedules/due", "", admin);
    ex.Call("GET", "/api/schedules/due?days=0", "/api/schedules/due", "", admin);
    const std::string oneSchedule = "/api/schedules/" + scheduleID;
    ex.Call("GET", oneSchedule, "/api/schedules/:id", "", admin);
    ex.Call("GET", "/api/schedules/999999", "/api/schedules/:id", "", admin);
    ex.Call("PUT", oneSchedule, "/api/schedules/:id", schedule, admin);
    ex.Call("PUT", "/api/schedules/999999", "/api/schedules/:id", schedule, admin);
    ex.Call("PATCH", oneSchedule + "/pause", "/api/schedules/:id/pause", "", admin);
    ex.Call("PATCH", "/api/schedules/x/pause", "/api/schedules/:id/pause", "", admin);
    ex.Call("PATCH", oneSchedule + "/resume", "/api/schedules/:id/resume", "", admin);
    ex.Call("PATCH", "/api/schedules/999999/resume", "/api/schedules/:id/resume", "", admin);
    // Orders and their equipment.
    auto fan = ex.Call("POST", "/api/equipment", "/api/equipment", R"({"code":"F-1","name":"Fan 1"})", admin);
    const std::string fanID = std::to_string(DataId(fan));
    // The body is left open: the equipment id and the closing brace are appended at each use.
    const std::string namedOrder = R"({"priority":"low","requester":"R","location":"L","problem":"P","equipmentId":)";
    auto linked = ex.Call("POST", "/api/workorders", "/api/workorders", namedOrder + fanID + "}", token);
    ASSERT_EQ(linked.status, 201) << linked.body;
    // An order pointing at the line item deactivated above.
    ex.Call("POST", "/api/workorders", "/api/workorders", namedOrder + lineID + "}", token);
    const std::string link = "/api/workorders/" + std::to_string(DataId(linked)) + "/equipment";
    const std::string linkRoute = "/api/workorders/:id/equipment";
    // The link is cleared, set again, sent without equipmentId, sent with the operator's token,
    // and sent for an order id that does not exist.
    ex.Call("PUT", link, linkRoute, R"({"equipmentId":null})", admin);
    ex.Call("PUT", link, linkRoute, R"({"equipmentId":)" + fanID + "}", admin);
    ex.Call("PUT", link, linkRoute, "{}", admin);
    ex.Call("PUT", link, linkRoute, R"({"equipmentId":null})", token);
    ex.Call("PUT", "/api/workorders/999999/equipment", linkRoute, R"({"equipmentId":null})", admin);
    const std::string fanPath = "/api/equipment/" + fanID;
    ex.Call("GET", fanPath + "/orders", "/api/equipment/:id/orders", "", admin);
    ex.Call("GET", fanPath + "/orders?limit=1", "/api/equipment/:id/orders", "", token);
    // "later" as the part parameter.
    ex.Call("GET", fanPath + "/orders?part=later", "/api/equipment/:id/orders", "", admin);
    ex.Call("GET", "/api/equipment/999999/orders", "/api/equipment/:id/orders", "", admin);
    ex.Call("GET", fanPath + "/figures", "/api/equipment/:id/figures", "", token);
    ex.Call("GET", "/api/equipment/999999/figures", "/api/equipment/:id/figures", "", token);

    // Reports.
    ex.Call("GET", "/api/reports/orders.csv?from=2027-01-01&status=pending", "/api/reports/orders.csv", "", admin);
    ex.Call("GET", "/api/reports/orders.csv?status=later", "/api/reports/orders.csv", "", admin);
    ex.Call("GET", "/api/reports/orders.csv", "/api/reports/orders.csv", "", token);
    ex.Call("GET", "/api/reports/orders.csv", "/api/reports/orders.csv");
    // The summary without a range, with a range, with to=x, with the operator's token, and with no
    // token.
    ex.Call("GET", "/api/reports/summary", "/api/reports/summary", "", admin);
    ex.Call("GET", "/api/reports/summary?from=2027-01-01&to=2027-01-31", "/api/reports/summary", "", admin);
    ex.Call("GET", "/api/reports/summary?to=x", "/api/reports/summary", "", admin);
    ex.Call("GET", "/api/reports/summary", "/api/reports/summary", "", token);
    ex.Call("GET", "/api/reports/summary", "/api/reports/summary");

    WriteFile(dir + "/examples.json", ex.Json());
    // The script gets the document, the registered routes and every recorded answer; any mismatch
    // makes it exit non-zero.
    auto check =
        RunCommand({"node", std::string(WO_SOURCE_DIR) + "/tests/api/check-openapi.mjs",
                    std::string(WO_SOURCE_DIR) + "/docs/openapi.yaml", dir + "/routes.txt", dir + "/examples.json"});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
}

}  // namespace
