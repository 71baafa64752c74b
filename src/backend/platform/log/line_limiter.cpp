#include "platform/log/line_limiter.hpp"

#include <utility>

namespace platform::log {

LineLimiter::LineLimiter(Limits limits, Now now) : limits_(limits), now_(std::move(now)) {}

LineLimiter::Verdict LineLimiter::Admit(std::string_view key) {
    const TimePoint now = now_();
    std::lock_guard lock(mu_);
    auto found = entries_.find(std::string(key));
    if (found == entries_.end()) {
        // A full table is emptied of its quiet keys first; when every key is
        // busy, the line is written untold rather than a key forgotten.
        if (entries_.size() >= limits_.maxKeys) ForgetQuietLocked(now);
        if (entries_.size() >= limits_.maxKeys) return {.write = true};
        entries_.emplace(std::string(key), Entry{.windowStart = now, .written = 1, .lastSeen = now});
        return {.write = true};
    }
    Entry& entry = found->second;
    entry.lastSeen = now;
    if (now - entry.windowStart >= limits_.window) {
        entry.windowStart = now;
        entry.written = 0;
    }
    if (entry.written >= limits_.burst) {
        ++entry.suppressed;
        return {};
    }
    ++entry.written;
    return {.write = true, .suppressed = std::exchange(entry.suppressed, 0)};
}

std::vector<LineLimiter::Quiet> LineLimiter::Sweep() {
    const TimePoint now = now_();
    std::lock_guard lock(mu_);
    // A key goes quiet only after a whole window, so walking the table more
    // often finds nothing new; a flood of errors then costs no walk per line.
    if (sweptOnce_ && now - lastSweep_ < limits_.window) return std::exchange(untold_, {});
    sweptOnce_ = true;
    lastSweep_ = now;
    ForgetQuietLocked(now);
    return std::exchange(untold_, {});
}

void LineLimiter::ForgetQuietLocked(TimePoint now) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (now - it->second.lastSeen < limits_.window) {
            ++it;
            continue;
        }
        if (it->second.suppressed > 0) untold_.push_back({it->first, it->second.suppressed});
        it = entries_.erase(it);
    }
}

}  // namespace platform::log
