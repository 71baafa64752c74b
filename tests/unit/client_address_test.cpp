// The client address behind trusted proxies: X-Forwarded-For read from the
// right past the trusted hops.

#include "platform/http/client_address.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::http::Header;
using platform::http::NearestUntrustedAddress;
using platform::http::Request;
using platform::http::TrustedProxies;

TEST(NearestUntrustedAddress, WalksForwardedForFromTheRightPastTrustedProxies) {
    auto proxies = TrustedProxies::Parse("127.0.0.1,10.0.0.0/8");
    ASSERT_TRUE(proxies);
    struct Case {
        std::string peer;
        std::vector<Header> headers;
        std::string client;
    };
    const Case cases[] = {
        // An untrusted peer is the client, whatever it forwards.
        {"198.51.100.1", {{"X-Forwarded-For", "203.0.113.9"}}, "198.51.100.1"},
        {"127.0.0.1", {}, "127.0.0.1"},
        {"127.0.0.1", {{"X-Forwarded-For", "203.0.113.9"}}, "203.0.113.9"},
        // The leftmost entries are the client's own words.
        {"127.0.0.1", {{"X-Forwarded-For", "1.1.1.1, 203.0.113.9, 10.0.0.2"}}, "203.0.113.9"},
        {"127.0.0.1", {{"X-Forwarded-For", "1.1.1.1"}, {"x-forwarded-for", "203.0.113.9 ,10.0.0.2"}}, "203.0.113.9"},
        {"127.0.0.1", {{"X-Forwarded-For", "forged, 10.0.0.3"}}, "forged"},
        // Every hop trusted: the leftmost is the nearest there is.
        {"127.0.0.1", {{"X-Forwarded-For", "10.0.0.4, 10.0.0.2"}}, "10.0.0.4"},
        {"127.0.0.1", {{"X-Forwarded-For", " , "}, {"X-Real-IP", "203.0.113.5"}}, "203.0.113.5"},
        {"127.0.0.1", {{"X-Real-IP", "203.0.113.5"}}, "203.0.113.5"},
    };
    for (const auto& c : cases) {
        Request request;
        request.remoteAddr = c.peer;
        request.headers = c.headers;
        EXPECT_EQ(NearestUntrustedAddress(request, *proxies), c.client) << c.client;
    }
}

}  // namespace
