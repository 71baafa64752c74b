#pragma once
// The one clock that the server's timed rules read (login windows, the
// re-checks of the database's tables), built once at start and handed to
// whatever needs the time, so that a test can set the time instead of
// waiting for it.

#include <atomic>
#include <chrono>
#include <memory>

namespace platform {

class Clock {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~Clock() = default;
    virtual TimePoint Now() const = 0;
};

// The system's monotonic clock.
class SteadyClock final : public Clock {
  public:
    TimePoint Now() const override { return std::chrono::steady_clock::now(); }
};

// Stands still until moved; safe to read and move from several threads.
class ManualClock final : public Clock {
  public:
    explicit ManualClock(TimePoint start = std::chrono::steady_clock::now()) : now_(start.time_since_epoch().count()) {}
    TimePoint Now() const override { return TimePoint(std::chrono::steady_clock::duration(now_.load())); }
    void Advance(std::chrono::steady_clock::duration by) { now_ += by.count(); }

  private:
    std::atomic<std::chrono::steady_clock::duration::rep> now_;
};

inline std::shared_ptr<const Clock> NewSteadyClock() { return std::make_shared<SteadyClock>(); }

}  // namespace platform
