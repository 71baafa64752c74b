#pragma once
// The live streams of one instance: one follower thread reads order_events
// for all of them, whatever their number, and hands each new event to every
// stream whose member may see its order. A stream that resumes after an id
// first gets what it missed, read from the table, then joins the live feed
// with nothing lost or sent twice.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/settings.hpp"
#include "platform/clock.hpp"
#include "platform/http/stream_body.hpp"
#include "platform/result.hpp"
#include "repository/event_feed.hpp"
#include "repository/order_history.hpp"

namespace controllers {

// Why a stream could not be opened.
enum class StreamRefusal { None, MemberFull, ServerFull };

class LiveFeed {
  public:
    LiveFeed(std::shared_ptr<repository::EventFeed> feed, std::shared_ptr<const platform::Clock> clock,
             config::LiveEvents options);
    ~LiveFeed();
    LiveFeed(const LiveFeed&) = delete;
    LiveFeed& operator=(const LiveFeed&) = delete;

    // Adds a stream for viewer, writing into body: every event after
    // lastEventID the viewer may see first (when given), then the live
    // ones. Refused when the limits are reached; fails when the table
    // cannot be read (the stream is then not added).
    platform::Result<StreamRefusal> Subscribe(const repository::Viewer& viewer,
                                              std::shared_ptr<platform::http::StreamBody> body,
                                              std::optional<int64_t> lastEventID);

  private:
    // One event as a stream sends it, with when this instance first saw it
    // and in which order.
    struct Delivered {
        int64_t id = 0;
        int64_t orderID = 0;
        std::string message;
        uint64_t sequence = 0;
        platform::Clock::TimePoint seenAt;
    };
    using DeliveredPtr = std::shared_ptr<const Delivered>;
    struct Subscriber;
    // Members other than Admins who may see each order.
    using Listers = std::map<int64_t, std::vector<int64_t>>;

    void Follow();
    void Tick();
    platform::Status StartWindow();
    platform::Result<std::vector<DeliveredPtr>> ReadFresh();
    platform::Result<Listers> ListersOf(const std::vector<DeliveredPtr>& events, bool needed);
    void AdvanceWindowLocked(platform::Clock::TimePoint now);
    // Whether the follower has read this id or moved its window past it.
    bool FollowerReadLocked(int64_t id) const;
    void SendLocked(Subscriber& sub, const DeliveredPtr& event);
    void Remove(const std::shared_ptr<Subscriber>& sub);
    static bool Visible(const Subscriber& sub, const Delivered& event, const Listers& listers);
    DeliveredPtr Make(const models::OrderEvent& event, platform::Clock::TimePoint seenAt);

    const std::shared_ptr<repository::EventFeed> feed_;
    const std::shared_ptr<const platform::Clock> clock_;
    const config::LiveEvents options_;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread follower_;
    std::list<std::shared_ptr<Subscriber>> subscribers_;
    std::map<int64_t, size_t> perMember_;

    // The follower's window, which only its thread changes (under mutex_,
    // as resuming streams read it). Every id at or below low_ has been
    // delivered or given up; seen_ holds the ids above it already
    // delivered, with when they were first read.
    bool windowStarted_ = false;
    int64_t low_ = 0;
    std::map<int64_t, platform::Clock::TimePoint> seen_;
    // What was delivered lately, in delivery order, so a stream that
    // resumes after an id also gets the late ones delivered after it.
    std::deque<DeliveredPtr> recent_;
    uint64_t nextSequence_ = 0;
};

}  // namespace controllers
