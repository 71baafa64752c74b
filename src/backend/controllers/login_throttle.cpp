#include "controllers/login_throttle.hpp"

#include <algorithm>

namespace controllers {
namespace {

// Past this many keys in one window new keys go uncounted (existing ones
// keep counting), so a flood of invented names cannot grow memory or wipe
// the counts it is held to.
constexpr size_t kMaxKeys = 100'000;

}  // namespace

LoginThrottle::LoginThrottle(ThrottleLimits limits, std::shared_ptr<const platform::Clock> clock)
    : limits_(limits), clock_(std::move(clock)), windowStart_(clock_->Now()) {}

std::optional<std::chrono::seconds> LoginThrottle::AddressRefusedFor(std::string_view address) {
    std::lock_guard lock(mutex_);
    Roll();
    if (!Reached(addresses_, std::string(address), limits_.perAddress)) return std::nullopt;
    return Left();
}

std::optional<std::chrono::seconds> LoginThrottle::NameRefusedFor(std::string_view address, std::string_view nameKey) {
    std::lock_guard lock(mutex_);
    Roll();
    if (!Reached(namesFromAddress_, PairKey(address, nameKey), limits_.perNameFromAddress) &&
        !Reached(names_, std::string(nameKey), limits_.perName))
        return std::nullopt;
    return Left();
}

void LoginThrottle::CountFailure(std::string_view address, std::string_view nameKey) {
    std::lock_guard lock(mutex_);
    Roll();
    Count(addresses_, std::string(address));
    Count(namesFromAddress_, PairKey(address, nameKey));
    Count(names_, std::string(nameKey));
}

bool LoginThrottle::Reached(const Counts& counts, const std::string& key, size_t limit) {
    if (limit == 0) return false;
    auto found = counts.find(key);
    return found != counts.end() && found->second >= limit;
}

void LoginThrottle::Count(Counts& counts, std::string key) {
    auto found = counts.find(key);
    if (found != counts.end())
        ++found->second;
    else if (counts.size() < kMaxKeys)
        counts.emplace(std::move(key), 1);
}

// An address holds no NUL, so the pair cannot be mistaken for another.
std::string LoginThrottle::PairKey(std::string_view address, std::string_view nameKey) {
    std::string key(address);
    key += '\0';
    key += nameKey;
    return key;
}

void LoginThrottle::Roll() {
    auto now = clock_->Now();
    if (now - windowStart_ < limits_.window) return;
    windowStart_ = now;
    addresses_.clear();
    namesFromAddress_.clear();
    names_.clear();
}

std::chrono::seconds LoginThrottle::Left() const {
    auto left = std::chrono::ceil<std::chrono::seconds>(windowStart_ + limits_.window - clock_->Now());
    return std::max(left, std::chrono::seconds(1));
}

}  // namespace controllers
