// Which address the operator-only answers are judged on: the peer, or the
// nearest address a trusted proxy vouches for, never one the client wrote.

#include "platform/http/client_address.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::http::Request;
using platform::http::TrustedProxies;
using platform::http::VouchedClientAddress;

Request From(std::string peer, std::vector<platform::http::Header> headers = {}) {
    Request r;
    r.remoteAddr = std::move(peer);
    r.headers = std::move(headers);
    return r;
}

TEST(VouchedClientAddress, WalksForwardedForFromTheRightPastTrustedProxies) {
    auto proxies = *TrustedProxies::Parse("127.0.0.0/8,10.0.0.0/8");
    struct Case {
        Request req;
        std::string want;
    };
    const std::vector<Case> cases = {
        {From("192.0.2.1", {{"X-Forwarded-For", "127.0.0.1"}}), "192.0.2.1"},  // untrusted peer: its own address
        {From("127.0.0.1"), "127.0.0.1"},
        {From("127.0.0.1", {{"X-Forwarded-For", "198.51.100.4"}}), "198.51.100.4"},
        {From("127.0.0.1", {{"X-Forwarded-For", "127.0.0.9, 198.51.100.4"}}), "198.51.100.4"},  // forged left
        {From("127.0.0.1", {{"X-Forwarded-For", "198.51.100.4, 10.1.1.1"}}), "198.51.100.4"},   // past a proxy
        {From("127.0.0.1", {{"x-forwarded-for", "203.0.113.5"}, {"X-Forwarded-For", "10.2.2.2 ,10.3.3.3"}}),
         "203.0.113.5"},                                                               // every header, in order
        {From("127.0.0.1", {{"X-Forwarded-For", "10.9.9.9, 10.1.1.1"}}), "10.9.9.9"},  // all trusted: the farthest
        {From("127.0.0.1", {{"X-Real-IP", " 203.0.113.9 "}}), "203.0.113.9"},
        {From("127.0.0.1", {{"X-Forwarded-For", "forged, 10.0.0.3"}}), "forged"},  // nearest untrusted, whatever it is
        {From("127.0.0.1", {{"X-Forwarded-For", "127.0.0.1, "}}), "127.0.0.1"},    // empty entries are skipped
        {From("127.0.0.1", {{"X-Forwarded-For", " , "}, {"X-Real-IP", "203.0.113.5"}}), "203.0.113.5"},
    };
    for (const auto& c : cases) EXPECT_EQ(VouchedClientAddress(c.req, proxies), c.want) << c.req.remoteAddr;
}

TEST(OperatorNetworks, AllowsOnlyTheListedNetworks) {
    platform::http::OperatorNetworks operators(*TrustedProxies::Parse("10.0.0.0/8"), TrustedProxies());
    EXPECT_FALSE(operators.Allows(From("127.0.0.1")));
    EXPECT_TRUE(operators.Allows(From("127.0.0.1", {{"X-Forwarded-For", "10.4.4.4"}})));
    EXPECT_FALSE(operators.Allows(From("127.0.0.1", {{"X-Forwarded-For", "10.4.4.4, 192.0.2.1"}})));
    EXPECT_TRUE(operators.Allows(From("::ffff:10.0.0.1")));
    platform::http::OperatorNetworks none(*TrustedProxies::Parse("none"), TrustedProxies());
    EXPECT_FALSE(none.Allows(From("127.0.0.1")));
}

}  // namespace
