// The follower reads order_events by id, but ids may commit out of order:
// two transactions take ids 7 and 8, and 8 commits first; in a cluster each
// node hands out ids of its own series, so some ids never appear at all.
// Reading "id > last id delivered" would skip 7 for good. Instead the
// follower keeps a low watermark below which everything is settled, and
// re-reads everything above it each time, delivering only the ids it has
// not seen yet. An id missing below ids already seen is waited for for a
// grace period from when the id above it appeared; after that it counts as
// never coming (a rolled-back transaction, another node's series) and the
// watermark moves past it. A late commit is therefore delivered whenever it
// commits within the grace of the ids above it, at the cost of re-reading
// the events of the last few seconds on each poll.

#include "controllers/live_feed.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "platform/json/json.hpp"
#include "platform/log/log.hpp"

namespace controllers {
namespace {

// Events read per statement.
constexpr size_t kPage = 500;
// At start the follower also looks this many ids below the newest, so an
// event that commits late just then is not missed.
constexpr int64_t kStartBackfill = 1000;
// Events a resuming stream is sent at most from the table; a board away
// for longer than that reloads its lists anyway.
constexpr size_t kMaxCatchUp = 2000;
constexpr std::string_view kHeartbeat = ": keep-alive\n\n";

}  // namespace

struct LiveFeed::Subscriber {
    repository::Viewer viewer;
    std::shared_ptr<platform::http::StreamBody> body;
    // Still being sent what it missed: live events wait in held.
    bool catchingUp = false;
    std::vector<DeliveredPtr> held;
    // Ids above the follower's watermark already sent, so an event read
    // both for the catch-up and by the follower goes out once.
    std::set<int64_t> sent;
    // The resume id while this instance's follower has not read it yet:
    // until it does, what the follower reads up to that id is what the
    // client had before it resumed.
    std::optional<int64_t> skipThrough;
    platform::Clock::TimePoint lastWrite;
};

LiveFeed::LiveFeed(std::shared_ptr<repository::EventFeed> feed, std::shared_ptr<const platform::Clock> clock,
                   config::LiveEvents options)
    : feed_(std::move(feed)), clock_(std::move(clock)), options_(options) {}

LiveFeed::~LiveFeed() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (auto& sub : subscribers_) sub->body->End();
    }
    wake_.notify_all();
    if (follower_.joinable()) follower_.join();
}

platform::Result<StreamRefusal> LiveFeed::Subscribe(const repository::Viewer& viewer,
                                                    std::shared_ptr<platform::http::StreamBody> body,
                                                    std::optional<int64_t> lastEventID) {
    auto sub = std::make_shared<Subscriber>();
    sub->viewer = viewer;
    sub->body = std::move(body);
    sub->catchingUp = lastEventID.has_value();
    std::vector<DeliveredPtr> candidates;
    // Ids above the resume id that this instance delivered before it: the
    // client had them already.
    std::set<int64_t> had;
    {
        std::lock_guard lock(mutex_);
        if (subscribers_.size() >= options_.maxStreams) return StreamRefusal::ServerFull;
        size_t& mine = perMember_[viewer.memberID];
        if (mine >= options_.maxPerMember) return StreamRefusal::MemberFull;
        ++mine;
        sub->lastWrite = clock_->Now();
        subscribers_.push_back(sub);
        if (!follower_.joinable()) follower_ = std::thread([this] { Follow(); });
        if (!lastEventID) return StreamRefusal::None;
        const bool resumeRead = FollowerReadLocked(*lastEventID);
        if (!resumeRead) sub->skipThrough = *lastEventID;
        // Events below the resume id that this instance delivered after it
        // committed late: the client cannot have had them. When the resume
        // id is no longer among the recent ones, all of them came after it;
        // when the follower has not read it yet, none did.
        auto resumedAt =
            std::find_if(recent_.begin(), recent_.end(), [&](const DeliveredPtr& d) { return d->id == *lastEventID; });
        auto after = resumedAt != recent_.end() ? std::next(resumedAt) : resumeRead ? recent_.begin() : recent_.end();
        for (auto it = recent_.begin(); it != after; ++it)
            if ((*it)->id > *lastEventID) had.insert((*it)->id);
        for (auto it = after; it != recent_.end(); ++it)
            if ((*it)->id < *lastEventID) candidates.push_back(*it);
    }

    const auto now = clock_->Now();
    for (int64_t cursor = *lastEventID; candidates.size() < kMaxCatchUp;) {
        auto page = feed_->ReadAfter(cursor, kPage);
        if (!page) {
            Remove(sub);
            return platform::Fail(std::move(page.error()));
        }
        for (const auto& event : *page)
            if (!had.contains(event.ID)) candidates.push_back(Make(event, now));
        if (page->size() < kPage) break;
        cursor = page->back().ID;
    }
    auto listers = ListersOf(candidates, !viewer.admin);
    if (!listers) {
        Remove(sub);
        return platform::Fail(std::move(listers.error()));
    }

    std::lock_guard lock(mutex_);
    sub->catchingUp = false;
    for (const auto& event : candidates)
        if (Visible(*sub, *event, *listers)) SendLocked(*sub, event);
    for (const auto& event : sub->held) SendLocked(*sub, event);
    sub->held.clear();
    return StreamRefusal::None;
}

void LiveFeed::Remove(const std::shared_ptr<Subscriber>& sub) {
    std::lock_guard lock(mutex_);
    auto it = std::find(subscribers_.begin(), subscribers_.end(), sub);
    if (it == subscribers_.end()) return;
    subscribers_.erase(it);
    if (--perMember_[sub->viewer.memberID] == 0) perMember_.erase(sub->viewer.memberID);
}

void LiveFeed::Follow() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        lock.unlock();
        Tick();
        lock.lock();
        wake_.wait_for(lock, options_.pollInterval, [this] { return stopping_; });
    }
}

platform::Status LiveFeed::StartWindow() {
    auto last = feed_->LastID();
    if (!last) return platform::Fail(std::move(last.error()));
    low_ = std::max<int64_t>(0, *last - kStartBackfill);
    // What is already there counts as delivered: only its gaps are awaited.
    auto present = ReadFresh();
    if (!present) return platform::Fail(std::move(present.error()));
    for (const auto& event : *present)
        if (event->id <= *last) seen_.emplace(event->id, event->seenAt);
    windowStarted_ = true;
    return {};
}

platform::Result<std::vector<LiveFeed::DeliveredPtr>> LiveFeed::ReadFresh() {
    std::vector<DeliveredPtr> fresh;
    const auto now = clock_->Now();
    for (int64_t cursor = low_;;) {
        auto page = feed_->ReadAfter(cursor, kPage);
        if (!page) return platform::Fail(std::move(page.error()));
        if (page->empty() && cursor == low_ && low_ > 0) {
            // Ids never go back unless the table was emptied or restored
            // from an older copy: then the window starts again.
            auto last = feed_->LastID();
            if (!last) return platform::Fail(std::move(last.error()));
            if (*last < low_) {
                seen_.clear();
                low_ = *last;
                std::lock_guard lock(mutex_);
                recent_.clear();
                for (auto& sub : subscribers_) sub->sent.clear();
                continue;
            }
        }
        for (const auto& event : *page)
            if (!seen_.contains(event.ID)) fresh.push_back(Make(event, now));
        if (page->size() < kPage) return fresh;
        cursor = page->back().ID;
    }
}

platform::Result<LiveFeed::Listers> LiveFeed::ListersOf(const std::vector<DeliveredPtr>& events, bool needed) {
    Listers listers;
    if (!needed) return listers;
    for (const auto& event : events) {
        if (listers.contains(event->orderID)) continue;
        auto members = feed_->Listers(event->orderID);
        if (!members) return platform::Fail(std::move(members.error()));
        listers.emplace(event->orderID, std::move(*members));
    }
    return listers;
}

void LiveFeed::Tick() {
    if (!windowStarted_) {
        if (auto started = StartWindow(); !started) {
            platform::log::Printf("live events: {}", started.error().Text());
            return;
        }
    }
    auto fresh = ReadFresh();
    if (!fresh) {
        platform::log::Printf("live events: {}", fresh.error().Text());
        return;
    }
    bool anyMember = false;
    {
        std::lock_guard lock(mutex_);
        for (const auto& sub : subscribers_) anyMember = anyMember || !sub->viewer.admin;
    }
    auto listers = ListersOf(*fresh, anyMember);
    if (!listers) {
        // Nothing was delivered: the same events are read again next time.
        platform::log::Printf("live events: {}", listers.error().Text());
        return;
    }

    std::lock_guard lock(mutex_);
    const auto now = clock_->Now();
    for (auto& event : *fresh) {
        auto stamped = std::make_shared<Delivered>(*event);
        stamped->sequence = nextSequence_++;
        event = std::move(stamped);
        seen_.emplace(event->id, event->seenAt);
        recent_.push_back(event);
    }
    for (auto it = subscribers_.begin(); it != subscribers_.end();) {
        Subscriber& sub = **it;
        for (const auto& event : *fresh) {
            if (sub.skipThrough && event->id <= *sub.skipThrough) continue;
            if (Visible(sub, *event, *listers)) SendLocked(sub, event);
        }
        if (sub.skipThrough && FollowerReadLocked(*sub.skipThrough)) sub.skipThrough.reset();
        if (!sub.catchingUp && now - sub.lastWrite >= options_.heartbeat && sub.body->Write(kHeartbeat))
            sub.lastWrite = now;
        if (sub.body->Ended()) {
            if (--perMember_[sub.viewer.memberID] == 0) perMember_.erase(sub.viewer.memberID);
            it = subscribers_.erase(it);
            continue;
        }
        ++it;
    }
    AdvanceWindowLocked(now);
    for (auto& sub : subscribers_) sub->sent.erase(sub->sent.begin(), sub->sent.upper_bound(low_));
    while (!recent_.empty() && recent_.front()->seenAt + 2 * options_.lateGrace < now) recent_.pop_front();
}

void LiveFeed::AdvanceWindowLocked(platform::Clock::TimePoint now) {
    while (!seen_.empty()) {
        auto first = seen_.begin();
        // The next id has come, or the ids missing below this one have been
        // waited for long enough.
        if (first->first != low_ + 1 && first->second + options_.lateGrace > now) return;
        low_ = first->first;
        seen_.erase(first);
    }
}

bool LiveFeed::FollowerReadLocked(int64_t id) const { return windowStarted_ && (id <= low_ || seen_.contains(id)); }

void LiveFeed::SendLocked(Subscriber& sub, const DeliveredPtr& event) {
    if (sub.catchingUp) {
        sub.held.push_back(event);
        return;
    }
    if (!sub.sent.insert(event->id).second) return;
    if (sub.body->Write(event->message)) sub.lastWrite = clock_->Now();
}

bool LiveFeed::Visible(const Subscriber& sub, const Delivered& event, const Listers& listers) {
    if (sub.viewer.admin) return true;
    auto found = listers.find(event.orderID);
    if (found == listers.end()) return false;
    return std::find(found->second.begin(), found->second.end(), sub.viewer.memberID) != found->second.end();
}

LiveFeed::DeliveredPtr LiveFeed::Make(const models::OrderEvent& event, platform::Clock::TimePoint seenAt) {
    auto delivered = std::make_shared<Delivered>();
    delivered->id = event.ID;
    delivered->orderID = event.OrderID;
    delivered->message = fmt::format("id: {}\ndata: {}\n\n", event.ID, platform::json::Encode(event));
    delivered->seenAt = seenAt;
    return delivered;
}

}  // namespace controllers
