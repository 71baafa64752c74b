#include "platform/http/client_address.hpp"

#include <string_view>
#include <vector>

namespace platform::http {
namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool NameIs(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
    return true;
}

}  // namespace

std::string VouchedClientAddress(const Request& req, const TrustedProxies& proxies) {
    if (!proxies.Contains(req.remoteAddr)) return req.remoteAddr;
    std::vector<std::string_view> hops;
    std::string_view realIP;
    for (const Header& h : req.headers) {
        if (NameIs(h.name, "X-Forwarded-For")) {
            std::string_view list = h.value;
            for (size_t comma; (comma = list.find(',')) != std::string_view::npos; list.remove_prefix(comma + 1))
                hops.push_back(Trim(list.substr(0, comma)));
            hops.push_back(Trim(list));
        } else if (realIP.empty() && NameIs(h.name, "X-Real-IP")) {
            realIP = Trim(h.value);
        }
    }
    if (hops.empty()) return realIP.empty() ? req.remoteAddr : std::string(realIP);
    for (auto hop = hops.rbegin(); hop != hops.rend(); ++hop)
        if (!proxies.Contains(*hop)) return std::string(*hop);
    // Every hop is a trusted proxy: the farthest of them is the client.
    return std::string(hops.front());
}

}  // namespace platform::http
