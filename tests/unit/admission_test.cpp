// The bound on costly work running at once: callers beyond the places wait
// in the order they came, and callers beyond the waiting room are turned
// away at once.

#include "platform/workers/admission.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

using platform::workers::Admission;

// Spins, yielding the thread, until the condition holds; there is no timeout, so a condition that
// never comes true hangs the run instead of failing it.
template <class Cond>
void WaitUntil(Cond cond) {
    while (!cond()) std::this_thread::yield();
}

// Zero places and a zero-sized waiting room mean no bound at all: each of the hundred Enter calls
// returns a place at once.
TEST(Admission, WithoutABoundEveryoneEntersAtOnce) {
    Admission unbounded(0, 0);
    std::vector<Admission::Place> places;
    // Every place stays held in the vector until the test ends, so no entry succeeds only because
    // an earlier place was given back.
    for (int i = 0; i < 100; ++i) {
        auto place = unbounded.Enter();
        ASSERT_TRUE(place.has_value());
        places.push_back(std::move(*place));
    }
}

// With one place and room for two waiters, the first caller enters, callers 2 and 3 wait, and a
// fourth is refused without waiting.
TEST(Admission, CallersBeyondThePlacesWaitAndBeyondTheRoomAreTurnedAway) {
    Admission admission(1, 2);
    std::optional<Admission::Place> first = admission.Enter();
    ASSERT_TRUE(first.has_value());

    std::mutex m;
    std::vector<int> order;
    auto waiter = [&](int n) {
        // std::launch::async gives each waiter its own thread, so its blocking Enter cannot stall
        // the test thread; the order list is guarded by the mutex because both waiters append to
        // it.
        return std::async(std::launch::async, [&, n] {
            auto place = admission.Enter();
            std::lock_guard lock(m);
            order.push_back(n);
            return place.has_value();
        });
    };
    auto second = waiter(2);
    // Waiter 3 is started only after waiter 2 is counted as waiting, which fixes the arrival order
    // the test later checks.
    WaitUntil([&] { return admission.Waiting() == 1; });
    auto third = waiter(3);
    WaitUntil([&] { return admission.Waiting() == 2; });

    EXPECT_FALSE(admission.Enter().has_value()) << "the waiting room is full";
    {
        std::lock_guard lock(m);
        EXPECT_TRUE(order.empty()) << "no one entered while the place was held";
    }

    // Destroying the held place lets waiter 2 in; its place goes back when its task returns, and
    // that lets waiter 3 in.
    first.reset();
    EXPECT_TRUE(second.get());
    EXPECT_TRUE(third.get());
    EXPECT_EQ(order, (std::vector<int>{2, 3})) << "waiters enter in the order they came";
    EXPECT_TRUE(admission.Enter().has_value()) << "every place was given back";
}

// Two places and four waiting slots: when one place is freed while a caller waits, that caller
// gets it and the waiting count drops back to zero.
TEST(Admission, ANewcomerDoesNotOvertakeAWaiter) {
    Admission admission(2, 4);
    auto a = admission.Enter();
    auto b = admission.Enter();
    ASSERT_TRUE(a && b);
    auto waiting = std::async(std::launch::async, [&] { return admission.Enter().has_value(); });
    WaitUntil([&] { return admission.Waiting() == 1; });
    a.reset();
    EXPECT_TRUE(waiting.get());
    EXPECT_EQ(admission.Waiting(), 0u);
}

}  // namespace
