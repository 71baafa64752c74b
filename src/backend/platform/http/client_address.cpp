/*
 * Works out the client address for a request. If the peer is a trusted proxy, the entries of every
 * X-Forwarded-For line are gathered and walked from the right. Otherwise the peer address is
 * returned as it is.
 */
#include "platform/http/client_address.hpp"

#include <strings.h>

#include <iterator>
#include <string_view>
#include <vector>

namespace platform::http {
namespace {

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool IsHeader(const Header& h, std::string_view name) {
    return h.name.size() == name.size() && strncasecmp(h.name.data(), name.data(), name.size()) == 0;
}

// Every X-Forwarded-For entry, header lines in order, empty entries left out.
std::vector<std::string_view> ForwardedFor(const Request& request) {
    std::vector<std::string_view> hops;
    for (const auto& h : request.headers) {
        if (!IsHeader(h, "X-Forwarded-For")) continue;
        std::string_view list = h.value;
        while (true) {
            auto comma = list.find(',');
            if (auto hop = TrimBlanks(list.substr(0, comma)); !hop.empty()) hops.push_back(hop);
            if (comma == std::string_view::npos) break;
            list.remove_prefix(comma + 1);
        }
    }
    return hops;
}

}  // namespace

std::string VouchedClientAddress(const Request& request, const TrustedProxies& proxies) {
    if (!proxies.Contains(request.remoteAddr)) return request.remoteAddr;
    auto hops = ForwardedFor(request);
    for (auto hop = hops.rbegin(); hop != hops.rend(); ++hop)
        if (!proxies.Contains(*hop) || std::next(hop) == hops.rend()) return std::string(*hop);
    // Reached only when no X-Forwarded-For entry exists; the first non-blank X-Real-IP is then
    // taken.
    for (const auto& h : request.headers)
        if (IsHeader(h, "X-Real-IP"))
            if (auto real = TrimBlanks(h.value); !real.empty()) return std::string(real);
    return request.remoteAddr;
}

}  // namespace platform::http
