/*
 * Parses textual IPv4 and IPv6 addresses and CIDR networks into 16-byte arrays, and tests whether
 * a peer address lies in any stored network. ParseNetwork turns one entry into a family, address
 * bytes and a prefix length. Parse builds the list from a comma-separated string, and Contains
 * parses the peer the same way and compares prefix bits network by network. IPv4 addresses fill
 * the first four bytes and leave the rest zero, so one bit comparison serves both families.
 */
#include "platform/http/proxies.hpp"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <charconv>
#include <optional>
#include <string>

namespace platform::http {
namespace {

struct Address {
    int family = 0;
    std::array<uint8_t, 16> bytes{};
};

// IPv4-mapped IPv6 addresses become IPv4, so "::ffff:10.0.0.1" matches 10.0.0.0/8.
std::optional<Address> ParseAddress(std::string_view text) {
    // inet_pton needs a NUL-terminated string, which a string_view does not promise, so the text
    // is copied first.
    std::string copy(text);
    Address out;
    if (inet_pton(AF_INET, copy.c_str(), out.bytes.data()) == 1) {
        out.family = AF_INET;
        return out;
    }
    if (inet_pton(AF_INET6, copy.c_str(), out.bytes.data()) != 1) return std::nullopt;
    // The first 12 bytes of an IPv4-mapped IPv6 address; the last four are the IPv4 address.
    static constexpr std::array<uint8_t, 12> kMapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::equal(kMapped.begin(), kMapped.end(), out.bytes.begin())) {
        std::copy(out.bytes.begin() + 12, out.bytes.end(), out.bytes.begin());
        std::fill(out.bytes.begin() + 4, out.bytes.end(), 0);
        out.family = AF_INET;
        return out;
    }
    out.family = AF_INET6;
    return out;
}

// Compares whole bytes, then the top bits of one more byte. For prefix 12: full = 1, rest = 4,
// mask = 0xf0. A prefix of 128 gives rest 0 and returns before indexing byte 16.
bool PrefixMatches(const std::array<uint8_t, 16>& a, const std::array<uint8_t, 16>& b, int prefix) {
    int full = prefix / 8;
    for (int i = 0; i < full; ++i)
        if (a[static_cast<size_t>(i)] != b[static_cast<size_t>(i)]) return false;
    int rest = prefix % 8;
    if (rest == 0) return true;
    auto mask = static_cast<uint8_t>(0xff << (8 - rest));
    return (a[static_cast<size_t>(full)] & mask) == (b[static_cast<size_t>(full)] & mask);
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

TrustedProxies::TrustedProxies() {
    // These fixed entries always parse, so the results are dereferenced directly.
    networks_.push_back(*ParseNetwork("127.0.0.0/8"));
    networks_.push_back(*ParseNetwork("::1"));
}

Result<TrustedProxies::Network> TrustedProxies::ParseNetwork(std::string_view text) {
    auto slash = text.find('/');
    auto address = ParseAddress(text.substr(0, slash));
    if (!address) return Fail("\"" + std::string(text) + "\" is not an IP address or network");
    // With no "/bits", the prefix is the family's full width (32 or 128), so a bare address
    // matches only itself.
    Network net{address->family, address->bytes, address->family == AF_INET ? 32 : 128};
    if (slash == std::string_view::npos) return net;
    std::string_view bits = text.substr(slash + 1);
    int prefix = -1;
    auto [end, ec] = std::from_chars(bits.data(), bits.data() + bits.size(), prefix);
    if (ec != std::errc() || end != bits.data() + bits.size() || bits.empty() || prefix < 0 || prefix > net.prefix)
        return Fail("\"" + std::string(text) + "\" has no valid prefix length");
    net.prefix = prefix;
    return net;
}

Result<TrustedProxies> TrustedProxies::Parse(std::string_view list) {
    TrustedProxies out;
    // Starts empty, so a parsed list replaces the loopback default rather than adding to it;
    // "none" keeps it empty.
    out.networks_.clear();
    if (Trim(list) == "none") return out;
    while (true) {
        auto comma = list.find(',');
        std::string_view entry = Trim(list.substr(0, comma));
        if (entry.empty()) return Fail("an empty entry");
        auto net = ParseNetwork(entry);
        if (!net) return Fail(net.error());
        out.networks_.push_back(*net);
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return out;
}

bool TrustedProxies::Contains(std::string_view ip) const {
    if (networks_.empty()) return false;
    auto address = ParseAddress(ip);
    if (!address) return false;
    for (const auto& net : networks_)
        if (net.family == address->family && PrefixMatches(net.bytes, address->bytes, net.prefix)) return true;
    return false;
}

}  // namespace platform::http
