// The request pipeline, the page routes, the static mounts and the wire
// behaviour of the real server binary, over real HTTP. The server runs in a
// working folder whose parent holds small fixture pages and assets.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/connection.hpp"
#include "support/http_client.hpp"
#include "support/name_lock.hpp"
#include "support/server.hpp"

namespace {

using namespace testing_support;

// The fixture bodies all differ, so a test can tell which file the server chose by comparing the
// whole body; kIndex is also the answer expected for unknown paths and unrouted methods.
const std::string kIndex = "<!doctype html><title>main</title>index page\n";
const std::string kSummary = "<!doctype html><title>summary</title>summary page\n";
const std::string kKaizen = "<!doctype html><title>kaizen</title>kaizen page\n";
const std::string kTechGuide = "<!doctype html><title>guide</title>technician guide\n";
const std::string kAppJs = "console.log('board');\n";
// secret.txt sits in the root beside the pages, outside the static folder, and
// DotDotSegmentsAreRefused aims a dot-dot path at it.
const std::string kSecret = "not for the web\n";

// One server process serves every test in the suite, so tests share its log and state; tests that
// read the log capture the current output first and look only at what follows that offset.
class HttpTest : public ::testing::Test {
  protected:
    // The fixture tree is written before the server starts, because the server runs in
    // root/backend and serves pages from that folder's parent, so the files must exist before the
    // first request.
    static void SetUpTestSuite() {
        root = MakeTempDir("wo-http-pages");
        std::filesystem::create_directories(root + "/backend");
        std::filesystem::create_directories(root + "/static/sub");
        WriteFile(root + "/index.html", kIndex);
        WriteFile(root + "/summary.html", kSummary);
        WriteFile(root + "/kaizen.html", kKaizen);
        WriteFile(root + "/techguide.html", kTechGuide);
        WriteFile(root + "/static/app.js", kAppJs);
        WriteFile(root + "/static/style.css", "body{margin:0}\n");
        WriteFile(root + "/static/sub/deep.txt", "deep\n");
        WriteFile(root + "/secret.txt", kSecret);
        // Few hashing places, so that the API's workers are few (places plus
        // threads plus 4: 8) and a handful of blocked requests take them all.
        auto env = DefaultServerEnv();
        // The sum in the comment above is 2 + 2 + 4 = 8 workers. The blocked-worker test sends 24
        // registrations, more than the 8 workers, so some requests must stay queued.
        env["HASH_THREADS"] = "2";
        env["HASH_QUEUE"] = "2";
        // The server gets the default environment with the two hashing values overridden, and
        // root/backend as its working folder; the unique_ptr holds it until TearDownTestSuite
        // resets it.
        server = std::make_unique<ServerProcess>(ServerOptions{env, root + "/backend"});
    }
    static void TearDownTestSuite() { server.reset(); }

    // These are static because the whole suite shares one fixture tree and one server; the
    // out-of-class definitions below give them storage.
    static std::string root;
    static std::unique_ptr<ServerProcess> server;
};

std::string HttpTest::root;
std::unique_ptr<ServerProcess> HttpTest::server;

// This sends a request with an empty body. The last field is false here and in every Exchange and
// Write call of the file; only the redirected login request passes true.
HttpResponse Request(const std::string& method, const std::string& target,
                     std::vector<std::pair<std::string, std::string>> headers = {}) {
    return Send({method, target, std::move(headers), "", false});
}

// Only names beginning with Access-Control- are kept, so tests can compare the exact cross-origin
// set while ignoring Date, Content-Type and the rest; starts_with is case-sensitive, so names must
// arrive in this casing.
std::set<std::string> CorsHeaderNames(const HttpResponse& r) {
    std::set<std::string> names;
    for (const auto& [k, v] : r.headers)
        if (k.starts_with("Access-Control-")) names.insert(k);
    return names;
}

// This origin differs from the server's own host, so any request carrying it counts as
// cross-origin; the same-origin test uses localhost:8080 instead.
const std::pair<std::string, std::string> kOtherOrigin{"Origin", "http://elsewhere.example"};

// ---- cross-origin policy ----

TEST_F(HttpTest, CrossOriginPreflightOnAnyPathIs204WithThePreflightSetOnly) {
    // The paths cover a plain API route, one with a parameter, a page, an unknown path and a
    // static file. The same answer on all of them shows the preflight is handled before any
    // routing.
    for (std::string path : {"/api/login", "/api/workorders/3/take", "/summary", "/no/such/path", "/static/app.js"}) {
        auto r = Request("OPTIONS", path, {kOtherOrigin, {"Access-Control-Request-Method", "DELETE"}});
        EXPECT_EQ(r.status, 204) << path;
        EXPECT_EQ(r.body, "") << path;
        // Every header name is collected here, not only the cross-origin ones, so any extra header
        // such as Content-Length fails the check; Date is the only other name allowed.
        std::set<std::string> names;
        for (const auto& [k, v] : r.headers) names.insert(k);
        EXPECT_EQ(names, (std::set<std::string>{"Access-Control-Allow-Origin", "Access-Control-Allow-Credentials",
                                                "Access-Control-Allow-Methods", "Access-Control-Allow-Headers",
                                                "Access-Control-Max-Age", "Date"}))
            << path;
        EXPECT_EQ(r.Header("Access-Control-Allow-Origin"), "*");
        EXPECT_EQ(r.Header("Access-Control-Allow-Credentials"), "true");
        EXPECT_EQ(r.Header("Access-Control-Allow-Methods"), "GET,POST,PUT,PATCH,DELETE,OPTIONS");
        EXPECT_EQ(r.Header("Access-Control-Allow-Headers"), "Origin,Content-Type,Authorization");
        // 43200 seconds is 12 hours, so browsers may cache this preflight for that long.
        EXPECT_EQ(r.Header("Access-Control-Max-Age"), "43200");
    }
}

// With no Origin header, OPTIONS is not a preflight; it is routed like any unrouted method and
// falls through to the main page with 200.
TEST_F(HttpTest, OptionsWithoutOriginGetsTheMainPage) {
    auto r = Request("OPTIONS", "/api/login");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, kIndex);
    EXPECT_TRUE(CorsHeaderNames(r).empty());
}

TEST_F(HttpTest, CrossOriginAnswersCarryTheOrdinarySetWhateverTheStatus) {
    struct Case {
        std::string method, path;
        int status;
    };
    // The cases span a served page, a fall-through, a 404 folder, a 400 dot-dot refusal and a POST
    // on the root. They show the two headers are added whatever the status, including refusals
    // made before routing.
    for (const auto& tc : std::vector<Case>{{"GET", "/summary", 200},
                                            {"GET", "/static/missing.js", 200},
                                            {"GET", "/static/", 404},
                                            {"GET", "/x/../kaizen.html", 400},
                                            {"POST", "/", 200}}) {
        // A Cookie header makes this a credentialed request, yet the origin must still come back
        // as the wildcard rather than the sender's origin.
        auto r = Request(tc.method, tc.path, {kOtherOrigin, {"Cookie", "session=1"}});
        EXPECT_EQ(r.status, tc.status) << tc.path;
        EXPECT_EQ(CorsHeaderNames(r),
                  (std::set<std::string>{"Access-Control-Allow-Origin", "Access-Control-Allow-Credentials"}))
            << tc.path;
        EXPECT_EQ(r.Header("Access-Control-Allow-Origin"), "*") << "never the echoed origin";
        EXPECT_EQ(r.Header("Access-Control-Allow-Credentials"), "true");
        // No Vary header is expected, which fits an answer that never depends on the sender's
        // origin.
        EXPECT_FALSE(r.HasHeader("Vary"));
    }
}

TEST_F(HttpTest, SameOriginRequestsGetNoCrossOriginHeaders) {
    // Both the http and https forms of localhost:8080 count as same-origin, so neither GET nor
    // OPTIONS gains cross-origin headers.
    for (std::string origin : {"http://localhost:8080", "https://localhost:8080"}) {
        auto get = Request("GET", "/summary", {{"Origin", origin}});
        EXPECT_TRUE(CorsHeaderNames(get).empty()) << origin;
        auto options = Request("OPTIONS", "/summary", {{"Origin", origin}});
        EXPECT_EQ(options.status, 200) << "not a preflight: the main page";
        EXPECT_EQ(options.body, kIndex);
        EXPECT_TRUE(CorsHeaderNames(options).empty());
    }
}

// ---- routing rules ----

TEST_F(HttpTest, TrailingSlashRedirectsBypassTheMiddlewares) {
    // The output length taken here is the offset that StdoutSince reads from later, so log lines
    // written before this point are not searched.
    std::string before = server->Stdout();
    // The redirect keeps the query string and carries no cross-origin headers even with a foreign
    // origin, so redirects are answered before that middleware runs.
    auto summary = Request("GET", "/summary/?tab=2", {kOtherOrigin});
    EXPECT_EQ(summary.status, 301);
    EXPECT_EQ(summary.Header("Location"), "/summary?tab=2");
    EXPECT_TRUE(CorsHeaderNames(summary).empty());

    // The prefix "/board/" ends in a slash, yet joined with "kaizen" it gives "/board/kaizen" with
    // no doubled slash.
    auto prefixed = Request("GET", "/kaizen/", {{"X-Forwarded-Prefix", "/board/"}});
    EXPECT_EQ(prefixed.status, 301);
    EXPECT_EQ(prefixed.Header("Location"), "/board/kaizen");

    // A mount works the other way: the bare "/static" gains a slash.
    auto mount = Request("GET", "/static");
    EXPECT_EQ(mount.status, 301);
    EXPECT_EQ(mount.Header("Location"), "/static/");

    // A redirected POST gets 307, which in HTTP makes the client repeat the method and body; a 301
    // lets clients switch to GET.
    auto login = Send({"POST", "/api/login/", {kOtherOrigin, {"Content-Type", "application/json"}}, "{}", true});
    EXPECT_EQ(login.status, 307);
    EXPECT_EQ(login.Header("Location"), "/api/login");
    EXPECT_TRUE(CorsHeaderNames(login).empty());

    // The root request checks that "/" keeps its slash. It also gives StdoutSince a marker to wait
    // for, since its log line follows the redirects.
    EXPECT_EQ(Request("GET", "/").status, 200) << "the root is never redirected";
    // Redirects write no request log line. (A line of the test before may
    // still trail in: lines are written after their answers.)
    std::string logged = server->StdoutSince(before.size(), "\"/\"");
    // The quotes limit each search to the exact logged path, so "/summary/?tab=2" cannot match a
    // line for "/summary?tab=2".
    for (std::string redirected : {"\"/summary/?tab=2\"", "\"/kaizen/\"", "\"/static\"", "\"/api/login/\""})
        EXPECT_EQ(logged.find(redirected), std::string::npos) << redirected << " was logged:\n" << logged;
}

// Wrong methods on known routes and unknown API paths alike get the main page with 200, not 405 or
// 404.
TEST_F(HttpTest, NoMethodNotAllowedAnswers) {
    for (auto [method, path] : std::vector<std::pair<std::string, std::string>>{{"GET", "/api/login"},
                                                                                {"PUT", "/api/register"},
                                                                                {"DELETE", "/summary"},
                                                                                {"PATCH", "/"},
                                                                                {"GET", "/api/nope"}}) {
        auto r = Request(method, path);
        EXPECT_EQ(r.status, 200) << method << " " << path;
        EXPECT_EQ(r.body, kIndex) << method << " " << path;
        EXPECT_TRUE(r.Header("Content-Type").starts_with("text/html")) << method << " " << path;
    }
}

// Matching uses the raw path. A different letter case or a doubled slash misses the route and
// falls through to the main page; the path is not normalised to /summary.
TEST_F(HttpTest, MatchingIsCaseSensitiveAndDoesNotCleanPaths) {
    EXPECT_EQ(Request("GET", "/Summary").body, kIndex);
    EXPECT_EQ(Request("GET", "//summary").body, kIndex);
}

// ---- pages ----

TEST_F(HttpTest, PageRoutesAndFallThroughPages) {
    // body refers to the file-level constants, which outlive the cases vector, so the reference
    // stays valid through the loop.
    struct Case {
        std::string path;
        const std::string& body;
    };
    // Each page answers at its short route, its /src/ file path and its bare file name. The last
    // case shows a query string does not affect matching.
    const std::vector<Case> cases = {
        {"/", kIndex},
        {"/techguide", kTechGuide},
        {"/src/techguide.html", kTechGuide},
        {"/summary", kSummary},
        {"/src/summary.html", kSummary},
        {"/kaizen", kKaizen},
        {"/src/kaizen.html", kKaizen},
        {"/kaizen.html", kKaizen},
        {"/summary.html", kSummary},
        {"/techguide.html", kTechGuide},
        {"/anything/else", kIndex},
        {"/summary?x=1", kSummary},
    };
    for (const auto& tc : cases) {
        auto r = Request("GET", tc.path);
        EXPECT_EQ(r.status, 200) << tc.path;
        EXPECT_EQ(r.body, tc.body) << tc.path;
        EXPECT_TRUE(r.Header("Content-Type").starts_with("text/html")) << tc.path;
        // Every page carries Last-Modified; PagesAnswerConditionalRequests depends on it.
        EXPECT_TRUE(r.HasHeader("Last-Modified")) << tc.path;
    }
    // Page routes exist for GET only, so any other method falls through to the main page rather
    // than the page.
    for (std::string method : {"POST", "PUT", "PATCH", "DELETE"})
        EXPECT_EQ(Request(method, "/kaizen").body, kIndex) << method << ": only GET routes exist for pages";
}

// index.html is redirected to the relative "./" with its query kept, so it resolves to the folder
// the request came from.
TEST_F(HttpTest, IndexHtmlIsRedirectedToTheDirectoryForm) {
    auto r = Request("GET", "/index.html?v=1");
    EXPECT_EQ(r.status, 301);
    EXPECT_EQ(r.Header("Location"), "./?v=1");
}

// The answer as it comes off the wire, so a body sent after HEAD's header
// cannot hide behind a client that skips it.
std::string RawHead(const std::string& target) {
    // Connection: close lets the exchange end when the server closes, so any bytes sent after the
    // header appear in the returned text.
    return RawExchange("HEAD " + target + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
}

TEST_F(HttpTest, HeadOnAPageGetsTheMainPagesHeadersAndNoBody) {
    // Pages have GET routes only: HEAD falls through to the main page.
    std::string answer = RawHead("/summary");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
    // The length matches kIndex, not kSummary, which shows HEAD fell through to the main page.
    EXPECT_NE(answer.find("\r\nContent-Length: " + std::to_string(kIndex.size()) + "\r\n"), std::string::npos)
        << answer;
    EXPECT_TRUE(answer.ends_with("\r\n\r\n")) << "a body followed the header:\n" << answer;
}

TEST_F(HttpTest, DotDotSegmentsAreRefused) {
    // "%2e%2e" decodes to "..", so the refusal also catches the encoded form.
    for (std::string path : {"/x/../kaizen.html", "/../secret.txt", "/a/%2e%2e/b"}) {
        auto r = Request("GET", path);
        EXPECT_EQ(r.status, 400) << path;
        EXPECT_EQ(r.body, "invalid URL path\n") << path;
    }
}

// ---- static mounts ----

TEST_F(HttpTest, StaticMountsServeAssetsUnderBothPrefixes) {
    // Both prefixes serve the same folder, so every check is repeated for each.
    for (std::string prefix : {"/static", "/src/static"}) {
        auto js = Request("GET", prefix + "/app.js");
        EXPECT_EQ(js.status, 200) << prefix;
        EXPECT_EQ(js.body, kAppJs) << prefix;
        // Only "javascript" must appear, so either the text/ or the application/ form of the type
        // passes.
        EXPECT_NE(js.Header("Content-Type").find("javascript"), std::string::npos) << prefix;
        auto css = Request("GET", prefix + "/style.css");
        EXPECT_TRUE(css.Header("Content-Type").starts_with("text/css")) << prefix;
        EXPECT_EQ(Request("GET", prefix + "/sub/deep.txt").body, "deep\n") << prefix;
        // Unlike pages, static mounts answer HEAD themselves, with the asset's own length and no
        // body.
        std::string head = RawHead(prefix + "/app.js");
        EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head;
        EXPECT_NE(head.find("\r\nContent-Length: " + std::to_string(kAppJs.size()) + "\r\n"), std::string::npos)
            << head;
        EXPECT_TRUE(head.ends_with("\r\n\r\n")) << "a body followed the header:\n" << head;
    }
}

// A file absent from the static folder gets the main page with 200, not a 404.
TEST_F(HttpTest, MissingAssetsGetTheMainPage) {
    for (std::string path : {"/static/missing.js", "/src/static/nope/x.css"}) {
        auto r = Request("GET", path);
        EXPECT_EQ(r.status, 200) << path;
        EXPECT_EQ(r.body, kIndex) << path;
    }
}

// A folder with no index gives 404 and no listing. A folder path without its slash is redirected
// to the relative "sub/".
TEST_F(HttpTest, FolderWithoutIndexIsNeverListed) {
    auto r = Request("GET", "/static/");
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body.find("app.js"), std::string::npos) << r.body;
    auto sub = Request("GET", "/static/sub");
    EXPECT_EQ(sub.status, 301);
    EXPECT_EQ(sub.Header("Location"), "sub/");
}

TEST_F(HttpTest, PagesAnswerConditionalRequests) {
    auto page = Request("GET", "/kaizen");
    ASSERT_EQ(page.status, 200);
    // Sending back the page's own Last-Modified asks whether it changed since then; the file has
    // not changed, so the answer is 304 with an empty body.
    auto unchanged = Request("GET", "/kaizen", {{"If-Modified-Since", page.Header("Last-Modified")}});
    EXPECT_EQ(unchanged.status, 304);
    EXPECT_EQ(unchanged.body, "");
}

// ---- the wire ----

TEST_F(HttpTest, PipelinedBurstIsAnsweredInOrder) {
    // Each path is paired with a pointer to its expected body, so answer i can be checked against
    // the request sent at position i.
    const std::vector<std::pair<std::string, const std::string*>> paths = {{"/summary", &kSummary},
                                                                           {"/kaizen", &kKaizen},
                                                                           {"/static/app.js", &kAppJs},
                                                                           {"/", &kIndex},
                                                                           {"/techguide", &kTechGuide}};
    std::string burst;
    // The 100 requests cycle through five paths, so request i asks for paths[i % 5]; for example i
    // = 7 asks for /kaizen. Only request 99 asks to close, so the server should send all 100
    // answers and then end the connection.
    for (int i = 0; i < 100; ++i) {
        burst += "GET " + paths[static_cast<size_t>(i) % paths.size()].first + " HTTP/1.1\r\nHost: localhost:8080\r\n";
        if (i == 99) burst += "Connection: close\r\n";
        burst += "\r\n";
    }
    auto answers = ParseResponses(RawExchange(burst));
    ASSERT_EQ(answers.size(), 100u);
    for (size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i].status, 200) << i;
        EXPECT_EQ(answers[i].body, *paths[i % paths.size()].second) << "answer " << i << " out of order";
    }
    EXPECT_EQ(answers.back().Header("Connection"), "close");
}

TEST_F(HttpTest, KeepAliveHttp10AndConnectionClose) {
    // One connection is reused for three exchanges, so the server must keep it open between
    // answers.
    KeepAliveConnection kept;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(kept.Exchange({"GET", "/summary", {}, "", false}).body, kSummary);

    KeepAliveConnection closing;
    auto last = closing.Exchange({"GET", "/summary", {{"Connection", "close"}}, "", false});
    EXPECT_EQ(last.Header("Connection"), "close");
    // The server, not the client, ends the connection after an answer marked close.
    EXPECT_TRUE(closing.ClosedByServer());

    // Without keep-alive, an HTTP/1.0 connection ends after one answer, so the second pipelined
    // request gets none.
    auto old = ParseResponses(RawExchange("GET /kaizen HTTP/1.0\r\n\r\nGET /summary HTTP/1.0\r\n\r\n"));
    ASSERT_EQ(old.size(), 1u) << "an HTTP/1.0 connection ends after one answer";
    EXPECT_EQ(old[0].body, kKaizen);
    EXPECT_EQ(old[0].Header("Connection"), "close");

    // With keep-alive, the first HTTP/1.0 request leaves the connection open for a second answer.
    // The second request lacks the header, so the connection ends after it.
    auto oldKept = ParseResponses(
        RawExchange("GET /kaizen HTTP/1.0\r\nConnection: keep-alive\r\n\r\nGET /summary HTTP/1.0\r\n\r\n"));
    ASSERT_EQ(oldKept.size(), 2u);
    EXPECT_EQ(oldKept[0].Header("Connection"), "keep-alive");
    EXPECT_EQ(oldKept[1].body, kSummary);
}

TEST_F(HttpTest, OversizedHeadersAndBodiesAreRefusedBeforeAnyHandler) {
    std::string before = server->Stdout();
    // A 70 KiB header is refused with 431 while the 60 KiB one below is served, so the header
    // limit lies between those two sizes.
    std::string bigHeader =
        "GET /summary?refused-header HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(70 * 1024, 'a') + "\r\n\r\n";
    auto header = ParseResponses(RawExchange(bigHeader));
    ASSERT_EQ(header.size(), 1u);
    EXPECT_EQ(header[0].status, 431);
    EXPECT_EQ(header[0].Header("Connection"), "close");

    // Content-Length declares 2 MiB (2097152 bytes) but only 64 KiB follows, so the 413 answers
    // the declared length without the whole body arriving.
    std::string bigBody =
        "POST /api/login?refused-body HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(2 * 1024 * 1024) +
        "\r\n\r\n" + std::string(64 * 1024, '{');
    auto body = ParseResponses(RawExchange(bigBody));
    ASSERT_EQ(body.size(), 1u);
    EXPECT_EQ(body[0].status, 413);
    EXPECT_EQ(body[0].Header("Connection"), "close");

    std::string chunked = "POST /api/login?refused-chunks HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Twenty chunks of 0x10000 (65536) bytes make 1310720 bytes. No final zero-size chunk is sent,
    // so the 413 must come while the body is still streaming.
    for (int i = 0; i < 20; ++i) chunked += "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
    auto chunks = ParseResponses(RawExchange(chunked));
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].status, 413);

    // This request ends the test and carries the marker that StdoutSince waits for.
    std::string nearLimit = "GET /summary?served-near-limit HTTP/1.1\r\nHost: x\r\nConnection: close\r\nX-Big: " +
                            std::string(60 * 1024, 'a') + "\r\n\r\n";
    auto fine = ParseResponses(RawExchange(nearLimit));
    ASSERT_EQ(fine.size(), 1u);
    EXPECT_EQ(fine[0].body, kSummary);

    // Refusals are logged like any answer.
    std::string logged = server->StdoutSince(before.size(), "served-near-limit");
    EXPECT_NE(logged.find("served-near-limit"), std::string::npos) << logged;
    // Log lines show the status between bars and the path with its query in quotes, so each
    // refusal is found by its status and its path.
    for (std::string line : {"| 431 |", "\"/summary?refused-header\"", "| 413 |", "\"/api/login?refused-body\"",
                             "\"/api/login?refused-chunks\""})
        EXPECT_NE(logged.find(line), std::string::npos) << line << " in\n" << logged;
}

TEST_F(HttpTest, MalformedRequestsGet400) {
    for (std::string raw :
         {"GET /bad%zz HTTP/1.1\r\nHost: x\r\n\r\n", "NOT A REQUEST\r\n\r\n", "GET / HTTP/1.1\r\nBad Header\r\n\r\n"}) {
        auto answers = ParseResponses(RawExchange(raw));
        ASSERT_EQ(answers.size(), 1u) << raw;
        EXPECT_EQ(answers[0].status, 400) << raw;
    }
}

TEST_F(HttpTest, RequestLogLineGoesToStandardOutput) {
    std::string before = server->Stdout();
    Request("GET", "/summary?from=log-test", {{"X-Forwarded-For", "198.51.100.23"}});
    std::string line = server->StdoutSince(before.size(), "log-test");
    // Exactly one newline means this request wrote exactly one log line.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    EXPECT_NE(line.find("| 200 |"), std::string::npos) << line;
    EXPECT_NE(line.find("GET"), std::string::npos) << line;
    EXPECT_NE(line.find("\"/summary?from=log-test\""), std::string::npos) << line;
    // The client connects from loopback, as a local reverse proxy would.
    EXPECT_NE(line.find("198.51.100.23"), std::string::npos) << line;
    // "\033[" starts a terminal colour escape; the log must be plain text.
    EXPECT_EQ(line.find("\033["), std::string::npos) << "no colours into a file";
}

// Pages and static files are answered on the I/O threads: they keep coming
// while every worker waits on the database (here for a lock that the test
// holds, in registrations of one name).
TEST_F(HttpTest, PagesAndStaticFilesAreAnsweredWhileEveryWorkerIsBlocked) {
    // Each of the 24 connections sends a registration for the locked name, so each one takes a
    // worker and waits.
    NameLock lock("late");
    constexpr int kRequests = 24;
    std::vector<std::unique_ptr<KeepAliveConnection>> blocked;
    for (int i = 0; i < kRequests; ++i) {
        blocked.push_back(std::make_unique<KeepAliveConnection>());
        blocked.back()->Write(Registration("late"));
    }
    // Every worker holds one waiting statement once the count stops growing.
    int waiting = -1;
    // The count is read every 300 ms and is accepted only when two readings in a row are equal and
    // positive, meaning workers have stopped picking up queued requests.
    ASSERT_TRUE(Eventually([&] {
        int before = waiting;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        waiting = NameLock::Waiting();
        return waiting > 0 && waiting == before;
    }));
    // With 8 workers and 24 requests, a count below 24 shows requests are still queued, so every
    // worker is taken.
    ASSERT_LT(waiting, kRequests) << "no request is left queued: the workers were not all taken";

    EXPECT_EQ(Request("GET", "/").body, kIndex);
    EXPECT_EQ(Request("GET", "/summary").body, kSummary);
    EXPECT_EQ(Request("GET", "/static/app.js").body, kAppJs);
    EXPECT_EQ(Request("GET", "/api/nope").body, kIndex) << "the fall-through page";
    EXPECT_EQ(Request("OPTIONS", "/api/login", {kOtherOrigin}).status, 204);
    // An unchanged count shows that the answers above came while the workers were still blocked.
    EXPECT_EQ(NameLock::Waiting(), waiting) << "the workers were still blocked";

    // Then every waiting request is answered; one registration wins the
    // name (the losers meet the unique key: 409, also after an insert the
    // database ended as a deadlock and that ran again; those that found
    // every hashing place taken got 503).
    lock.Release();
    int created = 0;
    for (auto& c : blocked) {
        int status = c->Read().status;
        // Only one registration can own the name, so exactly one 201 is expected among the 24
        // answers.
        EXPECT_TRUE(status == 201 || status == 409 || status == 503) << status;
        created += status == 201 ? 1 : 0;
    }
    EXPECT_EQ(created, 1);
}

TEST_F(HttpTest, ThousandConcurrentKeepAliveConnections) {
    // 1000 open connections need at least 1000 file descriptors in this process, so the limit is
    // raised first.
    RaiseOwnFileLimit();
    std::vector<std::unique_ptr<KeepAliveConnection>> connections;
    connections.reserve(1000);
    for (int i = 0; i < 1000; ++i) connections.push_back(std::make_unique<KeepAliveConnection>());
    for (int round = 0; round < 2; ++round) {
        // All requests are written before any answer is read, so the 1000 requests are in flight
        // at once; round 1 reuses each connection, which shows every one stayed open.
        for (auto& c : connections) c->Write({"GET", round == 0 ? "/kaizen" : "/static/app.js", {}, "", false});
        int ok = 0;
        for (auto& c : connections) {
            auto r = c->Read();
            if (r.status == 200 && r.body == (round == 0 ? kKaizen : kAppJs)) ++ok;
        }
        EXPECT_EQ(ok, 1000) << "round " << round;
    }
}

}  // namespace
