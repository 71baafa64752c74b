#pragma once
// A value made at most once per period: callers within the period get the
// last one made; a caller after it makes a new one while those arriving
// meanwhile wait for it. For work that many callers want and that need not
// be fresher than the period (a metrics page under a flood of scrapes).

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace platform::workers {

template <class T>
class PeriodicValue {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    PeriodicValue(
        std::function<T()> make, std::chrono::milliseconds period,
        Clock now = [] { return std::chrono::steady_clock::now(); })
        : make_(std::move(make)), period_(period), now_(std::move(now)) {}

    T Get() {
        std::lock_guard lock(mu_);
        const auto now = now_();
        if (!value_ || now - madeAt_ >= period_) {
            value_ = make_();
            madeAt_ = now;
        }
        return *value_;
    }

  private:
    std::function<T()> make_;
    const std::chrono::milliseconds period_;
    Clock now_;
    std::mutex mu_;
    std::optional<T> value_;
    std::chrono::steady_clock::time_point madeAt_;
};

}  // namespace platform::workers
