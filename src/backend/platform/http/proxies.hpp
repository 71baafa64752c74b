#pragma once
// The peers whose X-Forwarded-For and X-Real-IP headers the request log
// believes: a list of addresses and networks ("10.0.0.0/8", "::1").

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace platform::http {

class TrustedProxies {
  public:
    // Loopback only (127.0.0.0/8 and ::1).
    TrustedProxies();
    // A comma-separated list of IPv4/IPv6 addresses, each with an optional
    // "/prefix"; "none" trusts no peer. Fails on the first entry that is not
    // one, naming it.
    static Result<TrustedProxies> Parse(std::string_view list);

    // Whether ip (a textual address; IPv4-mapped IPv6 counts as IPv4) lies
    // in one of the networks.
    bool Contains(std::string_view ip) const;

  private:
    struct Network {
        int family = 0;  // AF_INET or AF_INET6
        std::array<uint8_t, 16> bytes{};
        int prefix = 0;
    };
    static Result<Network> ParseNetwork(std::string_view text);

    std::vector<Network> networks_;
};

}  // namespace platform::http
