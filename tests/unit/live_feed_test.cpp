// The follower of order_events behind the live streams, over an event table
// in memory where the test decides which ids have committed: ids that
// commit out of order are all delivered while within the grace and given
// up after it, and a stream that resumes gets exactly what it lacks.

#include "controllers/live_feed.hpp"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string_view>
#include <thread>

namespace {

using namespace std::chrono_literals;
using controllers::LiveFeed;
using platform::http::StreamBody;

// The committed rows of order_events; every order is listed by member 7.
class CommittedEvents final : public repository::EventFeed {
  public:
    void Commit(int64_t id) {
        std::lock_guard lock(mutex_);
        models::OrderEvent event;
        event.ID = id;
        event.OrderID = 100 + id;
        event.Kind = "comment";
        rows_.emplace(id, event);
    }
    platform::Result<bool> Kept() override { return true; }
    platform::Result<repository::OrderEvents> ReadAfter(int64_t afterID, size_t limit) override {
        std::lock_guard lock(mutex_);
        repository::OrderEvents out;
        for (auto it = rows_.upper_bound(afterID); it != rows_.end() && out.size() < limit; ++it)
            out.push_back(it->second);
        return out;
    }
    platform::Result<int64_t> LastID() override {
        std::lock_guard lock(mutex_);
        return rows_.empty() ? 0 : rows_.rbegin()->first;
    }
    platform::Result<std::vector<int64_t>> Listers(int64_t) override { return std::vector<int64_t>{7}; }

  private:
    std::mutex mutex_;
    std::map<int64_t, models::OrderEvent> rows_;
};

// The event ids a stream has carried so far, in order.
class Received {
  public:
    explicit Received(std::shared_ptr<StreamBody> body) : body_(std::move(body)) {}
    // Waits until `count` ids have come (or a second has passed).
    std::vector<int64_t> Wait(size_t count) {
        for (int i = 0; i < 100 && Read().size() < count; ++i) std::this_thread::sleep_for(10ms);
        return ids_;
    }
    std::vector<int64_t> Read() {
        std::string chunk;
        body_->Take(chunk);
        constexpr std::string_view kID = "id: ";
        for (size_t at = chunk.find(kID); at != std::string::npos; at = chunk.find(kID, at + 1))
            ids_.push_back(std::stoll(chunk.substr(at + kID.size())));
        return ids_;
    }

  private:
    std::shared_ptr<StreamBody> body_;
    std::vector<int64_t> ids_;
};

class LiveFeedTest : public ::testing::Test {
  protected:
    LiveFeedTest()
        : clock_(std::make_shared<platform::ManualClock>()),
          feed_(std::make_shared<LiveFeed>(
              table_, clock_,
              config::LiveEvents{
                  .pollInterval = 5ms, .heartbeat = 1h, .lateGrace = 5s, .maxStreams = 10, .maxPerMember = 10})) {}

    Received Open(std::optional<int64_t> lastEventID = std::nullopt, bool admin = true) {
        auto body = std::make_shared<StreamBody>(1 << 20);
        auto opened = feed_->Subscribe({.memberID = admin ? 1 : 7, .admin = admin}, body, lastEventID);
        EXPECT_TRUE(opened && *opened == controllers::StreamRefusal::None);
        return Received(body);
    }
    // Long enough for the follower to have read the table several times.
    static void SomePolls() { std::this_thread::sleep_for(60ms); }

    std::shared_ptr<CommittedEvents> table_ = std::make_shared<CommittedEvents>();
    std::shared_ptr<platform::ManualClock> clock_;
    std::shared_ptr<LiveFeed> feed_;
};

TEST_F(LiveFeedTest, AnIdThatCommitsLateWithinTheGraceIsDeliveredAndOnePastItIsGivenUp) {
    auto stream = Open();
    SomePolls();
    table_->Commit(1);
    table_->Commit(3);
    EXPECT_EQ(stream.Wait(2), (std::vector<int64_t>{1, 3}));
    clock_->Advance(4s);
    SomePolls();
    table_->Commit(2);
    EXPECT_EQ(stream.Wait(3), (std::vector<int64_t>{1, 3, 2})) << "2 came within the grace of 3";

    table_->Commit(5);
    EXPECT_EQ(stream.Wait(4).back(), 5);
    clock_->Advance(6s);
    SomePolls();
    table_->Commit(4);
    table_->Commit(6);
    SomePolls();
    EXPECT_EQ(stream.Wait(5), (std::vector<int64_t>{1, 3, 2, 5, 6})) << "4 came after the grace of 5 had passed";
}

TEST_F(LiveFeedTest, AResumedStreamGetsWhatItLackedOnceWhateverTheOrderOfCommits) {
    auto live = Open();
    SomePolls();
    for (int64_t id : {1, 2, 3, 5}) table_->Commit(id);
    live.Wait(4);
    table_->Commit(4);
    ASSERT_EQ(live.Wait(5), (std::vector<int64_t>{1, 2, 3, 5, 4}));

    struct Case {
        int64_t lastEventID;
        std::vector<int64_t> expected;
    };
    const Case cases[] = {
        {5, {4}},     // had 1, 2, 3 and 5; 4 came after it
        {4, {}},      // had everything
        {3, {4, 5}},  // both after it, by id
        {0, {1, 2, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        auto resumed = Open(c.lastEventID);
        SomePolls();
        EXPECT_EQ(resumed.Read(), c.expected) << "after " << c.lastEventID;
    }

    auto resumed = Open(3);
    table_->Commit(6);
    EXPECT_EQ(resumed.Wait(3), (std::vector<int64_t>{4, 5, 6})) << "then the live events, none twice";
}

TEST_F(LiveFeedTest, StreamsAreCountedPerMemberAndInAll) {
    auto options = config::LiveEvents{.pollInterval = 5ms, .maxStreams = 3, .maxPerMember = 2};
    LiveFeed feed(table_, clock_, options);
    auto open = [&](int64_t member) {
        auto body = std::make_shared<StreamBody>(1024);
        auto opened = feed.Subscribe({.memberID = member, .admin = false}, body, std::nullopt);
        EXPECT_TRUE(opened);
        return std::pair{opened ? *opened : controllers::StreamRefusal::None, body};
    };
    auto first = open(1);
    auto second = open(1);
    EXPECT_EQ(open(1).first, controllers::StreamRefusal::MemberFull);
    EXPECT_EQ(open(2).first, controllers::StreamRefusal::None);
    EXPECT_EQ(open(3).first, controllers::StreamRefusal::ServerFull);
    // A stream that ended gives its place back once the follower sees it.
    first.second->Detach();
    SomePolls();
    EXPECT_EQ(open(1).first, controllers::StreamRefusal::None);
}

}  // namespace
