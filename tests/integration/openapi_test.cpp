// docs/openapi.yaml against the real server: the document is valid OpenAPI
// 3.1, it describes exactly the API routes the server registers, and real
// answers of every API route (successes and errors) validate against the
// described schemas. The checks run in tests/api/check-openapi.mjs.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>

#include "support/database.hpp"
#include "support/http_client.hpp"
#include "support/process.hpp"
#include "support/server.hpp"

namespace {

using namespace testing_support;

class Examples {
  public:
    // Sends the request and records its answer under the route pattern.
    HttpResponse Call(const std::string& method, const std::string& target, const std::string& route,
                      const std::string& body = "", const std::string& token = "") {
        HttpResponse r =
            body.empty() && method == "GET"
                ? Send({method, target,
                        token.empty()
                            ? std::vector<std::pair<std::string, std::string>>{}
                            : std::vector<std::pair<std::string, std::string>>{{"Authorization", "Bearer " + token}},
                        "", false})
                : SendJson(method, target, body, token);
        all_.push_back(
            boost::json::object{{"method", method}, {"route", route}, {"status", r.status}, {"body", r.body}});
        return r;
    }
    std::string Json() const { return boost::json::serialize(all_); }

  private:
    boost::json::array all_;
};

std::string Token(const HttpResponse& r) {
    return std::string(boost::json::parse(r.body).at("data").at("token").as_string());
}
int64_t DataId(const HttpResponse& r) { return boost::json::parse(r.body).at("data").at("id").as_int64(); }
int64_t MemberId(const HttpResponse& r) {
    return boost::json::parse(r.body).at("data").at("member").at("id").as_int64();
}

TEST(OpenApi, DescribesEveryRouteAndEveryAnswerValidates) {
    const std::string dir = MakeTempDir("wo-openapi");
    auto routes = RunCommand({WO_SERVER_BIN, "--routes"}, "", DefaultServerEnv());
    ASSERT_EQ(routes.exitCode, 0) << routes.err;
    ASSERT_NE(routes.out.find("POST /api/workorders/:id/take\n"), std::string::npos) << routes.out;
    WriteFile(dir + "/routes.txt", routes.out);

    ServerProcess server(ServerOptions{DefaultServerEnv()});
    Examples ex;
    ex.Call("GET", "/healthz", "/healthz");
    ex.Call("GET", "/readyz", "/readyz");
    ex.Call("GET", "/metrics", "/metrics");

    auto reg = ex.Call("POST", "/api/register", "/api/register", R"({"name":"oa-operator","password":"Passw0rdX"})");
    ASSERT_EQ(reg.status, 201) << reg.body;
    const int64_t operatorId = MemberId(reg);
    ex.Call("POST", "/api/register", "/api/register", R"({"name":"oa-operator","password":"Passw0rdX"})");
    ex.Call("POST", "/api/register", "/api/register", R"({"name":"x","password":"Passw0rdX"})");
    auto login = ex.Call("POST", "/api/login", "/api/login", R"({"name":"oa-operator","password":"Passw0rdX"})");
    const std::string token = Token(login);
    ex.Call("POST", "/api/login", "/api/login", R"({"name":"oa-operator","password":"wrong-Passw0rd"})");
    ex.Call("GET", "/api/profile", "/api/profile", "", token);
    ex.Call("GET", "/api/profile", "/api/profile");
    ex.Call("GET", "/api/members", "/api/members");
    ex.Call("GET", "/api/kaizen", "/api/kaizen", "", token);

    const std::string order =
        R"({"priority":"high","requester":"R","location":"L","device":"D","problem":"P","time_display":"t"})";
    auto created = ex.Call("POST", "/api/workorders", "/api/workorders", order, token);
    ASSERT_EQ(created.status, 201) << created.body;
    const std::string id = std::to_string(DataId(created));
    ex.Call("POST", "/api/workorders", "/api/workorders", R"({"priority":"soon"})", token);
    TestDatabase::Get().Exec("INSERT INTO executors (ID, Executors) VALUES (" + id + ", " + std::to_string(operatorId) +
                             ")");

    const std::string base = "/api/workorders/" + id;
    ex.Call("POST", base + "/take", "/api/workorders/:id/take",
            R"({"executors":[)" + std::to_string(operatorId) +
                R"(],"safety_checklist_items":["gloves"],"status":"progress"})",
            token);
    ex.Call("POST", "/api/workorders/abc/take", "/api/workorders/:id/take", "{}", token);
    ex.Call("GET", "/api/workorders", "/api/workorders", "", token);
    ex.Call("PUT", base + "/checklist", "/api/workorders/:id/checklist", R"({"checklist_items":["boots","gloves"]})",
            token);
    ex.Call("PUT", base + "/checklist", "/api/workorders/:id/checklist", R"({"checklist_items":[]})", token);
    ex.Call("GET", base + "/checklist", "/api/workorders/:id/checklist", "", token);
    ex.Call("PATCH", base + "/complete", "/api/workorders/:id/complete",
            R"({"status":"completed","completed_at_display":"now"})", token);
    ex.Call("PATCH", base + "/complete", "/api/workorders/:id/complete", R"({"status":"done"})", token);
    ex.Call("GET", "/api/workorders", "/api/workorders", "", token);
    ex.Call("DELETE", base, "/api/workorders/:id", "", token);

    TestDatabase::Get().Exec("UPDATE members SET Role = 'Admin' WHERE ID = " + std::to_string(operatorId));
    auto admin = Token(SendJson("POST", "/api/login", R"({"name":"oa-operator","password":"Passw0rdX"})"));
    ex.Call("GET", "/api/workorders", "/api/workorders", "", admin);
    ex.Call("GET", "/api/workorders/checklists", "/api/workorders/checklists", "", admin);
    ex.Call("GET", "/api/workorders/checklists", "/api/workorders/checklists", "", token);
    ex.Call("PUT", base + "/executors", "/api/workorders/:id/executors", "{}", token);
    ex.Call("PUT", base + "/executors", "/api/workorders/:id/executors", "{}", admin);
    ex.Call("PUT", base + "/executors", "/api/workorders/:id/executors", R"({"executors":[999999]})", admin);
    ex.Call("PUT", base + "/executors", "/api/workorders/:id/executors",
            R"({"executors":[)" + std::to_string(operatorId) + "]}", admin);
    ex.Call("DELETE", base, "/api/workorders/:id", "", admin);
    ex.Call("PUT", base + "/executors", "/api/workorders/:id/executors", R"({"executors":[]})", admin);

    WriteFile(dir + "/examples.json", ex.Json());
    auto check =
        RunCommand({"node", std::string(WO_SOURCE_DIR) + "/tests/api/check-openapi.mjs",
                    std::string(WO_SOURCE_DIR) + "/docs/openapi.yaml", dir + "/routes.txt", dir + "/examples.json"});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
}

}  // namespace
