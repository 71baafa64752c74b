// A value made at most once per period, with a clock the test sets.

#include "platform/workers/periodic_value.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::workers::PeriodicValue;
using TimePoint = std::chrono::steady_clock::time_point;

// The clock lambda returns the test's own now, so time moves only when the test advances it. At
// 999 ms the cached value is served; at exactly 1000 ms it is made again. A 10 s jump makes it
// only once more, not once per elapsed period.
TEST(PeriodicValue, MakesAgainOnlyOnceThePeriodHasPassed) {
    TimePoint now{};
    int made = 0;
    PeriodicValue<int> value([&] { return ++made; }, 1000ms, [&] { return now; });
    EXPECT_EQ(value.Get(), 1);
    now += 999ms;
    EXPECT_EQ(value.Get(), 1);
    now += 1ms;
    EXPECT_EQ(value.Get(), 2);
    now += 10s;
    EXPECT_EQ(value.Get(), 3);
    EXPECT_EQ(made, 3);
}

// The one-hour period keeps every call in the first period. The 20 ms sleep holds the making open
// so that the eight threads overlap, yet the maker must run once and every thread must see 1.
TEST(PeriodicValue, CallersOfOnePeriodShareOneMaking) {
    std::atomic<int> made{0};
    PeriodicValue<int> value(
        [&] {
            std::this_thread::sleep_for(20ms);
            return ++made;
        },
        1h);
    std::vector<std::thread> callers;
    std::atomic<int> sawOne{0};
    for (int i = 0; i < 8; ++i)
        callers.emplace_back([&] {
            if (value.Get() == 1) ++sawOne;
        });
    for (auto& t : callers) t.join();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(sawOne, 8);
}

}  // namespace
