// A read shared by the callers of the same moment: none gets a result older
// than its call, and callers that arrive during a read share the next one.

#include "platform/workers/shared_read.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace {

using platform::workers::SharedRead;

// Waits (without a deadline: ctest's time-out ends a hung test) until cond holds.
template <class Cond>
void WaitUntil(Cond cond) {
    while (!cond()) std::this_thread::yield();
}

TEST(SharedRead, CallersArrivingDuringAReadShareTheNextOne) {
    SharedRead<int> shared;
    std::atomic<int> reads{0};
    std::promise<void> releaseFirst;
    std::shared_future<void> first = releaseFirst.get_future().share();

    // The first read blocks until released, so the others arrive while it runs.
    auto leader = std::async(std::launch::async, [&] {
        return shared.Get([&] {
            int n = ++reads;
            first.wait();
            return n;
        });
    });
    WaitUntil([&] { return reads.load() == 1; });

    constexpr int kLate = 6;
    std::vector<std::future<int>> late;
    for (int i = 0; i < kLate; ++i)
        late.push_back(std::async(std::launch::async, [&] { return shared.Get([&] { return ++reads; }); }));
    WaitUntil([&] { return shared.Callers() == kLate + 1; });
    releaseFirst.set_value();

    EXPECT_EQ(leader.get(), 1);
    // Each late caller needs a read that started after its call, so the first
    // read's result is no answer for them; the second read answers them all.
    for (auto& answer : late) EXPECT_EQ(answer.get(), 2);
    EXPECT_EQ(reads.load(), 2);
    EXPECT_EQ(shared.Callers(), 0u);
}

TEST(SharedRead, NoCallerSeesAValueOlderThanItsOwnWrite) {
    SharedRead<long> shared;
    std::atomic<long> stored{0};
    std::atomic<bool> stale{false};
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int r = 0; r < kRounds; ++r) {
                const long written = ++stored;  // a change made before the call
                const long seen = shared.Get([&] { return stored.load(); });
                if (seen < written) stale = true;
            }
        });
    for (auto& thread : threads) thread.join();

    EXPECT_FALSE(stale.load());
}

TEST(SharedRead, ACallAfterAReadHasEndedRunsANewOne) {
    SharedRead<int> shared;
    EXPECT_EQ(shared.Get([] { return -1; }), -1);
    EXPECT_EQ(shared.Get([] { return 7; }), 7);
}

}  // namespace
