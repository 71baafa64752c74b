#pragma once
// Who may see what only operators should see (metrics, the database's error
// text): decided on the client address that the connection and the trusted
// proxies vouch for, never on what a client may write itself.

#include <string>

#include "platform/http/context.hpp"
#include "platform/http/proxies.hpp"

namespace platform::http {

// The connection's peer; when that peer is a trusted proxy, the nearest
// address its forwarding headers name that is not itself a trusted proxy:
// X-Forwarded-For walked from the right (every such header, in order), or
// X-Real-IP when there is no X-Forwarded-For. Entries left of the first
// untrusted one were written by the client and are never used.
std::string VouchedClientAddress(const Request& req, const TrustedProxies& proxies);

// The networks allowed to see operator details, judged on the vouched-for
// client address.
class OperatorNetworks {
  public:
    OperatorNetworks(TrustedProxies allowed, TrustedProxies proxies)
        : allowed_(std::move(allowed)), proxies_(std::move(proxies)) {}
    bool Allows(const Request& req) const { return allowed_.Contains(VouchedClientAddress(req, proxies_)); }

  private:
    TrustedProxies allowed_;
    TrustedProxies proxies_;
};

}  // namespace platform::http
