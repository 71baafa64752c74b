#pragma once
// The address of the client a request came from, as far as it can be
// trusted: the peer itself, unless the peer is a trusted proxy. Behind
// proxies, X-Forwarded-For is read from the right (each proxy appends the
// address it was connected from) past every trusted proxy, to the nearest
// address that is not one: the entries left of it were written by the client
// and may be anything. The leftmost entry counts only when every entry is a
// trusted proxy; without the header, a trusted peer's X-Real-IP counts.
// Operator-only answers, the request log and the login throttle all judge
// this address, never one the client wrote itself.

#include <string>

#include "platform/http/context.hpp"
#include "platform/http/proxies.hpp"

namespace platform::http {

std::string VouchedClientAddress(const Request& request, const TrustedProxies& proxies);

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
