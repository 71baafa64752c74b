/*
 * Checks that ReadLimits, ReadPoolOptions and ReadLiveEvents read their settings from environment
 * variables. An unset or empty variable keeps its default; a set one is parsed as a duration or a
 * count. An invalid value fails with text naming the variable, quoting its value and stating the
 * accepted form and range. ScopedEnv sets variables for one scope, and the default checks assume
 * none of these variables is set in the process environment beforehand.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "config/settings.hpp"

namespace {

// Sets variables for one test and removes them afterwards.
class ScopedEnv {
  public:
    // setenv with overwrite 1 replaces any existing value. The pairs are kept so the destructor
    // knows which names to remove.
    ScopedEnv(std::initializer_list<std::pair<std::string, std::string>> vars) : vars_(vars) {
        for (const auto& [k, v] : vars_) setenv(k.c_str(), v.c_str(), 1);
    }
    // Each variable is removed outright, not restored to a value it may have had before
    // construction.
    ~ScopedEnv() {
        for (const auto& [k, v] : vars_) unsetenv(k.c_str());
    }

  private:
    std::vector<std::pair<std::string, std::string>> vars_;
};

// An empty value counts as unset: HEADER_TIMEOUT="" gives the 30 s default rather than a parse
// error. A full-list concurrency of 0 is the default and is allowed, whereas counts such as
// WORKER_QUEUE start at 1.
TEST(ReadLimits, UnsetOrEmptyVariablesKeepTheDefaults) {
    ScopedEnv env{{"HEADER_TIMEOUT", ""}};
    auto read = config::ReadLimits();
    ASSERT_TRUE(read) << read.error().Text();
    EXPECT_EQ(read->headerTimeout, std::chrono::seconds(30));
    EXPECT_EQ(read->bodyTimeout, std::chrono::seconds(60));
    EXPECT_EQ(read->writeTimeout, std::chrono::seconds(60));
    EXPECT_EQ(read->checklistMaxItems, 200u);
    EXPECT_EQ(read->checklistItemMaxBytes, 1000u);
    EXPECT_EQ(read->hashMaxWait, std::chrono::seconds(2));
    EXPECT_EQ(read->loginFailuresPerName, 30u);
    EXPECT_EQ(read->loginFailuresPerNameTotal, 300u);
    EXPECT_EQ(read->fullListMaxConcurrent, 0u) << "no bound on whole lists";
}

// A duration may be a bare number of seconds ("5") or carry a unit suffix ("2m", "750ms").
// LOGIN_THROTTLE_PER_NAME accepts 0.
TEST(ReadLimits, ReadsEachVariable) {
    ScopedEnv env{{"HEADER_TIMEOUT", "5"},
                  {"WRITE_TIMEOUT", "2m"},
                  {"WORKER_QUEUE", "3"},
                  {"LOGIN_THROTTLE_PER_NAME", "0"},
                  {"CHECKLIST_MAX_ITEMS", "12"},
                  {"HASH_MAX_WAIT", "750ms"},
                  {"LOGIN_THROTTLE_PER_NAME_TOTAL", "90"},
                  {"FULL_LIST_MAX_CONCURRENT", "2"}};
    auto read = config::ReadLimits();
    ASSERT_TRUE(read) << read.error().Text();
    EXPECT_EQ(read->headerTimeout, std::chrono::seconds(5));
    EXPECT_EQ(read->writeTimeout, std::chrono::minutes(2));
    EXPECT_EQ(read->workerQueue, 3u);
    EXPECT_EQ(read->loginFailuresPerName, 0u);
    EXPECT_EQ(read->checklistMaxItems, 12u);
    EXPECT_EQ(read->hashMaxWait, std::chrono::milliseconds(750));
    EXPECT_EQ(read->loginFailuresPerNameTotal, 90u);
    EXPECT_EQ(read->fullListMaxConcurrent, 2u);
}

// The server, the admin tool and the tests read the database settings the
// same way; the pool's time-outs sit with the pool.
TEST(ReadPoolOptions, ReadsTheTimeOutsAndRefusesInTheOneWording) {
    {
        // The inner scope removes these two variables before the next ScopedEnv. That leaves
        // DB_WRITE_TIMEOUT at its 30 s default here, and leaves it as the only variable set for
        // the failure below.
        ScopedEnv env{{"DB_READ_TIMEOUT", "7"}, {"DB_CONNECT_TIMEOUT", "1m"}};
        auto read = config::ReadPoolOptions();
        ASSERT_TRUE(read) << read.error().Text();
        EXPECT_EQ(read->readTimeout, std::chrono::seconds(7));
        EXPECT_EQ(read->connectTimeout, std::chrono::minutes(1));
        EXPECT_EQ(read->writeTimeout, std::chrono::seconds(30));
    }
    // 0 is refused because the pool time-outs range from 1 s to 24 h; the error wording matches
    // that of ReadLimits.
    ScopedEnv env{{"DB_WRITE_TIMEOUT", "0"}};
    auto read = config::ReadPoolOptions();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().Text(),
              "invalid DB_WRITE_TIMEOUT \"0\": want a duration such as 30s, 500ms, 5m or 1h, from 1s to 24h");
}

// Each case sets just one variable. "30 s" fails because of its inner space. WRITE_TIMEOUT wants
// whole seconds, so "1500ms" fails although it is a valid duration. HASH_MAX_WAIT has its own
// range, from 10 ms to 1 minute.
TEST(ReadLimits, AnInvalidValueFailsNamingTheVariable) {
    struct Case {
        const char* name;
        const char* value;
        const char* error;
    };
    const Case cases[] = {
        {"HEADER_TIMEOUT", "30 s",
         "invalid HEADER_TIMEOUT \"30 s\": want a duration such as 30s, 500ms, 5m or 1h, from 1s to 24h"},
        {"BODY_TIMEOUT", "0",
         "invalid BODY_TIMEOUT \"0\": want a duration such as 30s, 500ms, 5m or 1h, from 1s to 24h"},
        {"WRITE_TIMEOUT", "1500ms", "invalid WRITE_TIMEOUT \"1500ms\": want whole seconds"},
        {"WORKER_QUEUE", "-1", "invalid WORKER_QUEUE \"-1\": want a whole number from 1 to 1000000"},
        {"CHECKLIST_ITEM_MAX_BYTES", "many",
         "invalid CHECKLIST_ITEM_MAX_BYTES \"many\": want a whole number from 1 to 1000000"},
        {"FULL_LIST_MAX_CONCURRENT", "two",
         "invalid FULL_LIST_MAX_CONCURRENT \"two\": want a whole number from 0 to 1000000"},
        {"HASH_MAX_WAIT", "soon",
         "invalid HASH_MAX_WAIT \"soon\": want a duration such as 30s, 500ms, 5m or 1h, from 10ms to 1m"},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE adds the variable name to any failure in this loop body. ASSERT_FALSE ends
        // the whole test at the first value that is unexpectedly accepted.
        SCOPED_TRACE(c.name);
        ScopedEnv env{{c.name, c.value}};
        auto read = config::ReadLimits();
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().Text(), c.error);
    }
}

// The defaults are read with no ScopedEnv, so no EVENTS_ variable may be set in the environment. A
// late grace of 0 and a per-member cap of 0 are accepted. The poll interval must be from 10 ms to
// 1 minute, so "1ms" fails.
TEST(ReadLiveEvents, DefaultsEachVariableAndTheOneWordingForAnInvalidValue) {
    auto defaults = config::ReadLiveEvents();
    ASSERT_TRUE(defaults) << defaults.error().Text();
    EXPECT_EQ(defaults->pollInterval, std::chrono::milliseconds(250));
    EXPECT_EQ(defaults->heartbeat, std::chrono::seconds(15));
    EXPECT_EQ(defaults->lateGrace, std::chrono::seconds(5));
    EXPECT_EQ(defaults->maxStreams, 1000u);
    EXPECT_EQ(defaults->maxPerMember, 20u);
    {
        ScopedEnv env{{"EVENTS_POLL_INTERVAL", "100ms"},
                      {"EVENTS_HEARTBEAT", "2s"},
                      {"EVENTS_LATE_GRACE", "0"},
                      {"EVENTS_MAX_STREAMS", "7"},
                      {"EVENTS_MAX_PER_MEMBER", "0"}};
        auto read = config::ReadLiveEvents();
        ASSERT_TRUE(read) << read.error().Text();
        EXPECT_EQ(read->pollInterval, std::chrono::milliseconds(100));
        EXPECT_EQ(read->heartbeat, std::chrono::seconds(2));
        EXPECT_EQ(read->lateGrace, std::chrono::seconds(0));
        EXPECT_EQ(read->maxStreams, 7u);
        EXPECT_EQ(read->maxPerMember, 0u) << "no streams at all";
    }
    ScopedEnv env{{"EVENTS_POLL_INTERVAL", "1ms"}};
    auto read = config::ReadLiveEvents();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().Text(),
              "invalid EVENTS_POLL_INTERVAL \"1ms\": want a duration such as 30s, 500ms, 5m or 1h, from 10ms to 1m");
}

}  // namespace
