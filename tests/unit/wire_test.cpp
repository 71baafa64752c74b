/*
 * Unit tests for the HTTP wire layer. They cover how ParseTarget splits a request target into a
 * decoded path and a raw query, how EscapePath and DecodePath round-trip, and how
 * SerializeResponse writes the status line, headers and body of a Context. Each response test sets
 * the method and version through Prepared before building a reply. Serialize then splits the
 * output at the blank line so head and body are checked apart. Table-driven tests stream the
 * target or case name into every failure message.
 */
#include "platform/http/wire.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/http/url.hpp"

namespace {

using platform::http::Context;
using platform::http::Request;

TEST(Wire, ParseTargetSplitsAndDecodes) {
    // One ParseTarget expectation. When ok is false, path and query are not compared, because a
    // refused target leaves nothing to check.
    struct Case {
        std::string target;
        bool ok;
        std::string path, query;
    };
    // Percent escapes in the path are decoded, so %2F becomes a slash and %2e%2e becomes dots, but
    // '+' stays literal. The query is kept raw. Absolute URLs drop the scheme and host, matched
    // case-insensitively, and an empty path becomes "/". Authority form, "*", empty targets and
    // broken escapes are refused.
    const std::vector<Case> cases = {
        {"/", true, "/", ""},
        {"/summary?x=1&y=%20", true, "/summary", "x=1&y=%20"},
        {"/a%20b/%2Fc", true, "/a b//c", ""},
        {"/a+b", true, "/a+b", ""},
        {"/static/%2e%2e/x", true, "/static/../x", ""},
        {"/?", true, "/", ""},
        {"http://localhost:8080/kaizen?q", true, "/kaizen", "q"},
        {"HTTPS://host", true, "/", ""},
        {"http://host?q=1", true, "/", "q=1"},
        {"/bad%zz", false, "", ""},
        {"/bad%4", false, "", ""},
        {"/bad%", false, "", ""},
        {"localhost:443", false, "", ""},
        {"*", false, "", ""},
        {"", false, "", ""},
    };
    for (const auto& tc : cases) {
        Request req;
        req.target = tc.target;
        EXPECT_EQ(platform::http::ParseTarget(req), tc.ok) << tc.target;
        if (!tc.ok) continue;
        EXPECT_EQ(req.path, tc.path) << tc.target;
        EXPECT_EQ(req.rawQuery, tc.query) << tc.target;
    }
}

TEST(Wire, EscapePathRoundTripsThroughDecodePath) {
    // Each input holds a character that must not appear raw on the wire: space, CR, LF, '?', '#',
    // a control byte, non-ASCII bytes, or a lone '%'.
    for (std::string path : {"/plain/path", "/a b", "/x\r\ny", "/100%", "/ü/\x01", "/a?b#c"}) {
        std::string escaped = platform::http::EscapePath(path);
        EXPECT_EQ(escaped.find_first_of(" \r\n?#\x01"), std::string::npos) << escaped;
        // DecodePath yields an optional, and "<bad>" makes a refused decode show up as a mismatch
        // instead of an empty string.
        EXPECT_EQ(platform::http::DecodePath(escaped).value_or("<bad>"), path);
    }
}

struct Wired {
    std::string head;
    std::string body;
};

// Splits at the first blank line. The head keeps the CRLF ending its last header line, so every
// header can be searched as "Name: value\r\n", and the body is everything after the four separator
// bytes.
Wired Serialize(Context& c, bool close) {
    std::string out;
    platform::http::SerializeResponse(c, close, out);
    auto end = out.find("\r\n\r\n");
    return {out.substr(0, end + 2), out.substr(end + 4)};
}

// Sets the request fields the serializer reads. Version 11 means HTTP/1.1 and 10 means HTTP/1.0.
Context& Prepared(Context& c, const std::string& method, unsigned version = 11) {
    c.MutableReq().method = method;
    c.MutableReq().version = version;
    return c;
}

TEST(Wire, SerializesStatusHeadersLengthAndBodyInOnePiece) {
    Context c;
    Prepared(c, "GET");
    c.SetHeader("Content-Type", "application/json; charset=utf-8");
    // An empty content type passed to Data does not replace the one set earlier, which the
    // Content-Type check below relies on.
    c.Data(201, "", "{\"a\":1}");
    auto w = Serialize(c, false);
    EXPECT_TRUE(w.head.starts_with("HTTP/1.1 201 Created\r\n")) << w.head;
    EXPECT_NE(w.head.find("Content-Type: application/json; charset=utf-8\r\n"), std::string::npos);
    EXPECT_NE(w.head.find("Content-Length: 7\r\n"), std::string::npos);
    EXPECT_NE(w.head.find("Date: "), std::string::npos);
    // A kept-open HTTP/1.1 reply carries no Connection header.
    EXPECT_EQ(w.head.find("Connection:"), std::string::npos);
    EXPECT_EQ(w.body, "{\"a\":1}");
}

TEST(Wire, BodylessAnswersAndConnectionHeaders) {
    struct Case {
        std::string name, method;
        unsigned version;
        int status;
        bool suppress, close;
        std::string declaredLength;
        std::string expectLength;  // "" = no Content-Length
        bool expectBody;
        std::string expectConnection;
    };
    // A HEAD or suppressed body keeps a length, either the body's 5 bytes or the declared one, but
    // sends no body. A sent body overrides a declared length. 204 and 304 get neither. HTTP/1.0
    // kept open says keep-alive, and any closing reply says close.
    const std::vector<Case> cases = {
        {"HEAD keeps the length, drops the body", "HEAD", 11, 200, false, false, "", "5", false, ""},
        {"suppressed body with declared length", "GET", 11, 200, true, false, "1234", "1234", false, ""},
        {"declared length ignored when the body is sent", "GET", 11, 200, false, false, "99", "5", true, ""},
        {"204 has neither", "OPTIONS", 11, 204, false, false, "", "", false, ""},
        {"304 has neither", "GET", 11, 304, false, false, "", "", false, ""},
        {"closing", "GET", 11, 200, false, true, "", "5", true, "close"},
        {"kept HTTP/1.0", "GET", 10, 200, false, false, "", "5", true, "keep-alive"},
        {"closed HTTP/1.0", "GET", 10, 200, false, true, "", "5", true, "close"},
    };
    for (const auto& tc : cases) {
        Context c;
        Prepared(c, tc.method, tc.version);
        c.Data(tc.status, "text/plain", "hello");
        c.Resp().suppressBody = tc.suppress;
        if (!tc.declaredLength.empty()) c.SetHeader("Content-Length", tc.declaredLength);
        c.SetHeader("Connection", "upgrade");  // handlers do not decide the connection's fate
        auto w = Serialize(c, tc.close);
        bool hasLength = w.head.find("Content-Length:") != std::string::npos;
        EXPECT_EQ(hasLength, !tc.expectLength.empty()) << tc.name << "\n" << w.head;
        if (!tc.expectLength.empty()) {
            EXPECT_NE(w.head.find("Content-Length: " + tc.expectLength + "\r\n"), std::string::npos) << tc.name;
        }
        // A first and last match at the same offset proves there is one Content-Length, so a
        // declared length is replaced, not appended.
        EXPECT_EQ(w.head.find("Content-Length:"), w.head.rfind("Content-Length:")) << tc.name;
        EXPECT_EQ(w.body, tc.expectBody ? "hello" : "") << tc.name;
        EXPECT_EQ(w.head.find("upgrade"), std::string::npos) << tc.name;
        if (tc.expectConnection.empty()) {
            EXPECT_EQ(w.head.find("Connection:"), std::string::npos) << tc.name;
        } else {
            EXPECT_NE(w.head.find("Connection: " + tc.expectConnection + "\r\n"), std::string::npos) << tc.name;
        }
    }
}

TEST(Wire, HeaderValuesCannotSplitTheHeaderBlock) {
    Context c;
    Prepared(c, "GET");
    c.SetHeader("X-Echo", "a\r\nSet-Cookie: evil=1");
    c.StatusOnly(200);
    auto w = Serialize(c, false);
    // CR and LF in a value each become a space, so the injected text stays inside the X-Echo line.
    EXPECT_NE(w.head.find("X-Echo: a  Set-Cookie: evil=1\r\n"), std::string::npos) << w.head;
}

TEST(Wire, UnknownStatusAndRefusals) {
    Context c;
    Prepared(c, "GET");
    c.StatusOnly(299);
    // A code without a known reason phrase gets a generic "status code N" phrase.
    EXPECT_TRUE(Serialize(c, false).head.starts_with("HTTP/1.1 299 status code 299\r\n"));
    EXPECT_EQ(platform::http::StatusText(431), "431 Request Header Fields Too Large");
    EXPECT_EQ(platform::http::StatusText(299), "299 status code 299");
}

}  // namespace
