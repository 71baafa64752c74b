// InitDB and CloseDB against a real MariaDB: settings, the retry loop, the
// three states DB can be left in, and what reaches the log.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "config/settings.hpp"
#include "platform/sql/sql.hpp"
#include "support/database.hpp"

namespace {

using testing_support::TestDatabase;

// Drives config::InitDB and config::CloseDB against the shared test server and checks the
// connection string built from the DB_* variables, the retry loop's pauses and log lines, and
// which of three states config::DB ends in: connected, a handle that cannot reach the server, or
// null. The fixture replaces config::detail::sleepFor with a recorder, so retries run without
// waiting and a test can act at a chosen pause. It also clears config::DB, so each test starts
// with no handle. Run captures stderr around InitDB, and Messages strips each line's timestamp so
// lines compare as plain text.
const char* const kVariables[] = {"DB_USER", "DB_PASSWORD", "DB_HOST", "DB_PORT", "DB_NAME"};

// Sets exactly the given DB_* variables (the others unset) for one test.
void SetDbEnv(const std::map<std::string, std::string>& values) {
    // All five are unset first so a value left by an earlier test or the shell cannot reach this
    // test's connection string; an empty map therefore leaves every one unset, which TearDown
    // relies on.
    for (const char* name : kVariables) unsetenv(name);
    // The final 1 overwrites a value that is already present.
    for (const auto& [name, value] : values) setenv(name.c_str(), value.c_str(), 1);
}

// The messages of the logger's lines, without their date and time.
std::vector<std::string> Messages(const std::string& log) {
    std::vector<std::string> out;
    std::istringstream in(log);
    std::string line;
    // Only the length of this sample stamp matters: each logged line starts with a stamp of that
    // fixed width, which is cut off, and shorter lines are kept whole.
    const size_t stamp = std::string("2024/01/02 03:04:05 ").size();
    while (std::getline(in, line)) out.push_back(line.size() >= stamp ? line.substr(stamp) : line);
    return out;
}

// Each test gets a fresh config::DB and a recording sleep; TearDown restores the real sleep and
// clears the variables, so tests do not depend on their order.
class InitDB : public testing::Test {
  protected:
    void SetUp() override {
        TestDatabase::Get();  // started before the log is captured
        savedSleep_ = config::detail::sleepFor;
        // Records each pause instead of sleeping, then calls onPause with the 1-based count of
        // pauses so far; for example onPause(3) runs after the third failed attempt, just before
        // the fourth.
        config::detail::sleepFor = [this](std::chrono::seconds d) {
            pauses.push_back(d);
            if (onPause) onPause(static_cast<int>(pauses.size()));
        };
        // Dropped so a handle left by an earlier test cannot be mistaken for one made by this
        // test's InitDB.
        config::DB.reset();
    }
    void TearDown() override {
        config::detail::sleepFor = savedSleep_;
        // Closes a handle the test left open so its connections do not linger on the shared
        // server; the status is ignored because the test may already have closed it.
        if (config::DB) (void)config::DB->Close();
        config::DB.reset();
        SetDbEnv({});
    }

    // Runs InitDB, keeping its log lines.
    platform::Status Run() {
        // InitDB logs to stderr, so the capture starts right before the call and ends right after
        // it, holding exactly its lines.
        testing::internal::CaptureStderr();
        auto status = config::InitDB();
        log = testing::internal::GetCapturedStderr();
        return status;
    }

    // The server's working settings; tests copy and alter them to provoke failures.
    std::map<std::string, std::string> GoodEnv() const { return TestDatabase::Get().Env(); }

    std::vector<std::chrono::seconds> pauses;
    // Optional hook run from the recorded sleep; when empty, a pause does nothing else.
    std::function<void(int)> onPause;
    std::string log;

  private:
    std::function<void(std::chrono::seconds)> savedSleep_;
};

// Each case sets only the listed variables: an empty value gives the same string as an unset one,
// while a non-empty value goes into the string verbatim, spaces and a non-numeric port included.
TEST_F(InitDB, EmptyVariablesCountAsUnset) {
    struct Case {
        std::map<std::string, std::string> env;
        std::string dsn;
    };
    const Case cases[] = {
        {{}, "uczjxyk1786:@tcp(127.0.0.1:3306)/dbwoit?charset=utf8mb4&parseTime=True&loc=Local"},
        {{{"DB_USER", ""}, {"DB_PASSWORD", ""}, {"DB_HOST", ""}, {"DB_PORT", ""}, {"DB_NAME", ""}},
         "uczjxyk1786:@tcp(127.0.0.1:3306)/dbwoit?charset=utf8mb4&parseTime=True&loc=Local"},
        {{{"DB_USER", "app"}, {"DB_PASSWORD", "p w"}, {"DB_HOST", "db"}, {"DB_PORT", "3310"}, {"DB_NAME", "n"}},
         "app:p w@tcp(db:3310)/n?charset=utf8mb4&parseTime=True&loc=Local"},
        // Values are used as they are: no trimming.
        {{{"DB_HOST", " h "}, {"DB_PORT", "x"}},
         "uczjxyk1786:@tcp( h :x)/dbwoit?charset=utf8mb4&parseTime=True&loc=Local"},
    };
    for (const auto& c : cases) {
        SetDbEnv(c.env);
        // Only the string is compared, so values that could never connect, such as port x, are
        // still checked.
        EXPECT_EQ(config::ReadDatabaseAccount()->ConnectionString(), c.dsn);
    }
}

TEST_F(InitDB, ConnectsAtTheFirstAttemptWithThePoolLimits) {
    SetDbEnv(GoodEnv());
    auto status = Run();
    // On failure the message shows the error text.
    ASSERT_TRUE(status) << status.error().Text();
    EXPECT_EQ(Messages(log), std::vector<std::string>{"Database connected successfully"});
    EXPECT_TRUE(pauses.empty());
    ASSERT_TRUE(config::DB);
    auto stats = config::DB->GetStats();
    // The pool limits InitDB applies: at most 100 open connections, 10 kept idle.
    EXPECT_EQ(stats.maxOpen, 100);
    EXPECT_EQ(stats.maxIdle, 10);
    EXPECT_EQ(stats.open, 1);  // the ping's connection stays idle
    EXPECT_EQ(stats.idle, 1);
    // The password must never reach the log.
    EXPECT_EQ(log.find(GoodEnv().at("DB_PASSWORD")), std::string::npos);

    testing::internal::CaptureStderr();
    EXPECT_TRUE(config::CloseDB());
    EXPECT_EQ(Messages(testing::internal::GetCapturedStderr()),
              std::vector<std::string>{"Database connection closed."});
    // After CloseDB the handle object still exists but has no open connections.
    EXPECT_EQ(config::DB->GetStats().open, 0);
}

TEST_F(InitDB, WaitsForAServerThatStartsLate) {
    SetDbEnv(GoodEnv());
    // The server is down from the start, so attempts fail with client error 2002 until onPause
    // restarts it at the third pause and the fourth attempt succeeds.
    TestDatabase::Get().Stop();
    onPause = [](int pause) {
        if (pause == 3) TestDatabase::Get().Start();
    };
    auto status = Run();
    // Restarts the server even on failure, since the following tests share it.
    if (!status) TestDatabase::Get().Start();
    ASSERT_TRUE(status) << status.error().Text();
    auto lines = Messages(log);
    ASSERT_EQ(lines.size(), 4u) << log;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        std::string expected = "Attempt " + std::to_string(attempt) + ": Failed to connect to database: Error 2002";
        EXPECT_EQ(lines[attempt - 1].rfind(expected, 0), 0u) << lines[attempt - 1];
    }
    EXPECT_EQ(lines[3], "Database connected successfully");
    EXPECT_EQ(pauses.size(), 3u);
    EXPECT_TRUE(config::DB->Ping());
}

// A wrong password makes every attempt fail with 1045; after thirty attempts InitDB returns an
// error but still leaves config::DB set.
TEST_F(InitDB, GivesUpAfterThirtyRefusedAttemptsLeavingAHandleThatKeepsTrying) {
    auto env = GoodEnv();
    const std::string secret = "N0t-the-password";
    env["DB_PASSWORD"] = secret;
    SetDbEnv(env);
    auto status = Run();
    ASSERT_FALSE(status);

    auto lines = Messages(log);
    ASSERT_EQ(lines.size(), 30u) << log;
    for (int attempt = 1; attempt <= 30; ++attempt) {
        std::string expected = "Attempt " + std::to_string(attempt) + ": Failed to connect to database: Error 1045";
        EXPECT_EQ(lines[attempt - 1].rfind(expected, 0), 0u) << lines[attempt - 1];
    }
    // Thirty two-second pauses, one after every failed attempt including the last.
    EXPECT_EQ(pauses, std::vector<std::chrono::seconds>(30, std::chrono::seconds(2)));
    EXPECT_EQ(log.find(secret), std::string::npos);

    // The final error names the count and wraps the last attempt's error.
    const platform::Error* cause = status.error().Cause();
    ASSERT_NE(cause, nullptr);
    EXPECT_EQ(cause->Text().rfind("Error 1045 (28000): Access denied for user", 0), 0u) << cause->Text();
    // The last log line and the returned error carry the same text, so the cause is attempt 30's
    // error.
    EXPECT_EQ(lines[29], "Attempt 30: Failed to connect to database: " + cause->Text());
    EXPECT_EQ(status.error().Text(), "failed to connect to database after 30 attempts: " + cause->Text());
    EXPECT_EQ(status.error().Text().find(secret), std::string::npos);

    // Each use dials again and reports why it cannot connect.
    ASSERT_TRUE(config::DB);
    // The handle keeps no failed state: the query dials again and fails with the server's refusal,
    // not with DatabaseClosed.
    auto query = config::DB->Query("SELECT 1");
    ASSERT_FALSE(query);
    EXPECT_EQ(query.error().Text().rfind("Error 1045 (28000): Access denied for user", 0), 0u) << query.error().Text();
    EXPECT_FALSE(query.error().Is(platform::ErrorCode::DatabaseClosed));

    testing::internal::CaptureStderr();
    // Closing a handle that never connected still succeeds and logs the same line.
    EXPECT_TRUE(config::CloseDB());
    EXPECT_EQ(Messages(testing::internal::GetCapturedStderr()),
              std::vector<std::string>{"Database connection closed."});
}

TEST_F(InitDB, AServerThatComesUpAfterTheLastAttemptIsUsedWithoutARestart) {
    SetDbEnv(GoodEnv());
    TestDatabase::Get().Stop();
    auto status = Run();
    // If InitDB connected after all, the server is started again before the assertion ends the
    // test.
    if (status) TestDatabase::Get().Start();
    ASSERT_FALSE(status);
    ASSERT_EQ(Messages(log).size(), 30u) << log;
    ASSERT_TRUE(config::DB);
    auto down = config::DB->Query("SELECT 1");
    ASSERT_FALSE(down);
    EXPECT_EQ(down.error().Text().rfind("Error 2002", 0), 0u) << down.error().Text();

    // Once the server is back, the same handle dials a fresh connection and keeps the pool limits
    // set during InitDB.
    TestDatabase::Get().Start();
    int64_t one = 0;
    auto up = config::DB->QueryRow("SELECT 1").Scan(one);
    ASSERT_TRUE(up) << up.error().Text();
    EXPECT_EQ(one, 1);
    EXPECT_EQ(config::DB->GetStats().maxOpen, 100);
}

// A slash in DB_NAME makes the string fail to parse, so every one of the thirty attempts fails at
// opening rather than connecting, and config::DB stays null.
TEST_F(InitDB, AMalformedConnectionStringLeavesDBNull) {
    auto env = GoodEnv();
    env["DB_NAME"] = "db/woit";
    SetDbEnv(env);
    auto status = Run();
    ASSERT_FALSE(status);
    const std::string openError = "invalid DSN: network address not terminated (missing closing brace)";
    std::vector<std::string> expected;
    for (int attempt = 1; attempt <= 30; ++attempt)
        expected.push_back("Attempt " + std::to_string(attempt) + ": Failed to open database: " + openError);
    EXPECT_EQ(Messages(log), expected);
    EXPECT_EQ(pauses.size(), 30u);
    EXPECT_EQ(status.error().Text(), "failed to connect to database after 30 attempts: " + openError);
    EXPECT_FALSE(config::DB);
    EXPECT_EQ(log.find(env.at("DB_PASSWORD")), std::string::npos);

    testing::internal::CaptureStderr();
    // With DB null, CloseDB succeeds and logs nothing at all.
    EXPECT_TRUE(config::CloseDB());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
