/*
 * Tests config::ReadHardening, which builds the hardening limits from environment variables. It
 * keeps the defaults when a variable is unset or empty, parses each one that is set, and refuses
 * an invalid value with a message that names the variable and its allowed range. Every test sets
 * its variables through ScopedEnv, so nothing carries over into the next test.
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
    // setenv with an overwrite flag of 1 replaces any value already present, and the earlier value
    // is not kept anywhere.
    ScopedEnv(std::initializer_list<std::pair<std::string, std::string>> vars) : vars_(vars) {
        for (const auto& [k, v] : vars_) setenv(k.c_str(), v.c_str(), 1);
    }
    // unsetenv removes every listed name, including one that held a value before the test began,
    // so such a value does not come back afterwards.
    ~ScopedEnv() {
        for (const auto& [k, v] : vars_) unsetenv(k.c_str());
    }

  private:
    std::vector<std::pair<std::string, std::string>> vars_;
};

TEST(ReadHardening, UnsetOrEmptyVariablesKeepTheDefaults) {
    // Only HEADER_TIMEOUT is set, and it is empty, yet its 30-second default is still expected: an
    // empty value counts the same as an unset one.
    ScopedEnv env{{"HEADER_TIMEOUT", ""}};
    auto read = config::ReadHardening();
    ASSERT_TRUE(read) << read.error().Text();
    EXPECT_EQ(read->headerTimeout, std::chrono::seconds(30));
    EXPECT_EQ(read->bodyTimeout, std::chrono::seconds(60));
    EXPECT_EQ(read->writeTimeout, std::chrono::seconds(60));
    EXPECT_EQ(read->dbReadTimeout, std::chrono::seconds(30));
    EXPECT_EQ(read->checklistMaxItems, 200u);
    EXPECT_EQ(read->checklistItemMaxBytes, 1000u);
    EXPECT_EQ(read->hashMaxWait, std::chrono::seconds(2));
    EXPECT_EQ(read->loginFailuresPerName, 30u);
    EXPECT_EQ(read->loginFailuresPerNameTotal, 300u);
}

TEST(ReadHardening, ReadsEachVariable) {
    // LOGIN_THROTTLE_PER_NAME accepts "0", while BODY_TIMEOUT refuses it below. HASH_MAX_WAIT
    // takes a unit such as "750ms", and the timeouts take bare whole seconds.
    ScopedEnv env{{"HEADER_TIMEOUT", "5"},          {"WRITE_TIMEOUT", "9"},
                  {"DB_READ_TIMEOUT", "7"},         {"WORKER_QUEUE", "3"},
                  {"LOGIN_THROTTLE_PER_NAME", "0"}, {"CHECKLIST_MAX_ITEMS", "12"},
                  {"HASH_MAX_WAIT", "750ms"},       {"LOGIN_THROTTLE_PER_NAME_TOTAL", "90"}};
    auto read = config::ReadHardening();
    ASSERT_TRUE(read) << read.error().Text();
    EXPECT_EQ(read->headerTimeout, std::chrono::seconds(5));
    EXPECT_EQ(read->writeTimeout, std::chrono::seconds(9));
    EXPECT_EQ(read->dbReadTimeout, std::chrono::seconds(7));
    EXPECT_EQ(read->workerQueue, 3u);
    EXPECT_EQ(read->loginFailuresPerName, 0u);
    EXPECT_EQ(read->checklistMaxItems, 12u);
    EXPECT_EQ(read->hashMaxWait, std::chrono::milliseconds(750));
    EXPECT_EQ(read->loginFailuresPerNameTotal, 90u);
}

TEST(ReadHardening, AnInvalidValueFailsNamingTheVariable) {
    struct Case {
        const char* name;
        const char* value;
        const char* error;
    };
    // Timeouts must be whole numbers from 1 to 86400 and counts from 1 to 1000000, written without
    // a unit, so "30s", "1m" and "-1" all fail.
    const Case cases[] = {
        {"HEADER_TIMEOUT", "30s", "invalid HEADER_TIMEOUT: \"30s\" is not a whole number from 1 to 86400"},
        {"BODY_TIMEOUT", "0", "invalid BODY_TIMEOUT: \"0\" is not a whole number from 1 to 86400"},
        {"WRITE_TIMEOUT", "1m", "invalid WRITE_TIMEOUT: \"1m\" is not a whole number from 1 to 86400"},
        {"WORKER_QUEUE", "-1", "invalid WORKER_QUEUE: \"-1\" is not a whole number from 1 to 1000000"},
        {"CHECKLIST_ITEM_MAX_BYTES", "many",
         "invalid CHECKLIST_ITEM_MAX_BYTES: \"many\" is not a whole number from 1 to 1000000"},
        {"HASH_MAX_WAIT", "soon",
         "invalid HASH_MAX_WAIT \"soon\": want a duration such as 30s, 500ms, 5m or 1h, from 10ms to 1m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The ScopedEnv inside the loop is destroyed at the end of each pass, so each read sees
        // only one invalid variable.
        ScopedEnv env{{c.name, c.value}};
        auto read = config::ReadHardening();
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().Text(), c.error);
    }
}

}  // namespace
