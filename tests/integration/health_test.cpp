// Liveness and readiness of the real binary: /healthz never touches the
// database, /readyz follows it down and back up, and neither changes what
// any other path answers.

#include <gtest/gtest.h>

#include <string>

#include "support/database.hpp"
#include "support/http_client.hpp"
#include "support/process.hpp"
#include "support/server.hpp"

namespace {

using namespace testing_support;

size_t CountLines(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

class Health : public testing::Test {
  protected:
    static void SetUpTestSuite() { server_ = new ServerProcess(ServerOptions{DefaultServerEnv()}); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    static ServerProcess* server_;
};
ServerProcess* Health::server_ = nullptr;

TEST_F(Health, ReadinessFollowsTheDatabaseDownAndBack) {
    auto live = Get("/healthz");
    EXPECT_EQ(live.status, 200);
    EXPECT_EQ(live.body, R"({"status":"ok"})");
    EXPECT_EQ(live.Header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(live.Header("Cache-Control"), "no-store");

    auto ready = Get("/readyz");
    EXPECT_EQ(ready.status, 200);
    EXPECT_EQ(ready.body, R"({"status":"ready"})");

    TestDatabase::Get().Stop();
    auto down = Get("/readyz");
    EXPECT_EQ(down.status, 503);
    EXPECT_TRUE(down.body.starts_with(R"({"error":"database: )")) << down.body;
    EXPECT_TRUE(down.body.ends_with(R"(","status":"unavailable"})")) << down.body;
    EXPECT_EQ(down.body.find(TestDatabase::Get().Env().at("DB_PASSWORD")), std::string::npos) << "no secret";
    EXPECT_EQ(Get("/healthz").status, 200) << "liveness does not depend on the database";

    TestDatabase::Get().Start();
    auto back = Get("/readyz");
    EXPECT_EQ(back.status, 200) << back.body;
}

TEST_F(Health, ProbesAreLoggedOnceAndOtherPathsAreUnchanged) {
    Get("/healthz?probe=once");
    Get("/readyz?probe=once");
    // Paths next to the probes still reach the main page; a trailing slash
    // is redirected as on every route.
    const std::string mainPage = ReadFile(std::string(WO_SOURCE_DIR) + "/src/index.html");
    for (const char* path : {"/readyz/x", "/health", "/api/healthz"}) {
        auto r = Get(path);
        EXPECT_EQ(r.status, 200) << path;
        EXPECT_EQ(r.body, mainPage) << path;
    }
    EXPECT_EQ(Get("/healthz/").status, 301);
    auto other = Send({"POST", "/healthz", {}, "", true});
    EXPECT_EQ(other.body, mainPage) << "another method falls through as well";

    std::string out = server_->Stdout();
    EXPECT_EQ(CountLines(out, "\"/healthz?probe=once\""), 1u) << out;
    EXPECT_EQ(CountLines(out, "\"/readyz?probe=once\""), 1u) << out;
    EXPECT_EQ(server_->Stderr().find("probe=once"), std::string::npos);
}

}  // namespace
