// Liveness and readiness of the real binary: /healthz never touches the
// database, /readyz follows it down and back up and needs the data model's
// tables, HEAD answers like GET without the body, only allowed networks
// learn why, and neither changes what any other path answers.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/database.hpp"
#include "support/http_client.hpp"
#include "support/process.hpp"
#include "support/server.hpp"

namespace {

using namespace testing_support;

// Counts occurrences of needle, not lines. Each search restarts one byte past the last hit, so
// overlapping hits each count: "aa" in "aaa" gives 2. No hit, or empty text, gives 0. The probe
// test uses it to show that a probe's quoted path reached stdout exactly once.
size_t CountLines(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// One server process is shared by every test of the suite. It starts before the first test and is
// deleted after the last. So each test must undo its database stops and table renames before it
// ends, or the next test meets a server that is not ready.
class Health : public testing::Test {
  protected:
    static void SetUpTestSuite() { server_ = new ServerProcess(ServerOptions{DefaultServerEnv()}); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    // Owns the process. It is null outside the suite and reset to null after deletion.
    static ServerProcess* server_;
};
ServerProcess* Health::server_ = nullptr;

TEST_F(Health, ReadinessFollowsTheDatabaseDownAndBack) {
    auto live = Get("/healthz");
    EXPECT_EQ(live.status, 200);
    EXPECT_EQ(live.body, R"({"status":"ok"})");
    EXPECT_EQ(live.Header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(live.Header("Cache-Control"), "no-store");

    // Readiness is checked before the database is touched, so the 503 below is caused by the stop
    // alone.
    auto ready = Get("/readyz");
    EXPECT_EQ(ready.status, 200);
    // Tables made to the data model alone have no idempotency_keys: still ready.
    EXPECT_EQ(
        ready.body,
        TestDatabase::OtherSchema()
            ? R"j({"status":"ready","warnings":["table idempotency_keys is missing (run workorder-admin migrate)"]})j"
            : R"({"status":"ready"})");

    // The body of the 503 must start with the database's error, end with the unavailable status,
    // and never contain the database password from the test environment.
    TestDatabase::Get().Stop();
    auto down = Get("/readyz");
    EXPECT_EQ(down.status, 503);
    EXPECT_TRUE(down.body.starts_with(R"({"error":"database: )")) << down.body;
    EXPECT_TRUE(down.body.ends_with(R"(","status":"unavailable"})")) << down.body;
    EXPECT_EQ(down.body.find(TestDatabase::Get().Env().at("DB_PASSWORD")), std::string::npos) << "no secret";
    EXPECT_EQ(Get("/healthz").status, 200) << "liveness does not depend on the database";

    // The same server process, with no restart, reports ready again once the database is back.
    TestDatabase::Get().Start();
    auto back = Get("/readyz");
    EXPECT_EQ(back.status, 200) << back.body;
}

TEST_F(Health, HeadAnswersLikeGetWithoutTheBody) {
    for (const char* probe : {"/healthz", "/readyz"}) {
        auto get = Get(probe);
        auto head = Send({"HEAD", probe, {}, "", false});
        EXPECT_EQ(head.status, get.status) << probe;
        EXPECT_EQ(head.body, "") << probe;
        EXPECT_EQ(head.Header("Content-Type"), "application/json; charset=utf-8") << probe;
        // HEAD reports the length GET's body has. For /healthz that is the 15 bytes of
        // {"status":"ok"}.
        EXPECT_EQ(head.Header("Content-Length"), std::to_string(get.body.size())) << probe;
        EXPECT_EQ(head.Header("Cache-Control"), "no-store") << probe;
    }
    // The answer is captured and the database restarted before any check, so the shared database
    // is up again whatever the checks find.
    TestDatabase::Get().Stop();
    auto down = Send({"HEAD", "/readyz", {}, "", false});
    TestDatabase::Get().Start();
    EXPECT_EQ(down.status, 503) << "a balancer probing with HEAD sees the database down";
    EXPECT_EQ(down.body, "");
}

TEST_F(Health, ReadinessNeedsEveryTableOfTheDataModel) {
    // Each table is renamed away and restored before its checks, so only one is missing at a time.
    // The body names that table, for example "database: table orders is missing".
    for (const char* table : {"members", "orders", "executors", "safetychecklist"}) {
        TestDatabase::Get().Exec(std::string("RENAME TABLE ") + table + " TO away_" + table);
        auto missing = Get("/readyz");
        auto head = Send({"HEAD", "/readyz", {}, "", false});
        TestDatabase::Get().Exec(std::string("RENAME TABLE away_") + table + " TO " + table);
        EXPECT_EQ(missing.status, 503) << table;
        EXPECT_EQ(missing.body, std::string(R"({"error":"database: table )") + table +
                                    R"j( is missing (run workorder-admin migrate)","status":"unavailable"})j");
        EXPECT_EQ(head.status, 503) << table;
    }
    // With all four tables restored, readiness returns to 200.
    EXPECT_EQ(Get("/readyz").status, 200);

    // The migration bookkeeping is not part of the data model: a database
    // created by hand has none and is ready.
    TestDatabase::Get().Exec("RENAME TABLE schema_migrations TO away_schema_migrations");
    auto handMade = Get("/readyz");
    TestDatabase::Get().Exec("RENAME TABLE away_schema_migrations TO schema_migrations");
    EXPECT_EQ(handMade.status, 200) << handMade.body;
}

TEST_F(Health, AMissingOptionalTableOnlyWarns) {
    // Under the other schema there is no idempotency_keys to rename; the first test already checks
    // its warning there.
    if (TestDatabase::OtherSchema()) GTEST_SKIP() << "the data model's tables have no idempotency_keys";
    TestDatabase::Get().Exec("RENAME TABLE idempotency_keys TO away_idempotency_keys");
    auto ready = Get("/readyz");
    TestDatabase::Get().Exec("RENAME TABLE away_idempotency_keys TO idempotency_keys");
    EXPECT_EQ(ready.status, 200);
    EXPECT_EQ(ready.body,
              R"j({"status":"ready","warnings":["table idempotency_keys is missing (run workorder-admin migrate)"]})j");
}

TEST_F(Health, OnlyAllowedNetworksLearnWhy) {
    // From a refused network (named by the trusted loopback proxy): the
    // status alone, down or with a table missing.
    const std::vector<std::pair<std::string, std::string>> outsider{{"X-Forwarded-For", "192.0.2.7"}};
    // The same missing table is probed twice, with and without the forwarded address, so only the
    // caller's network explains the difference in bodies.
    TestDatabase::Get().Exec("RENAME TABLE orders TO away_orders");
    auto missing = Get("/readyz", outsider);
    auto missingInside = Get("/readyz");
    TestDatabase::Get().Exec("RENAME TABLE away_orders TO orders");
    EXPECT_EQ(missing.status, 503);
    EXPECT_EQ(missing.body, R"({"status":"unavailable"})");
    EXPECT_NE(missingInside.body.find("table orders is missing"), std::string::npos) << missingInside.body;

    TestDatabase::Get().Stop();
    auto down = Get("/readyz", outsider);
    TestDatabase::Get().Start();
    EXPECT_EQ(down.status, 503);
    EXPECT_EQ(down.body, R"({"status":"unavailable"})");
    // A ready answer to an outsider carries no warnings either.
    auto ready = Get("/readyz", outsider);
    EXPECT_EQ(ready.status, 200);
    EXPECT_EQ(ready.body, R"({"status":"ready"})") << "no warnings either";
}

TEST_F(Health, ProbesAreLoggedOnceAndOtherPathsAreUnchanged) {
    // The probe=once query marks these two requests, so their log lines can be found and counted
    // below.
    Get("/healthz?probe=once");
    Get("/readyz?probe=once");
    // Paths next to the probes still reach the main page; a trailing slash
    // is redirected as on every route.
    const std::string mainPage = ReadFile(std::string(WO_SOURCE_DIR) + "/src/index.html");
    // These paths only resemble the probe routes, so they fall through to the main page like any
    // unknown path.
    for (const char* path : {"/readyz/x", "/health", "/api/healthz"}) {
        auto r = Get(path);
        EXPECT_EQ(r.status, 200) << path;
        EXPECT_EQ(r.body, mainPage) << path;
    }
    EXPECT_EQ(Get("/healthz/").status, 301);
    auto other = Send({"POST", "/healthz", {}, "", true});
    EXPECT_EQ(other.body, mainPage) << "another method falls through as well";

    // Each probe appears once on stdout and never on stderr.
    std::string out = server_->Stdout();
    EXPECT_EQ(CountLines(out, "\"/healthz?probe=once\""), 1u) << out;
    EXPECT_EQ(CountLines(out, "\"/readyz?probe=once\""), 1u) << out;
    EXPECT_EQ(server_->Stderr().find("probe=once"), std::string::npos);
}

}  // namespace
