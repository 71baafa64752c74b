#include "platform/log/line_limiter.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using platform::log::LineLimiter;
using std::chrono::milliseconds;

// A limiter whose time moves only when the test moves it.
struct LimiterFixture : testing::Test {
    LineLimiter::TimePoint now = LineLimiter::TimePoint(std::chrono::hours(1));
    LineLimiter limiter{{.burst = 3, .window = std::chrono::seconds(1), .maxKeys = 3}, [this] { return now; }};

    int Written(const std::string& key, int attempts) {
        int written = 0;
        for (int i = 0; i < attempts; ++i) written += limiter.Admit(key).write ? 1 : 0;
        return written;
    }
};

TEST_F(LimiterFixture, AKeyWritesItsBurstPerWindowAndTheNextLineTellsWhatWasHeldBack) {
    EXPECT_EQ(Written("10.0.0.7\nFailed to take order", 170), 3);
    now += milliseconds(999);
    EXPECT_FALSE(limiter.Admit("10.0.0.7\nFailed to take order").write);
    now += milliseconds(1);
    auto next = limiter.Admit("10.0.0.7\nFailed to take order");
    EXPECT_TRUE(next.write);
    EXPECT_EQ(next.suppressed, 168u);
    // Told once: the count starts afresh.
    EXPECT_EQ(limiter.Admit("10.0.0.7\nFailed to take order").suppressed, 0u);
}

TEST_F(LimiterFixture, KeysAreCountedApart) {
    EXPECT_EQ(Written("10.0.0.7\nFailed to take order", 10), 3);
    EXPECT_EQ(Written("10.0.0.8\nFailed to take order", 10), 3);
    EXPECT_EQ(Written("10.0.0.7\nFailed to complete order", 10), 3);
}

TEST_F(LimiterFixture, AKeyQuietForAWindowIsSweptAndItsHeldBackLinesTold) {
    Written("a", 5);
    Written("b", 2);
    EXPECT_TRUE(limiter.Sweep().empty()) << "both keys are still busy";
    now += std::chrono::seconds(1);
    auto quiet = limiter.Sweep();
    ASSERT_EQ(quiet.size(), 1u);
    EXPECT_EQ(quiet[0].key, "a");
    EXPECT_EQ(quiet[0].suppressed, 2u);
    EXPECT_TRUE(limiter.Sweep().empty()) << "told once";
    EXPECT_EQ(limiter.Admit("a").suppressed, 0u);
}

TEST_F(LimiterFixture, AFullTableMakesRoomFromQuietKeysAndNeverHoldsANewKeyBack) {
    Written("a", 4);
    Written("b", 1);
    Written("d", 1);
    // All three busy: a fourth key is written, though not remembered.
    EXPECT_EQ(Written("c", 5), 5);
    now += std::chrono::seconds(2);
    // The three have gone quiet: "c" takes a place, and a's count waits to be told.
    EXPECT_EQ(Written("c", 5), 3);
    auto quiet = limiter.Sweep();
    ASSERT_EQ(quiet.size(), 1u);
    EXPECT_EQ(quiet[0].key, "a");
    EXPECT_EQ(quiet[0].suppressed, 1u);
}

}  // namespace
