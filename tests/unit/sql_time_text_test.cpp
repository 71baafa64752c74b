/*
 * Checks TimeTextRfc3339, which rewrites server time text as RFC 3339. With false it appends Z;
 * with true it appends the local offset in force at that moment under TZ. Trailing zero fractions
 * are dropped, a date alone gets midnight, and unreadable text comes back unchanged.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/sql/time_text.hpp"

namespace {

using platform::sql::TimeTextRfc3339;

TEST(TimeTextRfc3339, FormatsServerTextsAsUtc) {
    const std::pair<const char*, const char*> cases[] = {
        {"2024-01-02 03:04:05", "2024-01-02T03:04:05Z"},
        {"2024-01-02 03:04:05.250000", "2024-01-02T03:04:05.25Z"},
        {"2024-01-02 03:04:05.000000", "2024-01-02T03:04:05Z"},
        {"2024-01-02", "2024-01-02T00:00:00Z"},
        {"0000-00-00 00:00:00", "0001-01-01T00:00:00Z"},
        {"not a time", "not a time"},
        {"2024-01-02 03:04", "2024-01-02 03:04"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(TimeTextRfc3339(in, false), out) << in;
}

TEST(TimeTextRfc3339, ReadsLocalValuesWithTheLocalOffset) {
    // TZ is saved and restored at the end, because setenv and tzset change the zone for the whole
    // process and so for later tests.
    const char* old = std::getenv("TZ");
    std::string saved = old ? old : "";
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    EXPECT_EQ(TimeTextRfc3339("2024-01-15 10:00:00", true), "2024-01-15T10:00:00+01:00");
    EXPECT_EQ(TimeTextRfc3339("2024-07-15 10:00:00", true), "2024-07-15T10:00:00+02:00");
    setenv("TZ", "America/St_Johns", 1);
    tzset();
    EXPECT_EQ(TimeTextRfc3339("2024-01-15 10:00:00", true), "2024-01-15T10:00:00-03:30");
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

}  // namespace
