/*
 * Runs the cross-origin middleware inside a real Engine whose only handler is a fall-through page,
 * so each request is either answered by the middleware or reaches that page with status 200.
 * ServeWithCors records the status, the response headers in the order they were set, and whether
 * the page handler ran. The cases fix when any cross-origin header is added at all, the exact
 * preflight header set and its order, how configured lists are tidied, and how an explicit origin
 * list either echoes an allowed origin or refuses the request.
 */
#include "platform/http/cors.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/http/engine.hpp"

namespace {

using platform::http::Context;
using platform::http::CorsConfig;

struct Outcome {
    int status;
    std::vector<platform::http::Header> headers;
    bool handlerRan;
};

Outcome ServeWithCors(const CorsConfig& config, const std::string& method,
                      std::vector<platform::http::Header> headers) {
    // A new engine for every call, so no middleware or routing state carries over from one case to
    // the next.
    auto engine = platform::http::Engine::New();
    engine->Use(platform::http::Cors(config));
    bool ran = false;
    engine->NoRoute({[&](Context& c) {
        ran = true;
        c.Data(200, "text/html", "page");
    }});
    Context c;
    c.MutableReq().method = method;
    c.MutableReq().path = "/api/workorders";
    c.MutableReq().headers = std::move(headers);
    engine->ServeContext(c);
    return {c.StatusCode(), c.Resp().headers, ran};
}

// Returns the first header whose name matches exactly; "<absent>" tells a missing header apart
// from one sent with an empty value.
std::string Value(const Outcome& o, const std::string& name) {
    for (const auto& h : o.headers)
        if (h.name == name) return h.value;
    return "<absent>";
}

CorsConfig ServerConfig() {
    CorsConfig config;
    config.AllowOrigins = {"*"};
    config.AllowMethods = {"GET", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"};
    config.AllowHeaders = {"Origin", "Content-Type", "Authorization"};
    config.AllowCredentials = true;
    // Twelve hours are sent in seconds: 12 × 3600 = 43200.
    config.MaxAge = std::chrono::hours(12);
    return config;
}

TEST(Cors, PreflightFromAnotherOriginIs204WithExactlyThePreflightSet) {
    auto o = ServeWithCors(
        ServerConfig(), "OPTIONS",
        {{"Host", "localhost:8080"}, {"Origin", "http://other.example"}, {"Access-Control-Request-Method", "PUT"}});
    EXPECT_EQ(o.status, 204);
    EXPECT_FALSE(o.handlerRan);
    std::vector<std::pair<std::string, std::string>> expected = {
        {"Access-Control-Allow-Origin", "*"},
        {"Access-Control-Allow-Credentials", "true"},
        {"Access-Control-Allow-Methods", "GET,POST,PUT,PATCH,DELETE,OPTIONS"},
        {"Access-Control-Allow-Headers", "Origin,Content-Type,Authorization"},
        {"Access-Control-Max-Age", "43200"},
    };
    // Both the count and the order are checked, so a preflight answer carries these five headers
    // and nothing else, not even Vary.
    ASSERT_EQ(o.headers.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(o.headers[i].name, expected[i].first);
        EXPECT_EQ(o.headers[i].value, expected[i].second);
    }
}

TEST(Cors, WhichRequestsGetWhichHeaders) {
    struct Case {
        std::string name, method;
        std::vector<platform::http::Header> headers;
        size_t headerCount;
        bool handlerRan;
    };
    // An Origin counts as the same origin only when its host and port equal Host exactly, under
    // http or https; "LOCALHOST" differs in case and is treated as cross-origin. Only an
    // upper-case OPTIONS is a preflight: "options" reaches the handler and gets the two ordinary
    // headers.
    const std::vector<Case> cases = {
        {"no Origin", "OPTIONS", {{"Host", "localhost:8080"}}, 0, true},
        {"empty Origin", "GET", {{"Host", "localhost:8080"}, {"Origin", ""}}, 0, true},
        {"same origin http", "OPTIONS", {{"Host", "localhost:8080"}, {"Origin", "http://localhost:8080"}}, 0, true},
        {"same origin https", "GET", {{"Host", "localhost:8080"}, {"Origin", "https://localhost:8080"}}, 0, true},
        {"host differs in case", "GET", {{"Host", "localhost:8080"}, {"Origin", "http://LOCALHOST:8080"}}, 2, true},
        {"other port", "GET", {{"Host", "localhost:8080"}, {"Origin", "http://localhost:3000"}}, 2, true},
        {"cross-origin GET", "GET", {{"Host", "localhost:8080"}, {"Origin", "http://other.example"}}, 2, true},
        {"cross-origin POST", "POST", {{"Host", "localhost:8080"}, {"Origin", "null"}}, 2, true},
        {"lower-case options is not a preflight", "options", {{"Origin", "http://other.example"}}, 2, true},
    };
    for (const auto& tc : cases) {
        auto o = ServeWithCors(ServerConfig(), tc.method, tc.headers);
        size_t corsHeaders = std::count_if(o.headers.begin(), o.headers.end(), [](const platform::http::Header& h) {
            return h.name.starts_with("Access-Control-");
        });
        EXPECT_EQ(corsHeaders, tc.headerCount) << tc.name;
        EXPECT_EQ(o.handlerRan, tc.handlerRan) << tc.name;
        if (tc.headerCount == 2) {
            EXPECT_EQ(Value(o, "Access-Control-Allow-Origin"), "*") << tc.name;
            EXPECT_EQ(Value(o, "Access-Control-Allow-Credentials"), "true") << tc.name;
        }
    }
}

TEST(Cors, ListsAreNormalisedOnce) {
    CorsConfig config;
    config.AllowOrigins = {"*"};
    // Method names are trimmed and upper-cased, and repeats are dropped with the first position
    // kept, so " get" and "Get" yield a single GET ahead of POST.
    config.AllowMethods = {" get", "POST ", "Get", "delete"};
    // Header names are trimmed and written in capitalised form, so "content-type" and
    // "Content-Type " collapse into one "Content-Type" in first position.
    config.AllowHeaders = {"content-type", "X-REQUESTED-WITH", "Content-Type ", "authorization"};
    config.ExposeHeaders = {"x-total-count"};
    auto o = ServeWithCors(config, "OPTIONS", {{"Origin", "http://a.example"}});
    EXPECT_EQ(Value(o, "Access-Control-Allow-Methods"), "GET,POST,DELETE");
    EXPECT_EQ(Value(o, "Access-Control-Allow-Headers"), "Content-Type,X-Requested-With,Authorization");
    // With credentials and max age left unset, those headers are left out rather than sent as
    // false or zero.
    EXPECT_EQ(Value(o, "Access-Control-Allow-Credentials"), "<absent>");
    EXPECT_EQ(Value(o, "Access-Control-Max-Age"), "<absent>");
    auto g = ServeWithCors(config, "GET", {{"Origin", "http://a.example"}});
    // Expose-Headers appears on the ordinary GET answer, with the name capitalised from
    // "x-total-count".
    EXPECT_EQ(Value(g, "Access-Control-Expose-Headers"), "X-Total-Count");
}

TEST(Cors, AnExplicitOriginListEchoesAllowedOriginsAndRefusesOthers) {
    CorsConfig config;
    config.AllowOrigins = {"https://board.example"};
    auto allowed = ServeWithCors(config, "GET", {{"Origin", "https://board.example"}});
    EXPECT_EQ(Value(allowed, "Access-Control-Allow-Origin"), "https://board.example");
    // The answer depends on the request's Origin, so it is marked as varying by Origin.
    EXPECT_EQ(Value(allowed, "Vary"), "Origin");
    auto refused = ServeWithCors(config, "GET", {{"Origin", "https://evil.example"}});
    // An origin missing from the list is answered 403 without reaching the handler.
    EXPECT_EQ(refused.status, 403);
    EXPECT_FALSE(refused.handlerRan);
}

}  // namespace
