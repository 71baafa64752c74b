// The readiness probe's deadline and its one-check-at-a-time rule.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "controllers/health_controller.hpp"

namespace {

using namespace std::chrono_literals;
using controllers::Readiness;
using controllers::ReadinessProbe;

// Check passes both outcomes of the callable through: a Readiness with its warnings, or the
// failure with its text unchanged.
TEST(ReadinessProbe, ReportsTheCheckOutcome) {
    ReadinessProbe ok([] { return platform::Result<Readiness>(Readiness{{"a warning"}}); }, 1000ms);
    auto ready = ok.Check();
    ASSERT_TRUE(ready.has_value());
    EXPECT_EQ(ready->warnings, std::vector<std::string>{"a warning"});
    ReadinessProbe failing([] { return platform::Result<Readiness>(platform::Fail("refused")); }, 1000ms);
    auto st = failing.Check();
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().Text(), "refused");
}

// The check spins until release is set. Capturing shared_ptrs keeps both counters valid for as
// long as the probe holds the callable. Four concurrent callers must each fail with the deadline
// text after 50 ms, while the check itself starts only once. After release, calls are retried
// until one succeeds, because the finished check is expected to be replaced by a new one.
TEST(ReadinessProbe, AHangingCheckFailsAtTheDeadlineAndIsNotStartedTwice) {
    auto started = std::make_shared<std::atomic<int>>(0);
    auto release = std::make_shared<std::atomic<bool>>(false);
    ReadinessProbe probe(
        [started, release] {
            ++*started;
            while (!*release) std::this_thread::sleep_for(5ms);
            return platform::Result<Readiness>(Readiness{});
        },
        50ms);
    std::vector<std::thread> callers;
    std::atomic<int> timedOut{0};
    for (int i = 0; i < 4; ++i)
        callers.emplace_back([&] {
            auto st = probe.Check();
            if (!st && st.error().Text() == "the database did not answer within 50 ms") ++timedOut;
        });
    for (auto& t : callers) t.join();
    EXPECT_EQ(timedOut, 4);
    EXPECT_EQ(*started, 1) << "callers share the running check";
    *release = true;
    // Once the hung check ends, the next call starts a fresh one.
    for (int i = 0; i < 100 && probe.Check().has_value() == false; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(probe.Check().has_value());
    // GE rather than EQ, because the retry loop may itself have started several checks.
    EXPECT_GE(*started, 2);
}

}  // namespace
