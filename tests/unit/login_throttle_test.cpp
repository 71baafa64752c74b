// The login throttle's three counts and its window, on a clock the test moves.

#include "controllers/login_throttle.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "platform/clock.hpp"

namespace {

using namespace std::chrono_literals;
using controllers::LoginThrottle;

// Limits: 5 failures per address, 2 per name from one address and 3 per name overall, all within a
// 60-second window on a clock that moves only when a test advances it.
class LoginThrottleTest : public ::testing::Test {
  protected:
    std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
    LoginThrottle throttle_{{.perAddress = 5, .perNameFromAddress = 2, .perName = 3, .window = 60s}, clock_};

    void Fail(const char* address, const char* name, int times = 1) {
        for (int i = 0; i < times; ++i) throttle_.CountFailure(address, name);
    }
};

TEST_F(LoginThrottleTest, ANameIsHeldPerAddressFirstAndEverywhereAtTheOverallLimit) {
    Fail("10.0.0.1", "member 7", 2);
    EXPECT_TRUE(throttle_.NameRefusedFor("10.0.0.1", "member 7"));
    EXPECT_FALSE(throttle_.NameRefusedFor("10.0.0.2", "member 7"));
    EXPECT_FALSE(throttle_.NameRefusedFor("10.0.0.1", "member 8"));
    Fail("10.0.0.2", "member 7");
    EXPECT_TRUE(throttle_.NameRefusedFor("10.0.0.3", "member 7"));
    EXPECT_FALSE(throttle_.AddressRefusedFor("10.0.0.1"));
}

TEST_F(LoginThrottleTest, AnAddressIsHeldWhateverNamesItTried) {
    // Five distinct names with one failure each still reach the per-address limit.
    for (const char* name : {"a", "b", "c", "d", "e"}) Fail("10.0.0.1", name);
    EXPECT_TRUE(throttle_.AddressRefusedFor("10.0.0.1"));
    EXPECT_FALSE(throttle_.AddressRefusedFor("10.0.0.2"));
}

TEST_F(LoginThrottleTest, RefusalsLastUntilTheWindowEnds) {
    // Failures at 20 s leave 40 s, so refusal ends at the 60-second mark, not 60 s after the
    // failures. With 0.5 s left the wait reads 1 s, so it is rounded up to whole seconds.
    clock_->Advance(20s);
    Fail("10.0.0.1", "n", 2);
    EXPECT_EQ(throttle_.NameRefusedFor("10.0.0.1", "n"), std::optional(40s));
    clock_->Advance(39s + 500ms);
    EXPECT_EQ(throttle_.NameRefusedFor("10.0.0.1", "n"), std::optional(1s));
    clock_->Advance(500ms);
    EXPECT_EQ(throttle_.NameRefusedFor("10.0.0.1", "n"), std::nullopt);
}

}  // namespace
