#pragma once
// Limits password guessing. Failed logins are counted within a fixed window
// (LOGIN_THROTTLE_WINDOW) per client address, per name from one address, and
// per name from all addresses together; once a count reaches its limit
// (LOGIN_THROTTLE_PER_ADDRESS, LOGIN_THROTTLE_PER_NAME,
// LOGIN_THROTTLE_PER_NAME_TOTAL), further attempts it covers are refused
// until the window ends. Guesses from other addresses so use up a name's own
// allowance only at the higher overall limit, and successful logins cost
// nothing. Names are counted under a key that is equal for every spelling the
// database takes for the same member (see the login handler).
//
// The counts live in this process: each instance behind a balancer counts
// the attempts it serves.

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/clock.hpp"

namespace controllers {

struct ThrottleLimits {
    size_t perAddress = 300;
    size_t perNameFromAddress = 30;
    size_t perName = 300;
    std::chrono::seconds window{60};
};

class LoginThrottle {
  public:
    LoginThrottle(ThrottleLimits limits, std::shared_ptr<const platform::Clock> clock);

    // The time to wait when the address has used its failures; nullopt when
    // it may try.
    std::optional<std::chrono::seconds> AddressRefusedFor(std::string_view address);
    // The time to wait when guesses at the name, from this address or from
    // all, have used their failures; nullopt when it may try.
    std::optional<std::chrono::seconds> NameRefusedFor(std::string_view address, std::string_view nameKey);
    // Counts a failed attempt against the address and the name.
    void CountFailure(std::string_view address, std::string_view nameKey);

  private:
    using Counts = std::unordered_map<std::string, size_t>;

    static bool Reached(const Counts& counts, const std::string& key, size_t limit);
    static void Count(Counts& counts, std::string key);
    static std::string PairKey(std::string_view address, std::string_view nameKey);
    // Starts a new window when the current one has ended. Holds mutex_.
    void Roll();
    std::chrono::seconds Left() const;

    const ThrottleLimits limits_;
    const std::shared_ptr<const platform::Clock> clock_;
    std::mutex mutex_;
    platform::Clock::TimePoint windowStart_;
    Counts addresses_;
    Counts namesFromAddress_;
    Counts names_;
};

}  // namespace controllers
