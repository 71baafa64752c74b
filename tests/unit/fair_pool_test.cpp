// The fair pool: keys take turns, a full pool gives a place of the key that
// holds the most to a key that holds fewer, and the waiting tasks are refused
// when the pool ends.

#include "platform/workers/fair_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using platform::workers::FairPool;

// Holds the pool's one thread until released, so tasks queue behind it.
class Gate {
  public:
    void Wait() {
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    void AwaitEntered() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return entered_; });
    }
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool open_ = false;
};

// What became of each posted task, in the order it happened.
struct Journal {
    std::mutex mutex;
    std::condition_variable added;
    std::vector<std::string> events;
    void Add(std::string e) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(e));
        added.notify_all();
    }
    void AwaitEvents(size_t n) {
        std::unique_lock lock(mutex);
        added.wait(lock, [&] { return events.size() >= n; });
    }
};

bool Post(FairPool& pool, Journal& journal, const std::string& key, const std::string& name) {
    return pool.Post(
        key, [&journal, name] { journal.Add("ran " + name); }, [&journal, name] { journal.Add("refused " + name); });
}

TEST(FairPool, KeysTakeTurnsWhateverTheOrderTheyCameIn) {
    Journal journal;
    Gate gate;
    {
        FairPool pool(1, 10);
        ASSERT_TRUE(pool.Post(
            "busy", [&] { gate.Wait(); }, [] {}));
        gate.AwaitEntered();
        for (const char* name : {"a1", "a2", "a3"}) ASSERT_TRUE(Post(pool, journal, "a", name));
        for (const char* name : {"b1", "b2"}) ASSERT_TRUE(Post(pool, journal, "b", name));
        ASSERT_TRUE(Post(pool, journal, "c", "c1"));
        EXPECT_EQ(pool.Waiting(), 6u);
        gate.Open();
        journal.AwaitEvents(6);
    }
    EXPECT_EQ(journal.events, (std::vector<std::string>{"ran a1", "ran b1", "ran c1", "ran a2", "ran b2", "ran a3"}));
}

TEST(FairPool, AFullPoolGivesTheLargestKeysNewestPlaceToAKeyHoldingFewer) {
    Journal journal;
    Gate gate;
    {
        FairPool pool(1, 3);
        ASSERT_TRUE(pool.Post(
            "busy", [&] { gate.Wait(); }, [] {}));
        gate.AwaitEntered();
        for (const char* name : {"a1", "a2", "a3"}) ASSERT_TRUE(Post(pool, journal, "a", name));
        // The flooding key itself is refused at once.
        EXPECT_FALSE(Post(pool, journal, "a", "a4"));
        // Another key takes a3's place, then a2's.
        EXPECT_TRUE(Post(pool, journal, "b", "b1"));
        EXPECT_EQ(journal.events, std::vector<std::string>{"refused a3"});
        EXPECT_TRUE(Post(pool, journal, "c", "c1"));
        // Now every key holds one place: nobody gives way.
        EXPECT_FALSE(Post(pool, journal, "d", "d1"));
        EXPECT_EQ(pool.Waiting(), 3u);
        gate.Open();
        journal.AwaitEvents(5);
    }
    EXPECT_EQ(journal.events, (std::vector<std::string>{"refused a3", "refused a2", "ran a1", "ran b1", "ran c1"}));
}

TEST(FairPool, WaitingTasksAreRefusedAtOnceWhenThePoolEnds) {
    Journal journal;
    Gate gate;
    auto pool = std::make_unique<FairPool>(1, 4);
    ASSERT_TRUE(pool->Post(
        "busy", [&] { gate.Wait(); }, [] {}));
    gate.AwaitEntered();
    for (const char* key : {"a", "b"})
        ASSERT_TRUE(pool->Post(
            key, [&journal, key] { journal.Add(std::string("ran ") + key); },
            [&journal, &gate, key] {
                journal.Add(std::string("refused ") + key);
                // The running task ends only after the waiting ones were told.
                gate.Open();
            }));
    pool.reset();
    std::sort(journal.events.begin(), journal.events.end());
    EXPECT_EQ(journal.events, (std::vector<std::string>{"refused a", "refused b"}));
}

}  // namespace
