/*
 * Exercises the HTTP router: registration and its refusals, per-method matching of literal, named
 * (:name) and catch-all (*name) segments, and the trailing-slash alternative. It also covers the
 * path helpers JoinPaths, CleanPath and SanitizeForwardedPrefix. Routes are told apart by a
 * handler that writes its pattern into a Context under "route"; PatternOf runs that handler to
 * read the pattern back. The fixture builds one shared table of GET routes plus two POST routes
 * before each of its tests, and Match reports captured parameters through a vector the caller
 * supplies.
 */
#include "platform/http/router.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::http::Param;
using platform::http::Router;
using platform::http::RouteTarget;

// Each route's chain holds one handler; the test tells routes apart by the
// pattern it stores in the context.
RouteTarget Named(const std::string& pattern) {
    // The chain holds the single handler, which captures the pattern by value so the string
    // outlives this call; the second member is set to false.
    return RouteTarget{{[pattern](platform::http::Context& c) { c.Set("route", pattern); }}, false};
}

std::string PatternOf(const RouteTarget* target) {
    if (target == nullptr) return "<none>";
    platform::http::Context c;
    target->chain.front()(c);
    return std::any_cast<std::string>(*c.Get("route"));
}

// Renders each parameter as key=value; in order, so both the order and the content are compared.
// An empty vector gives the empty string.
std::string ParamsText(const std::vector<Param>& params) {
    std::string out;
    for (const auto& p : params) out += p.key + "=" + p.value + ";";
    return out;
}

class RouterTest : public ::testing::Test {
  protected:
    // A fatal ASSERT in SetUp skips the test body, so no table below runs against a partly built
    // router.
    void SetUp() override {
        for (const char* pattern :
             {"/", "/summary", "/api/login", "/api/workorders", "/api/workorders/:id", "/api/workorders/:id/take",
              "/api/workorders/mine", "/static/*filepath", "/files/:name/*rest", "/dir/"})
            ASSERT_TRUE(router.Add("GET", pattern, Named(pattern)));
        ASSERT_TRUE(router.Add("POST", "/api/login", Named("POST /api/login")));
        ASSERT_TRUE(router.Add("POST", "/api/workorders/:id/take", Named("POST take")));
    }
    Router router;
};

// Catch-all values keep their leading slash, so "/static/" yields "/", and they are not cleaned:
// "/../etc/passwd" passes through. A named segment takes one whole segment, spaces included.
// "/api/workorders/mine" resolves to the literal route even though ":id" would also fit.
TEST_F(RouterTest, MatchesLiteralsNamedSegmentsAndCatchAlls) {
    struct Case {
        std::string method, path, route, params;
    };
    const std::vector<Case> cases = {
        {"GET", "/", "/", ""},
        {"GET", "/summary", "/summary", ""},
        {"GET", "/api/workorders", "/api/workorders", ""},
        {"GET", "/api/workorders/42", "/api/workorders/:id", "id=42;"},
        {"GET", "/api/workorders/abc", "/api/workorders/:id", "id=abc;"},
        {"GET", "/api/workorders/42/take", "/api/workorders/:id/take", "id=42;"},
        // A literal segment wins over a named one at the same place.
        {"GET", "/api/workorders/mine", "/api/workorders/mine", ""},
        // Named segments take any text of one segment, even decoded slashes' neighbours.
        {"GET", "/api/workorders/a b", "/api/workorders/:id", "id=a b;"},
        {"GET", "/static/", "/static/*filepath", "filepath=/;"},
        {"GET", "/static/app.js", "/static/*filepath", "filepath=/app.js;"},
        {"GET", "/static/css/a/b.css", "/static/*filepath", "filepath=/css/a/b.css;"},
        {"GET", "/static/../etc/passwd", "/static/*filepath", "filepath=/../etc/passwd;"},
        {"GET", "/files/x/a/b", "/files/:name/*rest", "name=x;rest=/a/b;"},
        {"GET", "/dir/", "/dir/", ""},
        {"POST", "/api/login", "POST /api/login", ""},
        {"POST", "/api/workorders/7/take", "POST take", "id=7;"},
    };
    for (const auto& tc : cases) {
        std::vector<Param> params;
        const RouteTarget* found = router.Match(tc.method, tc.path, params);
        EXPECT_EQ(PatternOf(found), tc.route) << tc.method << " " << tc.path;
        EXPECT_EQ(ParamsText(params), tc.params) << tc.method << " " << tc.path;
    }
}

// Matching is exact: no case folding, no slash collapsing, no dot-segment removal, and the
// trailing slash is part of the path. A named segment needs at least one character, a catch-all
// needs the slash before it, and a method with no routes always misses.
TEST_F(RouterTest, MissesWithoutCleaningOrCaseFolding) {
    const std::vector<std::pair<std::string, std::string>> misses = {
        {"GET", "/Summary"},                     // case-sensitive
        {"GET", "//summary"},                    // no slash collapsing
        {"GET", "/./summary"},                   // no dot-segment cleaning
        {"GET", "/summary/"},                    // trailing slash is significant
        {"GET", "/api/workorders/"},             // a named segment needs text
        {"GET", "/api/workorders/42/take/now"},  // nothing below take
        {"GET", "/static"},                      // a catch-all needs its slash
        {"GET", "/dir"},
        {"PUT", "/api/login"},      // no table for the method
        {"DELETE", "/summary"},     // only GET has it
        {"OPTIONS", "/api/login"},  // never registered
        {"GET", ""},
        {"GET", "summary"},
    };
    for (const auto& [method, path] : misses) {
        // The vector is pre-filled so that a miss which appends to it or clears it would be
        // caught.
        std::vector<Param> params{{"kept", "1"}};
        EXPECT_EQ(router.Match(method, path, params), nullptr) << method << " " << path;
        EXPECT_EQ(ParamsText(params), "kept=1;") << "a miss leaves the parameters as they were: " << path;
    }
}

// Both routes share "/a/". For "/a/b/d", matching first follows the literal "b", finds no "d"
// under it, and must then retry the same segment as :x. Only x=b may remain in the parameters
// afterwards.
TEST_F(RouterTest, BacktracksFromALiteralDeadEndToANamedSegment) {
    Router r;
    ASSERT_TRUE(r.Add("GET", "/a/b/c", Named("/a/b/c")));
    ASSERT_TRUE(r.Add("GET", "/a/:x/d", Named("/a/:x/d")));
    std::vector<Param> params;
    EXPECT_EQ(PatternOf(r.Match("GET", "/a/b/d", params)), "/a/:x/d");
    EXPECT_EQ(ParamsText(params), "x=b;");
}

// The alternative is the path with one trailing slash removed or added, returned only when that
// path is registered for the same method; otherwise nullopt. The root and CONNECT never get one.
// "/summary//" gets none because removing one slash still leaves a miss.
TEST_F(RouterTest, TrailingSlashAlternatives) {
    struct Case {
        std::string method, path, expected;  // "" = no redirect
    };
    const std::vector<Case> cases = {
        {"GET", "/summary/", "/summary"},
        {"POST", "/api/login/", "/api/login"},
        {"GET", "/api/workorders/5/", "/api/workorders/5"},
        {"GET", "/dir", "/dir/"},
        {"GET", "/static", "/static/"},
        {"GET", "/", ""},              // never for the root
        {"CONNECT", "/summary/", ""},  // never for CONNECT
        {"GET", "/nothing/", ""},
        {"GET", "/Summary/", ""},
        {"PUT", "/api/login/", ""},  // the other path must exist for the same method
        {"OPTIONS", "/summary/", ""},
        {"GET", "/summary//", ""},  // only one slash is added or removed
    };
    for (const auto& tc : cases) {
        auto alt = router.TrailingSlashAlternative(tc.method, tc.path);
        EXPECT_EQ(alt.value_or(""), tc.expected) << tc.method << " " << tc.path;
    }
}

// These are refused: a second registration of the same pattern, a different parameter name at an
// existing named position, a catch-all that is not last, a bare : or *, and a pattern without a
// leading "/". Tables are kept per method, so the same path under POST is accepted.
TEST(RouterAdd, RefusesMalformedAndDuplicateRoutes) {
    Router r;
    ASSERT_TRUE(r.Add("GET", "/a/:id", Named("x")));
    ASSERT_TRUE(r.Add("GET", "/s/*path", Named("x")));
    EXPECT_FALSE(r.Add("GET", "/a/:id", Named("dup")));
    EXPECT_FALSE(r.Add("GET", "/a/:other", Named("conflicting name")));
    EXPECT_FALSE(r.Add("GET", "/s/*path", Named("dup")));
    EXPECT_FALSE(r.Add("GET", "/t/*path/more", Named("catch-all not last")));
    EXPECT_FALSE(r.Add("GET", "/t/*", Named("unnamed catch-all")));
    EXPECT_FALSE(r.Add("GET", "/t/:", Named("unnamed segment")));
    EXPECT_FALSE(r.Add("GET", "relative", Named("no leading slash")));
    EXPECT_TRUE(r.Add("POST", "/a/:id", Named("same path, other method")));
}

// Exactly one slash ends up between base and relative, whatever slashes either side brings. The
// relative's trailing slash is kept, an empty relative returns the base unchanged, and ":id"
// passes through as plain text.
TEST(RouterPaths, JoinPathsKeepsTheRelativeTrailingSlash) {
    struct Case {
        std::string base, relative, expected;
    };
    for (const auto& tc : std::vector<Case>{{"/", "", "/"},
                                            {"/", "/summary", "/summary"},
                                            {"/api", "", "/api"},
                                            {"/api", "/login", "/api/login"},
                                            {"/api", "login", "/api/login"},
                                            {"/api/", "/login/", "/api/login/"},
                                            {"/api", "/workorders/:id", "/api/workorders/:id"}})
        EXPECT_EQ(platform::http::JoinPaths(tc.base, tc.relative), tc.expected) << tc.base << " + " << tc.relative;
}

// Runs of slashes collapse, "." elements are removed, ".." drops the element before it, and a
// trailing slash goes except on the root. A rooted path cannot climb above "/" ("/../../x" gives
// "/x"), while a relative one keeps a leading ".." ("a/../../b" gives "../b"). Input that cleans
// down to nothing gives ".".
TEST(RouterPaths, CleanPath) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "."},         {"/", "/"},         {"//a//b/", "/a/b"},        {"/a/./b", "/a/b"},
        {"/a/../b", "/b"}, {"/../../x", "/x"}, {"a/../../b", "../b"},      {"./", "."},
        {"/a/b/..", "/a"}, {"abc", "abc"},     {"/a/b/c/../../d", "/a/d"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(platform::http::CleanPath(in), out) << in;
}

// The result is empty or starts with exactly one slash, and never ends with one. Dot segments are
// resolved before characters are dropped, which is why "/x/../y" gives "/y". '.', ':', '%',
// spaces, quotes and angle brackets are dropped while letters, digits and '-' stay. Escapes are
// not decoded, so "%2F" cannot become a slash.
TEST(RouterPaths, ForwardedPrefixIsReducedToASafePathPrefix) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"/app", "/app"},
        {"/app/", "/app"},
        {"app", "/app"},
        {"//evil.example.com", "/evilexamplecom"},  // never a scheme-relative address
        {"/a b/c\"d<e>", "/ab/cde"},
        {"/my-app/v2", "/my-app/v2"},
        {"/../..", ""},
        {"/x/../y", "/y"},
        {"https://evil.example.com/", "/https/evilexamplecom"},
        {"/%2F%2Fevil", "/2F2Fevil"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(platform::http::SanitizeForwardedPrefix(in), out) << in;
}

}  // namespace
