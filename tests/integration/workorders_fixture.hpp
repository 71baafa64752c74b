#pragma once
// Shared set-up of the work order suites: one server per suite over the test
// database, emptied before each test, and members made through the API.

#include <gtest/gtest.h>

#include <atomic>
#include <boost/json.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/database.hpp"
#include "support/http_client.hpp"
#include "support/process.hpp"
#include "support/server.hpp"

namespace workorders_test {

using testing_support::HttpResponse;
using testing_support::SendJson;
using testing_support::TestDatabase;

// The page every unmatched request gets.
inline constexpr const char* kMainPage = "<html>main page</html>";

// Every route of the work order API but the public member list.
inline const std::pair<std::string, std::string> kGatedRoutes[] = {
    {"GET", "/api/kaizen"},
    {"POST", "/api/workorders"},
    {"GET", "/api/workorders"},
    {"GET", "/api/workorders/recorded"},
    {"POST", "/api/workorders/1/take"},
    {"PATCH", "/api/workorders/1/complete"},
    {"DELETE", "/api/workorders/1"},
    {"GET", "/api/workorders/1/checklist"},
    {"PUT", "/api/workorders/1/checklist"},
    {"PUT", "/api/workorders/1/executors"},
    {"GET", "/api/workorders/checklists"},
    {"GET", "/api/workorders/1/history"},
    {"POST", "/api/workorders/1/comments"},
    {"POST", "/api/workorders/1/photos"},
    {"GET", "/api/workorders/1/photos/1"},
    {"GET", "/api/workorders/1/photos/1/thumbnail"},
    {"PUT", "/api/workorders/1/photos/1/thumbnail"},
    {"GET", "/api/events"},
    {"GET", "/api/equipment"},
    {"POST", "/api/equipment"},
    {"POST", "/api/equipment/import"},
    {"GET", "/api/equipment/1"},
    {"PUT", "/api/equipment/1"},
    {"POST", "/api/equipment/1/deactivate"},
    {"GET", "/api/schedules"},
    {"POST", "/api/schedules"},
    {"GET", "/api/schedules/due"},
    {"GET", "/api/schedules/1"},
    {"PUT", "/api/schedules/1"},
    {"PATCH", "/api/schedules/1/pause"},
    {"PATCH", "/api/schedules/1/resume"},
    {"PUT", "/api/workorders/1/equipment"},
    {"GET", "/api/equipment/1/orders"},
    {"GET", "/api/equipment/1/figures"},
    {"GET", "/api/reports/orders.csv"},
    {"GET", "/api/reports/summary"},
};

struct Caller {
    int64_t id = 0;
    std::string token;
};

class WorkordersTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { StartServer(); }
    // A suite that needs settings of its own calls this from its own
    // SetUpTestSuite.
    static void StartServer(const std::map<std::string, std::string>& settings = {}) {
        // The pages lie in the folder above the working directory.
        const std::string root = testing_support::MakeTempDir("wo-pages");
        testing_support::WriteFile(root + "/index.html", kMainPage);
        testing_support::RunCommand({"mkdir", "-p", root + "/backend"});
        auto env = testing_support::DefaultServerEnv();
        for (const auto& [name, value] : settings) env[name] = value;
        server_ = std::make_unique<testing_support::ServerProcess>(
            testing_support::ServerOptions{std::move(env), root + "/backend"});
    }
    static void TearDownTestSuite() { server_.reset(); }
    void SetUp() override {
        Db().Reset();
        logStart_ = server_->Stderr().size();
    }

    static TestDatabase& Db() { return TestDatabase::Get(); }
    // The server's standard error written since this test began.
    std::string ServerLog() const { return server_->Stderr().substr(logStart_); }
    // Everything the server wrote to standard error since it started.
    static std::string WholeServerLog() { return server_->Stderr(); }
    static testing_support::ServerProcess& Server() { return *server_; }

    static boost::json::value Json(const HttpResponse& r) { return boost::json::parse(r.body); }

    // Registers an Operator and returns its id and token.
    static Caller Operator(const std::string& name) {
        auto r = SendJson("POST", "/api/register",
                          boost::json::serialize(boost::json::object{{"name", name}, {"password", kPassword}}));
        EXPECT_EQ(r.status, 201) << r.body;
        auto data = Json(r).at("data");
        return {data.at("member").at("id").as_int64(), std::string(data.at("token").as_string())};
    }

    // Gives the member the role in the database and logs in again for a
    // token that carries it.
    static Caller WithRole(const std::string& name, const std::string& role) {
        Caller caller = Operator(name);
        Db().Exec("UPDATE members SET Role = '" + role + "' WHERE ID = " + std::to_string(caller.id));
        auto r = SendJson("POST", "/api/login",
                          boost::json::serialize(boost::json::object{{"name", name}, {"password", kPassword}}));
        EXPECT_EQ(r.status, 200) << r.body;
        caller.token = std::string(Json(r).at("data").at("token").as_string());
        return caller;
    }
    static Caller Admin(const std::string& name) { return WithRole(name, "Admin"); }

    // Creates an order through the API and returns its id.
    static int64_t CreateOrder(const std::string& token, const std::string& priority = "high") {
        auto r = SendJson("POST", "/api/workorders",
                          R"({"priority":")" + priority +
                              R"(","requester":"Ann","location":"Hall 2","device":"Press 4","problem":"Leaks oil"})",
                          token);
        EXPECT_EQ(r.status, 201) << r.body;
        return Json(r).at("data").at("id").as_int64();
    }

    // Stores executor rows directly: creating an order writes none.
    static void Assign(int64_t orderID, const std::vector<int64_t>& members) {
        for (int64_t member : members)
            Db().Exec("INSERT INTO executors (ID, Executors) VALUES (" + std::to_string(orderID) + ", " +
                      std::to_string(member) + ")");
    }

    // A take body with status "progress" unless given.
    static std::string TakeBody(const std::vector<int64_t>& executors, const std::vector<std::string>& items,
                                const std::string& status = "progress") {
        boost::json::array ex(executors.begin(), executors.end());
        boost::json::array it(items.begin(), items.end());
        return boost::json::serialize(
            boost::json::object{{"executors", ex}, {"safety_checklist_items", it}, {"status", status}});
    }
    static HttpResponse Take(int64_t orderID, const std::string& body, const std::string& token) {
        return SendJson("POST", "/api/workorders/" + std::to_string(orderID) + "/take", body, token);
    }
    static HttpResponse Complete(int64_t orderID, const std::string& body, const std::string& token) {
        return SendJson("PATCH", "/api/workorders/" + std::to_string(orderID) + "/complete", body, token);
    }

    static std::string Scalar(const std::string& sql) { return Db().Query(sql).at(0).at(0); }
    static std::string MemberStatus(int64_t id) {
        return Scalar("SELECT Status FROM members WHERE ID = " + std::to_string(id));
    }
    static std::vector<std::vector<std::string>> Rows(const std::string& sql) { return Db().Query(sql); }

    // Members whose status breaks the rule (a member is "onjob" exactly while
    // an order in progress lists them), one "id status" text each.
    static std::vector<std::string> Breaches() {
        std::vector<std::string> out;
        for (const auto& row :
             Rows("SELECT m.ID, IFNULL(m.Status, 'NULL') FROM members m WHERE IFNULL(m.Status = 'onjob', 0) <> "
                  "EXISTS (SELECT 1 FROM executors e INNER JOIN orders o ON o.ID = e.ID "
                  "WHERE e.Executors = m.ID AND o.Status = 'progress')"))
            out.push_back(row.at(0) + " " + row.at(1));
        return out;
    }

    // Executor and checklist rows whose order does not exist.
    static int64_t OrphanRows() {
        return std::stoll(Scalar(
            "SELECT (SELECT COUNT(*) FROM executors e WHERE NOT EXISTS (SELECT 1 FROM orders o WHERE o.ID = e.ID)) + "
            "(SELECT COUNT(*) FROM safetychecklist s WHERE NOT EXISTS (SELECT 1 FROM orders o WHERE o.ID = s.ID))"));
    }

    // Runs every job at once (released together) and waits for all.
    static void AllAtOnce(const std::vector<std::function<void()>>& jobs) {
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (const auto& job : jobs) {
            threads.emplace_back([&go, &job] {
                while (!go.load()) std::this_thread::yield();
                job();
            });
        }
        go = true;
        for (auto& t : threads) t.join();
    }

    static std::string ErrorBody(int code, const std::string& message, const std::string& details = "") {
        boost::json::object body{{"code", code}, {"message", message}};
        if (!details.empty()) body["details"] = details;
        return boost::json::serialize(body);
    }

    static constexpr const char* kPassword = "Secret123";

  private:
    static inline std::unique_ptr<testing_support::ServerProcess> server_;
    size_t logStart_ = 0;
};

}  // namespace workorders_test
