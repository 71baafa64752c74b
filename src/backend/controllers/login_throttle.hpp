#pragma once
// Limits password guessing: failed logins are counted per client address and
// per name within a fixed window (LOGIN_THROTTLE_WINDOW); once either count
// reaches its limit (LOGIN_THROTTLE_PER_ADDRESS, LOGIN_THROTTLE_PER_NAME),
// further attempts are refused until the window ends. Successful logins
// cost nothing, so members who know their password never meet the limit.

#include <chrono>
#include <optional>
#include <string_view>

namespace controllers {

// The time to wait when an attempt from address for name must be refused;
// nullopt when it may go ahead.
std::optional<std::chrono::seconds> LoginRefusedFor(std::string_view address, std::string_view name);

// Counts a failed attempt against address and name.
void CountFailedLogin(std::string_view address, std::string_view name);

}  // namespace controllers
