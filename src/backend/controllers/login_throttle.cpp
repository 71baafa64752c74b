#include "controllers/login_throttle.hpp"

#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_map>

#include "config/settings.hpp"

namespace controllers {
namespace {

using Clock = std::chrono::steady_clock;

// Past this many keys in one window new keys go uncounted (existing ones
// keep counting), so a flood of invented names cannot grow memory or wipe
// the counts it is held to.
constexpr size_t kMaxKeys = 100'000;
// Names longer than this cannot exist; they count under one shared key.
constexpr size_t kMaxNameBytes = 64;

class Throttle {
  public:
    std::optional<std::chrono::seconds> RefusedFor(std::string_view address, std::string_view name) {
        const auto& limits = config::Limits();
        std::lock_guard lock(mutex_);
        Roll(limits.loginWindow);
        bool refused = Reached(addresses_, address, limits.loginPerAddress) ||
                       Reached(names_, NameKey(name), limits.loginFailuresPerName);
        if (!refused) return std::nullopt;
        auto left = std::chrono::ceil<std::chrono::seconds>(windowStart_ + limits.loginWindow - Clock::now());
        return std::max(left, std::chrono::seconds(1));
    }

    void CountFailure(std::string_view address, std::string_view name) {
        std::lock_guard lock(mutex_);
        Roll(config::Limits().loginWindow);
        Count(addresses_, address);
        Count(names_, NameKey(name));
    }

  private:
    using Counts = std::unordered_map<std::string, size_t>;

    static std::string_view NameKey(std::string_view name) {
        return name.size() > kMaxNameBytes ? std::string_view() : name;
    }

    static bool Reached(const Counts& counts, std::string_view key, size_t limit) {
        if (limit == 0) return false;
        auto found = counts.find(std::string(key));
        return found != counts.end() && found->second >= limit;
    }

    static void Count(Counts& counts, std::string_view key) {
        auto found = counts.find(std::string(key));
        if (found != counts.end())
            ++found->second;
        else if (counts.size() < kMaxKeys)
            counts.emplace(std::string(key), 1);
    }

    void Roll(std::chrono::seconds window) {
        auto now = Clock::now();
        if (now - windowStart_ < window) return;
        windowStart_ = now;
        addresses_.clear();
        names_.clear();
    }

    std::mutex mutex_;
    Clock::time_point windowStart_ = Clock::now();
    Counts addresses_;
    Counts names_;
};

Throttle& Instance() {
    static Throttle throttle;
    return throttle;
}

}  // namespace

std::optional<std::chrono::seconds> LoginRefusedFor(std::string_view address, std::string_view name) {
    return Instance().RefusedFor(address, name);
}

void CountFailedLogin(std::string_view address, std::string_view name) { Instance().CountFailure(address, name); }

}  // namespace controllers
