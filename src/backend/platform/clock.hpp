#pragma once
// The one clock that the server's timed rules read (login windows, the
// re-checks of the database's tables, the pauses between runs of a
// transaction, the calendar time), built once at start and handed to
// whatever needs the time, so that a test can set the time instead of
// waiting for it.

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace platform {

class Clock {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~Clock() = default;
    // For intervals: never jumps.
    virtual TimePoint Now() const = 0;
    // The calendar time.
    virtual std::chrono::system_clock::time_point WallNow() const = 0;
    // Waits for d to pass on this clock.
    virtual void Sleep(std::chrono::microseconds d) const = 0;
};

// The system's clocks.
class SteadyClock final : public Clock {
  public:
    TimePoint Now() const override { return std::chrono::steady_clock::now(); }
    std::chrono::system_clock::time_point WallNow() const override { return std::chrono::system_clock::now(); }
    void Sleep(std::chrono::microseconds d) const override { std::this_thread::sleep_for(d); }
};

// Stands still until moved; a Sleep moves it at once. Safe to read and move
// from several threads.
class ManualClock final : public Clock {
  public:
    explicit ManualClock(TimePoint start = std::chrono::steady_clock::now(),
                         std::chrono::system_clock::time_point wallStart = std::chrono::system_clock::now())
        : start_(start), wallStart_(wallStart) {}
    TimePoint Now() const override { return start_ + Elapsed(); }
    std::chrono::system_clock::time_point WallNow() const override {
        return wallStart_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(Elapsed());
    }
    void Sleep(std::chrono::microseconds d) const override { elapsed_ += Ticks(d); }
    void Advance(std::chrono::steady_clock::duration by) { elapsed_ += by.count(); }

  private:
    using Duration = std::chrono::steady_clock::duration;
    static Duration::rep Ticks(std::chrono::microseconds d) { return std::chrono::duration_cast<Duration>(d).count(); }
    Duration Elapsed() const { return Duration(elapsed_.load()); }

    const TimePoint start_;
    const std::chrono::system_clock::time_point wallStart_;
    mutable std::atomic<Duration::rep> elapsed_{0};
};

inline std::shared_ptr<const Clock> NewSteadyClock() { return std::make_shared<SteadyClock>(); }

}  // namespace platform
