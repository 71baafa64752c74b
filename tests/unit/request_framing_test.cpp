// The checks on Host and Transfer-Encoding, and what a refusal keeps of a
// request the parser could not read.

#include "platform/http/request_framing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/http/wire.hpp"

namespace {

TEST(RequestFraming, HostValuesNameAHostAndAnOptionalPort) {
    for (std::string good : {"localhost", "localhost:8080", "board.example.com", "10.0.0.1:80", "[::1]", "[::1]:8080",
                             "[fe80::1]:1", "x:", "my_host-1.example", "xn--bcher-kva.example", "a%41b"})
        EXPECT_TRUE(platform::http::IsValidHost(good)) << good;
    for (std::string bad : {"",   " ",    "a b", "a/b",  "a@b",   "a:b", "a:80:90", ":80",      "[::1",   "[::1]x",
                            "[]", "a\tb", "a%4", "a%zz", "\"a\"", "a|b", "a\\b",    "[::1]:8x", "host?x", "h#x"})
        EXPECT_FALSE(platform::http::IsValidHost(bad)) << bad;
}

// Add takes each field value as comma-separated items, trimmed and case-folded; empty items are
// skipped, as " , chunked ," shows. OnlyChunkedOnce holds only for exactly one chunked coding. Any
// other coding is unsupported, including identity and a name that merely contains chunked. A
// repeated chunked, like an empty field, fails OnlyChunkedOnce without being unsupported.
TEST(RequestFraming, OnlyOneChunkedCodingFramesABody) {
    struct Case {
        std::vector<std::string> fields;
        bool onlyChunked;
        bool unsupported;
    };
    const Case cases[] = {
        {{"chunked"}, true, false},         {{"Chunked "}, true, false},          {{"gzip, chunked"}, false, true},
        {{"gzip", "chunked"}, false, true}, {{"chunked, gzip"}, false, true},     {{"identity"}, false, true},
        {{"xchunked"}, false, true},        {{"chunked, chunked"}, false, false}, {{""}, false, false},
        {{" , chunked ,"}, true, false},
    };
    for (const auto& c : cases) {
        platform::http::TransferCodings codings;
        for (const auto& field : c.fields) codings.Add(field);
        EXPECT_EQ(codings.OnlyChunkedOnce(), c.onlyChunked) << c.fields.front();
        EXPECT_EQ(codings.HasUnsupported(), c.unsupported) << c.fields.front();
    }
}

// With no method from the parser, the method, path and query come from the first raw line, split
// on spaces and at the first '?'; a line with no spaces becomes the method alone. With a method
// and target already set, only the target is split. Its path is percent-decoded where escapes are
// valid ("/a%20b" becomes "/a b") and kept as is where they are not ("/api/%zz").
TEST(RequestFraming, ARefusedRequestKeepsWhatCanBeReadOfItsRequestLine) {
    struct Case {
        std::string method;  // as the parser left it
        std::string target;
        std::string raw;  // the unparsed bytes
        std::string wantMethod;
        std::string wantPath;
        std::string wantQuery;
    };
    const Case cases[] = {
        {"", "", "GET /api/x?y=1 HTTP/1.1\r\nX-Big: aaaa", "GET", "/api/x", "y=1"},
        {"", "", "NOT A REQUEST\r\n", "NOT", "A", ""},
        {"", "", "GARBAGE", "GARBAGE", "", ""},
        {"GET", "/api/%zz?q", "", "GET", "/api/%zz", "q"},
        {"POST", "/api/login", "X-Big: aaaa", "POST", "/api/login", ""},
        {"GET", "/a%20b", "", "GET", "/a b", ""},
    };
    for (const auto& c : cases) {
        platform::http::Request req;
        req.method = c.method;
        req.target = c.target;
        platform::http::SalvageRequestLine(req, c.raw);
        EXPECT_EQ(req.method, c.wantMethod) << c.raw << c.target;
        EXPECT_EQ(req.path, c.wantPath) << c.raw << c.target;
        EXPECT_EQ(req.rawQuery, c.wantQuery) << c.raw << c.target;
    }
}

}  // namespace
