// Without a database handle the server still starts, reports the missing
// handle once, and offers no work order route: those paths fall through to
// the main page. Start-up waits through the connection retries (about a
// minute) because the database name cannot be parsed.

#include <iterator>
#include <string>
#include <vector>

#include "workorders_fixture.hpp"

namespace {

using namespace testing_support;

TEST(WorkordersWithoutDatabase, NoWorkOrderRouteIsRegistered) {
    const std::string root = MakeTempDir("wo-nodb");
    WriteFile(root + "/index.html", workorders_test::kMainPage);
    RunCommand({"mkdir", "-p", root + "/backend"});
    ServerOptions options;
    options.env = {{"DB_NAME", "no/such"}, {"DB_HOST", "127.0.0.1"}, {"JWT_SECRET", kTestJwtSecret}};
    options.workDir = root + "/backend";
    options.startTimeout = std::chrono::seconds(120);
    ServerProcess server(options);

    const std::string line = "ERROR: Database connection required for API routes.\n";
    const std::string log = server.Stderr();
    const size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_TRUE(at == 0 || log[at - 1] == '\n') << "the line has no prefix";
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "written once";

    std::vector<std::pair<std::string, std::string>> routes(std::begin(workorders_test::kGatedRoutes),
                                                            std::end(workorders_test::kGatedRoutes));
    routes.emplace_back("GET", "/api/members");
    for (const auto& [method, target] : routes) {
        auto r = SendJson(method, target, "{}", "not-checked");
        EXPECT_EQ(r.status, 200) << method << " " << target;
        EXPECT_EQ(r.body, workorders_test::kMainPage) << method << " " << target;
    }
}

}  // namespace
