// The engine's request pipeline, run in process through ServeContext: chains,
// groups, the fall-through chain, redirects, and the global middlewares.

#include "platform/http/engine.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "platform/http/cors.hpp"
#include "platform/http/logger.hpp"
#include "platform/http/recovery.hpp"

namespace {

using platform::http::Context;
using platform::http::Engine;
using platform::http::Handler;

// Runs one request through the engine and the after-write hooks.
struct Served {
    // The status, body and Location header of the answer, plus the names of the handlers that ran,
    // in order.
    int status;
    std::string body;
    std::string location;
    std::vector<std::string> trail;
};

// Each test gets a new engine; Mark and Answer push their names into trail, so a test can compare
// exactly which handlers ran and in what order.
class EngineTest : public ::testing::Test {
  protected:
    // A handler that records its name and goes on.
    Handler Mark(std::string name) {
        // Mark never calls Next, yet the handlers after it still run, so the engine moves on to
        // the next handler once this one returns.
        return [this, name](Context&) { trail.push_back(name); };
    }
    // A handler that records its name and answers.
    Handler Answer(std::string name, int status = 200) {
        return [this, name, status](Context& c) {
            trail.push_back(name);
            c.Data(status, "text/plain", name);
        };
    }

    Served Serve(const std::string& method, const std::string& path, std::vector<platform::http::Header> headers = {},
                 const std::string& query = "") {
        // The trail is cleared so each call reports only the handlers of its own request.
        trail.clear();
        Context c;
        auto& req = c.MutableReq();
        req.method = method;
        req.path = path;
        req.rawQuery = query;
        req.target = path + (query.empty() ? "" : "?" + query);
        req.headers = std::move(headers);
        req.remoteAddr = "192.0.2.7";
        engine->ServeContext(c);
        c.RunAfterWrite();
        return {c.StatusCode(), c.Resp().body, std::string(c.ResponseHeader("Location")), trail};
    }

    std::unique_ptr<Engine> engine = Engine::New();
    std::vector<std::string> trail;
};

// A route's chain is a copy taken when the route is registered: global middleware, then the
// group's handlers, then the group's Use, then the route's own handlers. "late global" is never
// part of it.
TEST_F(EngineTest, RouteChainIsTheGlobalChainAtRegistrationThenGroupThenHandler) {
    engine->Use(Mark("global"));
    auto api = engine->Group("/api", {Mark("group")});
    api.Use(Mark("group-use"));
    api.GET("/items/:id", {Mark("gate"), Answer("handler")});
    auto sub = api.Group("/admin");
    sub.GET("/x", {Answer("admin")});
    engine->Use(Mark("late global"));  // routes registered earlier keep their chain

    EXPECT_EQ(Serve("GET", "/api/items/3").trail,
              (std::vector<std::string>{"global", "group", "group-use", "gate", "handler"}));
    EXPECT_EQ(Serve("GET", "/api/admin/x").trail, (std::vector<std::string>{"global", "group", "group-use", "admin"}));
}

// A subgroup copies its parent's chain when it is created, so "parent-later" reaches routes
// registered on the parent but not the child's.
TEST_F(EngineTest, SubGroupsCopyTheirParentsChain) {
    auto parent = engine->Group("/p");
    auto child = parent.Group("/c", {Mark("child")});
    parent.Use(Mark("parent-later"));  // added after the copy: the child does not see it
    child.GET("/x", {Answer("x")});
    parent.GET("/y", {Answer("y")});
    EXPECT_EQ(Serve("GET", "/p/c/x").trail, (std::vector<std::string>{"child", "x"}));
    EXPECT_EQ(Serve("GET", "/p/y").trail, (std::vector<std::string>{"parent-later", "y"}));
}

// Next runs the rest of the chain inside the outer handler and returns to it afterwards; Abort in
// the gate skips "never", and control returns to "outer after".
TEST_F(EngineTest, AbortStopsTheChainAndNextRunsTheRestBeforeReturning) {
    engine->Use([this](Context& c) {
        trail.push_back("outer before");
        c.Next();
        trail.push_back("outer after");
    });
    engine->GET("/stop", {[this](Context& c) {
                              trail.push_back("gate");
                              c.Data(401, "text/plain", "no");
                              c.Abort();
                          },
                          Answer("never")});
    auto served = Serve("GET", "/stop");
    EXPECT_EQ(served.trail, (std::vector<std::string>{"outer before", "gate", "outer after"}));
    EXPECT_EQ(served.status, 401);
}

TEST_F(EngineTest, ParamsReachTheHandler) {
    std::string seen;
    // ":id" matches one segment, and "*rest" takes the remainder with its leading slash:
    // "/orders/17/a/b" gives id "17" and rest "/a/b".
    engine->GET("/orders/:id/*rest",
                {[&](Context& c) { seen = std::string(c.Param("id")) + "|" + std::string(c.Param("rest")); }});
    Serve("GET", "/orders/17/a/b");
    EXPECT_EQ(seen, "17|/a/b");
}

// An unmatched request runs the global chain and then the fall-through handlers with the status
// already set to 404, and the handler is free to replace it, here with 200.
TEST_F(EngineTest, UnmatchedRequestsRunTheFallThroughChainWithStatusPresetTo404) {
    int presetSeen = 0;
    engine->Use(Mark("global"));
    engine->POST("/api/login", {Answer("login")});
    engine->NoRoute({[&](Context& c) {
        presetSeen = c.StatusCode();
        trail.push_back("fallthrough");
        c.Data(200, "text/html", "page");
    }});
    struct Case {
        std::string method, path;
    };
    // No 405: a path known only for another method falls through too.
    for (const auto& tc : std::vector<Case>{{"GET", "/api/login"},
                                            {"GET", "/nowhere"},
                                            {"OPTIONS", "/api/login"},
                                            {"DELETE", "/"},
                                            {"CONNECT", "/x/"}}) {
        presetSeen = 0;
        auto served = Serve(tc.method, tc.path);
        EXPECT_EQ(served.trail, (std::vector<std::string>{"global", "fallthrough"})) << tc.method << " " << tc.path;
        EXPECT_EQ(presetSeen, 404);
        EXPECT_EQ(served.status, 200);
        EXPECT_EQ(served.body, "page");
    }
}

// Middleware added with Use after NoRoute still runs before the fall-through handlers: the order
// is first, second, fallthrough.
TEST_F(EngineTest, FallThroughChainIsRebuiltFromTheGlobalChainWhenInstalled) {
    engine->Use(Mark("first"));
    engine->NoRoute({Mark("fallthrough")});
    engine->Use(Mark("second"));
    EXPECT_EQ(Serve("GET", "/x").trail, (std::vector<std::string>{"first", "second", "fallthrough"}));
}

// Use called through a RouterGroup reference to the engine reaches the fall-through chain just as
// a direct engine Use does.
TEST_F(EngineTest, MiddlewareAddedThroughTheGroupInterfaceReachesTheFallThroughChain) {
    engine->NoRoute({Mark("fallthrough")});
    platform::http::RouterGroup& root = *engine;
    root.Use(Mark("global"));
    EXPECT_EQ(Serve("GET", "/x").trail, (std::vector<std::string>{"global", "fallthrough"}));
}

// HandleNoRouteBare skips the global middleware, so "global" is missing from the trail.
TEST_F(EngineTest, HandleNoRouteBareRunsOnlyTheFallThroughHandlers) {
    engine->Use(Mark("global"));
    engine->NoRoute({Mark("a"), Answer("b")});
    Context c;
    c.MutableReq().path = "/static/missing.js";
    engine->HandleNoRouteBare(c);
    EXPECT_EQ(trail, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(c.Resp().body, "b");
}

// With no fall-through handlers installed, the global chain runs and the answer is a plain-text
// 404.
TEST_F(EngineTest, AnUnansweredFallThroughGetsAPlainNotFound) {
    engine->Use(Mark("global"));
    auto served = Serve("GET", "/nothing");
    EXPECT_EQ(served.status, 404);
    EXPECT_EQ(served.body, "404 page not found");
}

TEST_F(EngineTest, TrailingSlashRedirectsRunNoHandler) {
    engine->Use(Mark("global"));
    engine->GET("/summary", {Answer("summary")});
    engine->POST("/api/login", {Answer("login")});
    engine->PUT("/api/items/:id", {Answer("put")});
    engine->GET("/", {Answer("root")});
    engine->NoRoute({Answer("fallthrough")});
    struct Case {
        std::string method, path, query, prefix;
        int status;
        std::string location;
    };
    // GET is redirected with 301 and other methods with 307, so the method and body are kept. The
    // query string is carried over. X-Forwarded-Prefix goes in front without its trailing slash,
    // and "//evil.example.com" comes out as "/evilexamplecom", which cannot start a "//host"
    // location. CR, LF and space in the path are percent-encoded.
    const std::vector<Case> cases = {
        {"GET", "/summary/", "", "", 301, "/summary"},
        {"GET", "/summary/", "a=1&b=2", "", 301, "/summary?a=1&b=2"},
        {"POST", "/api/login/", "", "", 307, "/api/login"},
        {"PUT", "/api/items/5/", "", "", 307, "/api/items/5"},
        {"GET", "/summary/", "", "/proxy/app/", 301, "/proxy/app/summary"},
        {"GET", "/summary/", "", "//evil.example.com", 301, "/evilexamplecom/summary"},
        // A decoded line break in a named segment cannot split the header.
        {"PUT", "/api/items/a\r\nSet-Cookie: x/", "", "", 307, "/api/items/a%0D%0ASet-Cookie:%20x"},
    };
    for (const auto& tc : cases) {
        std::vector<platform::http::Header> headers;
        if (!tc.prefix.empty()) headers.push_back({"X-Forwarded-Prefix", tc.prefix});
        auto served = Serve(tc.method, tc.path, headers, tc.query);
        EXPECT_EQ(served.status, tc.status) << tc.method << " " << tc.path;
        EXPECT_EQ(served.location, tc.location) << tc.method << " " << tc.path;
        // A redirect is decided before any chain runs, so not even the global middleware appears
        // in the trail.
        EXPECT_TRUE(served.trail.empty()) << "no handler runs for a redirect: " << tc.path;
    }
    // Not for the root, and not for CONNECT: those fall through.
    EXPECT_EQ(Serve("GET", "/").trail, (std::vector<std::string>{"global", "root"}));
    EXPECT_EQ(Serve("CONNECT", "/summary/").trail, (std::vector<std::string>{"global", "fallthrough"}));
}

TEST_F(EngineTest, RoutesOfAWorkerGroupAreMarkedForTheWorkerPool) {
    auto api = engine->Group("/api");
    // RunOnWorkers marks the group's routes and those of groups created from it later; Route
    // returns the routing decision without running any handler.
    api.RunOnWorkers();
    api.GET("/a", {Answer("a")});
    auto sub = api.Group("/sub");
    sub.GET("/b", {Answer("b")});
    engine->GET("/page", {Answer("page")});
    engine->NoRoute({Answer("fallthrough")});
    auto dispatchOf = [&](const std::string& path) {
        Context c;
        c.MutableReq().method = "GET";
        c.MutableReq().path = path;
        return engine->Route(c);
    };
    EXPECT_TRUE(dispatchOf("/api/a").onWorkers);
    EXPECT_TRUE(dispatchOf("/api/sub/b").onWorkers);
    EXPECT_FALSE(dispatchOf("/page").onWorkers);
    // An unmatched path under a worker group is a fall-through and is not sent to the workers.
    EXPECT_FALSE(dispatchOf("/api/missing").onWorkers);
    EXPECT_TRUE(dispatchOf("/api/missing").noRoute);
}

// Even with no recovery middleware, the engine catches an exception and answers 500 with an empty
// body.
TEST_F(EngineTest, AFaultWithoutRecoveryStillGetsA500) {
    engine->GET("/boom", {[](Context&) { throw std::runtime_error("boom"); }});
    auto served = Serve("GET", "/boom");
    EXPECT_EQ(served.status, 500);
    EXPECT_EQ(served.body, "");
}

// Reads what a middleware wrote to a temporary file standing in for its stream.
class CapturedFd {
  public:
    // std::tmpfile makes an anonymous file that is deleted when it is closed in the destructor.
    CapturedFd() : file_(std::tmpfile()) {}
    ~CapturedFd() { std::fclose(file_); }
    int Fd() const { return fileno(file_); }
    std::string Text() const {
        std::string out;
        char buf[4096];
        ssize_t n;
        off_t at = 0;
        // pread reads from an explicit offset and leaves the descriptor's file position alone, so
        // the middleware writing through the same descriptor is not disturbed; the loop ends at
        // end of file (0) or on an error (-1).
        while ((n = pread(Fd(), buf, sizeof buf, at)) > 0) {
            out.append(buf, static_cast<size_t>(n));
            at += n;
        }
        return out;
    }

  private:
    std::FILE* file_;
};

TEST_F(EngineTest, RecoveryAnswers500WithEmptyBodyAndReportsWithoutTheAuthorizationValue) {
    CapturedFd log, report;
    engine->Use(platform::http::RequestLogger(log.Fd()));
    // The logger is installed before recovery, so the 500 that recovery sets is already in place
    // when the logger writes its line.
    engine->Use(platform::http::Recovery(report.Fd()));
    engine->GET("/boom", {[](Context& c) {
                              c.SetHeader("Content-Type", "application/json");
                              throw std::runtime_error("handler exploded");
                          },
                          Answer("never")});
    engine->GET("/answered-then-boom", {[](Context& c) {
                    c.Data(201, "text/plain", "partial");
                    // A thrown value that is not a std::exception is reported as "unknown fault",
                    // and the 201 answer written before the throw is kept.
                    throw 42;
                }});

    auto served = Serve("GET", "/boom", {{"Authorization", "Bearer secret-token-value"}, {"X-Other", "shown"}});
    EXPECT_EQ(served.status, 500);
    EXPECT_EQ(served.body, "");
    // The trail is empty because the throwing handler records nothing and "never" is skipped.
    EXPECT_TRUE(served.trail.empty());
    std::string text = report.Text();
    EXPECT_NE(text.find("handler exploded"), std::string::npos) << text;
    EXPECT_NE(text.find("GET /boom"), std::string::npos) << text;
    EXPECT_NE(text.find("Authorization: *"), std::string::npos) << text;
    EXPECT_NE(text.find("X-Other: shown"), std::string::npos) << text;
    EXPECT_EQ(text.find("secret-token-value"), std::string::npos) << text;
    EXPECT_NE(log.Text().find("| 500 |"), std::string::npos) << log.Text();

    // An answer produced before the fault stands.
    served = Serve("GET", "/answered-then-boom");
    EXPECT_EQ(served.status, 201);
    EXPECT_EQ(served.body, "partial");
    EXPECT_NE(report.Text().find("unknown fault"), std::string::npos);
}

TEST_F(EngineTest, LostClientGetsTheShortReportAndTheErrorInTheLogLine) {
    CapturedFd log, report;
    engine->Use(platform::http::RequestLogger(log.Fd()));
    engine->Use(platform::http::Recovery(report.Fd()));
    engine->GET("/x", {Answer("x")});

    Context c;
    c.MutableReq().method = "GET";
    c.MutableReq().path = "/x";
    c.MutableReq().headers = {{"Authorization", "Bearer hidden"}};
    engine->ServeContext(c);
    // The write error is set after the chain has run but before the after-write hooks, as happens
    // when the client has gone away while the answer was being written.
    c.SetWriteError("write tcp 127.0.0.1:8080->127.0.0.1:5000: broken pipe");
    c.RunAfterWrite();

    std::string line = log.Text();
    EXPECT_NE(line.find("Error #01: write tcp 127.0.0.1:8080->127.0.0.1:5000: broken pipe"), std::string::npos) << line;
    // The error is added to the request's single log line as "Error #01", not written as a line of
    // its own.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    std::string text = report.Text();
    EXPECT_NE(text.find("broken pipe"), std::string::npos) << text;
    EXPECT_NE(text.find("Authorization: *"), std::string::npos) << text;
    EXPECT_EQ(text.find("hidden"), std::string::npos) << text;
    EXPECT_EQ(text.find("panic"), std::string::npos) << "the short form only: " << text;
}

TEST_F(EngineTest, LoggerWritesOneLineWithStatusClientMethodAndPathWithQuery) {
    CapturedFd log;
    engine->Use(platform::http::RequestLogger(log.Fd()));
    engine->GET("/orders/:id", {Answer("x", 202)});
    Serve("GET", "/orders/9", {}, "a=1");
    // A newline in the path is written as %0A, so each request still takes exactly one log line.
    Serve("GET", "/new\nline", {});
    std::string text = log.Text();
    auto first = text.substr(0, text.find('\n'));
    EXPECT_NE(first.find("| 202 |"), std::string::npos) << first;
    EXPECT_NE(first.find("192.0.2.7"), std::string::npos) << first;
    // The method is padded to seven characters and followed by a space, so "GET" is followed by
    // five spaces before the quoted path and query.
    EXPECT_NE(first.find("GET     \"/orders/9?a=1\""), std::string::npos) << first;
    // The log descriptor is a file, not a terminal, so no colour escape codes are written.
    EXPECT_EQ(first.find("\033["), std::string::npos) << "no colours when not a terminal";
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << "a line break in the path stays escaped: " << text;
    EXPECT_NE(text.find("\"/new%0Aline\""), std::string::npos) << text;
}

// A request the server refuses before routing runs the global chain: it is
// logged, gets the ordinary cross-origin headers (even as a preflight) and
// the application's answer, and closes the connection.
TEST_F(EngineTest, RefusalsRunTheGlobalChainAndEndWithTheRefusalWriter) {
    CapturedFd log;
    engine->Use(platform::http::RequestLogger(log.Fd()));
    platform::http::CorsConfig cors;
    cors.AllowOrigins = {"*"};
    cors.AllowMethods = {"GET", "OPTIONS"};
    engine->Use(platform::http::Cors(cors));
    engine->NoRoute({Answer("fall-through")});

    auto refuse = [&](const std::string& method, const std::string& path) {
        Context c;
        c.MutableReq().method = method;
        c.MutableReq().path = path;
        c.MutableReq().headers = {{"Origin", "https://elsewhere.example"}, {"Host", "board.example"}};
        // A header set before Refuse, such as Retry-After, survives into the refusal.
        c.SetHeader("Retry-After", "1");
        // The refused OPTIONS request gets Allow-Origin but not Allow-Methods, so the refusal is
        // not answered as a preflight; the connection is marked to close.
        engine->Refuse(c, platform::http::refusals::kBodyTooLarge, {});
        c.RunAfterWrite();
        return std::make_tuple(c.StatusCode(), c.Resp().body, std::string(c.ResponseHeader("Content-Type")),
                               std::string(c.ResponseHeader("Access-Control-Allow-Origin")),
                               c.HasResponseHeader("Access-Control-Allow-Methods"), c.Resp().close,
                               std::string(c.ResponseHeader("Retry-After")));
    };
    // Without a writer: the status as plain text.
    EXPECT_EQ(refuse("OPTIONS", "/api/login"),
              std::make_tuple(413, std::string("413 Payload Too Large"), std::string("text/plain; charset=utf-8"),
                              std::string("*"), false, true, std::string("1")));
    // The refusal writer can read the status and RefusalMessage; when it writes nothing, as for
    // "/", the plain-text status answer is used.
    engine->OnRefusal([](Context& c) {
        if (c.Path().starts_with("/api/"))
            c.Data(c.StatusCode(), "application/json", "{\"message\":\"" + std::string(c.RefusalMessage()) + "\"}");
    });
    EXPECT_EQ(std::get<1>(refuse("POST", "/api/login")), "{\"message\":\"Request body too large\"}");
    EXPECT_EQ(std::get<1>(refuse("POST", "/")), "413 Payload Too Large");
    // No route or fall-through handler runs for a refusal, so "fall-through" never appears in the
    // trail.
    EXPECT_TRUE(trail.empty()) << "no route or fall-through handler runs";

    std::string lines = log.Text();
    // Each of the three refusals is logged with one line.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3) << lines;
    EXPECT_NE(lines.find("| 413 |"), std::string::npos) << lines;
    EXPECT_NE(lines.find("OPTIONS \"/api/login\""), std::string::npos) << lines;
}

TEST(ClientAddress, ForwardingHeadersCountOnlyFromALoopbackPeer) {
    struct Case {
        bool loopback;
        std::vector<platform::http::Header> headers;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {false, {}, "203.0.113.9"},
        {false, {{"X-Forwarded-For", "198.51.100.1"}}, "203.0.113.9"},
        {false, {{"X-Real-IP", "198.51.100.2"}}, "203.0.113.9"},
        {true, {{"X-Forwarded-For", " 198.51.100.1 , 10.0.0.1"}}, "198.51.100.1"},
        {true, {{"X-Real-IP", "198.51.100.2"}}, "198.51.100.2"},
        {true, {{"X-Forwarded-For", "198.51.100.1"}, {"X-Real-IP", "198.51.100.2"}}, "198.51.100.1"},
        {true, {}, "203.0.113.9"},
    };
    for (const auto& tc : cases) {
        Context c;
        c.MutableReq().remoteAddr = "203.0.113.9";
        c.MutableReq().peerIsTrustedProxy = tc.loopback;
        c.MutableReq().headers = tc.headers;
        EXPECT_EQ(c.ClientIP(), tc.expected);
    }
}

}  // namespace
