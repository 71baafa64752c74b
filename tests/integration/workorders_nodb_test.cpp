// Without a database handle the server still starts, reports the missing
// handle once, and offers no work order route: those paths fall through to
// the main page. The start-up branch runs in this process with the pause
// between connection attempts taken out (the real binary would wait through
// a minute of retries), and the engine it leaves serves real HTTP.

#include <stdlib.h>

#include <chrono>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "config/db.hpp"
#include "platform/http/engine.hpp"
#include "platform/http/server.hpp"
#include "routes/equipment_routes.hpp"
#include "routes/user_routes.hpp"
#include "routes/workorder_routes.hpp"
#include "workorders_fixture.hpp"

namespace {

using namespace testing_support;
using platform::http::Context;

constexpr int kPort = 18081;

TEST(WorkordersWithoutDatabase, AnUnparsableSettingLeavesNoHandleAndNoWorkOrderRoute) {
    for (const char* name : {"DB_USER", "DB_PASSWORD", "DB_HOST", "DB_PORT"}) unsetenv(name);
    setenv("DB_NAME", "no/such", 1);
    int attempts = 0;
    config::detail::sleepFor = [&attempts](std::chrono::seconds) { ++attempts; };
    testing::internal::CaptureStderr();
    auto connected = config::InitDB();
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(connected);
    ASSERT_FALSE(config::DB);
    EXPECT_EQ(attempts, 30);

    // Assembled as the server does: the fall-through page, then the /api group.
    auto engine = platform::http::Engine::New();
    engine->NoRoute({[](Context& c) { c.Data(200, "text/html; charset=utf-8", workorders_test::kMainPage); }});
    auto api = engine->Group("/api");
    api.RunOnWorkers();
    auto services = routes::NewServices(config::ServerSettings{}, config::DB, platform::NewSteadyClock(),
                                        std::chrono::milliseconds(100));
    testing::internal::CaptureStderr();
    routes::RegisterWorkorderRoutes(api, services);
    routes::RegisterUserRoutes(api, services);
    routes::RegisterEquipmentRoutes(api, services);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: Database connection required for API routes.\n")
        << "one line, no prefix";

    platform::Status served;
    platform::http::Server server(*engine, platform::http::ServerLimits{}, platform::http::TrustedProxies());
    std::thread runner([&] { served = server.Run("127.0.0.1:" + std::to_string(kPort)); });
    ASSERT_TRUE(WaitForPort(kPort, std::chrono::seconds(10)));
    std::vector<std::pair<std::string, std::string>> routes(std::begin(workorders_test::kGatedRoutes),
                                                            std::end(workorders_test::kGatedRoutes));
    routes.emplace_back("GET", "/api/members");
    for (const auto& [method, target] : routes) {
        HttpRequest request{method, target, {{"Authorization", "Bearer not-checked"}}, "{}", true};
        auto r = Send(request, kPort);
        EXPECT_EQ(r.status, 200) << method << " " << target;
        EXPECT_EQ(r.body, workorders_test::kMainPage) << method << " " << target;
    }
    // The account routes exist whatever the database.
    auto login = Send({"POST", "/api/login", {{"Content-Type", "application/json"}}, "", true}, kPort);
    EXPECT_EQ(login.status, 400);
    EXPECT_EQ(login.body, R"({"code":400,"message":"Invalid request payload","details":"EOF"})");

    server.Close();
    runner.join();
}

}  // namespace
