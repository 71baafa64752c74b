// What one client can make the server hold or do to the others, probed over
// real sockets against the real binary: caps on what is read before a
// handler runs, request framing that could smuggle a second request,
// time-outs where a peer stalls (the client or the database), bcrypt load
// and password guessing, oversized checklists and fields, forged log lines,
// the duplicate-registration race and links out of the static folder.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/connection.hpp"
#include "support/database.hpp"
#include "support/http_client.hpp"
#include "support/process.hpp"
#include "support/raw_socket.hpp"
#include "support/server.hpp"

namespace {

using namespace testing_support;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The one password used by Register for every member, and as the right password in Login.
constexpr const char* kPassword = "Secret123";
const std::string kAppJs = "console.log('board');\n";
const std::string kSecret = "not for the web\n";
const std::string kMainPage = "<html>main page</html>";

// A folder whose backend/ is the server's working directory, with a page,
// a static folder and a file beside it that must never be served.
std::string MakeSite() {
    // root/backend becomes the server's working directory, and index.html one level up is the main
    // page. static/ holds app.js and three links. outside.txt points by absolute path to
    // secret.txt outside static, and passwd to /etc/passwd. inside.js is a relative link to app.js
    // that stays inside the folder.
    std::string root = MakeTempDir("wo-hostile");
    std::filesystem::create_directories(root + "/backend");
    std::filesystem::create_directories(root + "/static");
    WriteFile(root + "/index.html", kMainPage);
    WriteFile(root + "/static/app.js", kAppJs);
    WriteFile(root + "/secret.txt", kSecret);
    std::filesystem::create_symlink(root + "/secret.txt", root + "/static/outside.txt");
    std::filesystem::create_symlink("/etc/passwd", root + "/static/passwd");
    std::filesystem::create_symlink("app.js", root + "/static/inside.js");
    return root;
}

std::unique_ptr<ServerProcess> StartServer(const std::map<std::string, std::string>& settings = {}) {
    // Static local: the site is built once, on the first call, and every server started later in
    // the test process shares it.
    static const std::string root = MakeSite();
    return StartServerIn(root + "/backend", settings);
}

std::string Repeat(const std::string& part, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += part;
    return out;
}

// "HTTP/1.1 " is 9 bytes, so bytes 9 to 11 hold the code: "HTTP/1.1 413 ..." gives 413. An answer
// shorter than 12 bytes, such as nothing at all when the server closes without replying, gives 0.
int StatusOf(const std::string& raw) { return raw.size() >= 12 ? std::stoi(raw.substr(9, 3)) : 0; }

boost::json::value Json(const HttpResponse& r) { return boost::json::parse(r.body); }

// The answer's "message", or its whole body when it has none.
std::string Message(const HttpResponse& r) {
    // boost::json::parse throws on a body that is not JSON. A non-object, or an object without a
    // string "message", yields the raw body.
    auto parsed = boost::json::parse(r.body);
    const auto* message = parsed.is_object() ? parsed.as_object().if_contains("message") : nullptr;
    return message != nullptr && message->is_string() ? std::string(message->as_string()) : r.body;
}

HttpResponse Register(const std::string& name, const std::string& avatar = "") {
    boost::json::object body{{"name", name}, {"password", kPassword}};
    // The avatar is sent only when non-empty, so the default registers without one.
    if (!avatar.empty()) body["avatar"] = avatar;
    return SendJson("POST", "/api/register", boost::json::serialize(body));
}

HttpResponse Login(const std::string& name, const std::string& password, const std::string& address = "") {
    HttpRequest req{"POST",
                    "/api/login",
                    {{"Content-Type", "application/json"}},
                    boost::json::serialize(boost::json::object{{"name", name}, {"password", password}}),
                    true};
    // Without an address, no X-Forwarded-For is sent. With one, a single test client can pose as
    // many addresses, as the per-address throttle cases need.
    if (!address.empty()) req.headers.push_back({"X-Forwarded-For", address});
    return Send(req);
}

std::string Token(const HttpResponse& registered) {
    // at() throws when the answer has no data.token, for example after a failed registration.
    return std::string(Json(registered).at("data").at("token").as_string());
}

// The first column of the first row; at() throws on an empty result.
std::string Scalar(const std::string& sql) { return TestDatabase::Get().Query(sql).at(0).at(0); }

double Median(std::vector<double> values) {
    // Sorts a copy and takes the upper middle for an even count: 30 values give index 15, the 16th
    // smallest. Callers never pass an empty vector.
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Milliseconds each of n sequential GET /api/members took.
std::vector<double> MembersLatencies(int n) {
    std::vector<double> ms;
    for (int i = 0; i < n; ++i) {
        // Requests run one after another and each is timed alone, so a value is one request's
        // latency with no overlap from the others.
        auto start = Clock::now();
        auto r = Get("/api/members");
        EXPECT_EQ(r.status, 200);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return ms;
}

class HostileClientsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fresh database for each test. The triggers are dropped because a test that stops
        // between creating and dropping one would leave inserts slowed or refused for every later
        // test.
        TestDatabase::Get().Reset();
        // Left behind by a test that failed half-way.
        TestDatabase::Get().Exec("DROP TRIGGER IF EXISTS slow_member; DROP TRIGGER IF EXISTS refuse_order");
    }
};

// ---- what is read before a handler runs ----

TEST_F(HostileClientsTest, ChunkExtensionsTrailersAndBodiesAreCappedAndTheConnectionClosed) {
    auto server = StartServer();
    // Chunked framing with no Content-Length, so each case's body is read through the chunk
    // decoder.
    const std::string head = "POST /api/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    struct Case {
        const char* what;
        std::string body;
        int status;
    };
    // No single extension in the second case is large; 80 chunks of 1000-byte extensions add up to
    // 80,000 bytes. In the last case a chunk size of hex 100000 is 1,048,576 bytes, so two chunks
    // bring 2 MiB. The test expects 413 there, where the other cases expect 400.
    const Case cases[] = {
        {"one endless chunk extension", "1;" + std::string(300 * 1024, 'e'), 400},
        {"many chunks whose extensions add up", Repeat("1;" + std::string(1000, 'e') + "\r\nx\r\n", 80) + "0\r\n\r\n",
         400},
        {"an endless trailer", "1\r\nx\r\n0\r\nX-Trailer: " + std::string(300 * 1024, 't'), 400},
        {"many trailer fields", "1\r\nx\r\n0\r\n" + Repeat("X-T: " + std::string(100, 't') + "\r\n", 1000), 400},
        {"chunks beyond the body limit", Repeat("100000\r\n" + std::string(0x100000, 'b') + "\r\n", 2), 413},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto start = Clock::now();
        // The exchange is allowed 20 s. The check below, under 15 s, shows the server closed the
        // connection rather than the exchange timing out.
        std::string raw = RawExchange(head + c.body, 20s);
        EXPECT_EQ(StatusOf(raw), c.status) << raw.substr(0, 200);
        EXPECT_NE(raw.find("Connection: close"), std::string::npos);
        // The server closed the connection: the exchange did not run into its time-out.
        EXPECT_LT(Clock::now() - start, 15s);
        // Exactly one response: after the refusal nothing else on the connection was answered.
        EXPECT_EQ(ParseResponses(raw).size(), 1u);
    }
    // The server still serves other requests after these connections.
    EXPECT_EQ(Get("/api/members").status, 200);
}

// Any coding but one "chunked" is refused: one the server does not decode
// (gzip, even before chunked) as not implemented, chunked twice as
// malformed.
TEST_F(HostileClientsTest, TransferCodingsOtherThanChunkedAreRefusedSoNothingIsSmuggled) {
    auto server = StartServer();
    // A complete second request sits where the body would be. If the server read it as the next
    // request on the connection, "/smuggled" would appear in the request log.
    const std::string smuggled = "GET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n";
    struct Case {
        const char* coding;
        int status;
    };
    const Case cases[] = {
        {"gzip", 501},          {"gzip, chunked", 501}, {"identity", 501},
        {"chunked, gzip", 501}, {"xchunked", 501},      {"chunked, chunked", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.coding);
        // Remembers how far stdout reached, so only lines logged after this exchange are searched.
        // The 100 ms pause gives the log time to be written.
        size_t logged = server->Stdout().size();
        std::string raw =
            RawExchange("POST /api/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: " + std::string(c.coding) +
                        "\r\n\r\n" + smuggled);
        auto answers = ParseResponses(raw);
        ASSERT_EQ(answers.size(), 1u) << raw;
        EXPECT_EQ(answers[0].status, c.status);
        EXPECT_EQ(answers[0].Header("Connection"), "close");
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(server->Stdout().substr(logged).find("/smuggled"), std::string::npos);
    }
}

TEST_F(HostileClientsTest, RequestsNeedOneValidHost) {
    auto server = StartServer();
    struct Case {
        const char* request;
        int status;
    };
    // Refused: no Host, two Hosts, an empty one, one with a space, with "/" and "@", with two
    // ports, or quoted, the last even under HTTP/1.0. Accepted: a bracketed IPv6 address with
    // port, a name with port, HTTP/1.0 with no Host at all, and a plain name.
    const Case cases[] = {
        {"GET /api/members HTTP/1.1\r\n\r\n", 400},
        {"GET /api/members HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
        {"GET /api/members HTTP/1.1\r\nHost:\r\n\r\n", 400},
        {"GET /api/members HTTP/1.1\r\nHost: a b\r\n\r\n", 400},
        {"GET /api/members HTTP/1.1\r\nHost: a/b@c\r\n\r\n", 400},
        {"GET /api/members HTTP/1.1\r\nHost: a:80:90\r\n\r\n", 400},
        {"GET /api/members HTTP/1.0\r\nHost: \"a\"\r\n\r\n", 400},
        {"GET /api/members HTTP/1.1\r\nHost: [::1]:8080\r\nConnection: close\r\n\r\n", 200},
        {"GET /api/members HTTP/1.1\r\nHost: board.example:8080\r\nConnection: close\r\n\r\n", 200},
        {"GET /api/members HTTP/1.0\r\n\r\n", 200},
        {"GET /api/members HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        std::string raw = RawExchange(c.request);
        EXPECT_EQ(StatusOf(raw), c.status) << raw.substr(0, 200);
        if (c.status == 400) {
            EXPECT_NE(raw.find("Connection: close"), std::string::npos);
        }
    }
}

TEST_F(HostileClientsTest, TheTrailingSlashRedirectEscapesTheQueryItEchoes) {
    auto server = StartServer();
    auto r = Get("/api/members/?a='onmouseover=alert(1)'&b=1");
    ASSERT_EQ(r.status, 301) << r.body;
    // The query echoed in the redirect page is HTML-escaped, quote to &#39; and & to &amp;. The
    // Location header keeps the query as sent.
    EXPECT_EQ(r.body.find("'onmouseover"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("&#39;onmouseover=alert(1)&#39;&amp;b=1"), std::string::npos) << r.body;
    EXPECT_EQ(r.Header("Location"), "/api/members?a='onmouseover=alert(1)'&b=1");
}

// ---- time-outs ----

TEST_F(HostileClientsTest, SlowHeadersAndStalledBodiesAreClosedButIdleConnectionsStay) {
    // Two-second limits on reading the header and the body. The idle case below waits 3 s to show
    // idle time is not counted against either.
    auto server = StartServer({{"HEADER_TIMEOUT", "2"}, {"BODY_TIMEOUT", "2"}});

    // One byte every 400 ms: never a pause long enough to look idle.
    {
        RawSocket slow;
        auto start = Clock::now();
        bool open = slow.Send("GET / HTTP/1.1\r\nHost: x\r\n");
        std::string got;
        // One byte is sent, then the loop waits up to 400 ms to hear back. It ends when a send or
        // read reports the connection gone, or after 10 s. A cut between 1.5 s and 6 s shows the
        // header limit runs from the header's start, not from its last byte.
        while (open && Clock::now() - start < 10s) {
            open = slow.Send("X") && slow.Read(got, 400ms);
        }
        auto held = Clock::now() - start;
        EXPECT_FALSE(open) << "a trickled header was never cut off";
        EXPECT_GE(held, 1500ms);
        EXPECT_LT(held, 6s);
    }
    // A body that stops arriving.
    {
        RawSocket stalled;
        // Content-Length promises 100 bytes but only 8 arrive, and the connection must close well
        // before the 8 s wait ends.
        ASSERT_TRUE(stalled.Send("POST /api/login HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{\"name\":"));
        auto start = Clock::now();
        std::string got;
        bool open = stalled.Read(got, 8s);
        EXPECT_FALSE(open) << "a stalled body was never cut off";
        EXPECT_LT(Clock::now() - start, 6s);
    }
    // A body that keeps arriving, slowly, is read to the end.
    {
        // 12 bytes at 300 ms each take about 3.6 s, longer than the 2 s body limit, yet no gap
        // exceeds 300 ms. A status (400), rather than a cut connection, shows the limit applies to
        // stalls, not to total time.
        RawSocket trickle;
        const std::string body = "{\"name\":\"x\"}";
        ASSERT_TRUE(trickle.Send("POST /api/login HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n"));
        for (char ch : body) {
            std::this_thread::sleep_for(300ms);
            ASSERT_TRUE(trickle.Send(std::string(1, ch)));
        }
        std::string got;
        trickle.Read(got, 8s);
        EXPECT_EQ(StatusOf(got), 400) << got;
    }
    // Idle keep-alive connections, before and between requests, stay open.
    {
        RawSocket idle;
        // 3 s idle before the first request and again between requests, beyond both 2 s limits,
        // yet the connection still answers.
        std::this_thread::sleep_for(3s);
        ASSERT_TRUE(idle.Send("GET /api/members HTTP/1.1\r\nHost: x\r\n\r\n"));
        std::string got;
        EXPECT_TRUE(idle.Read(got, 1s));
        EXPECT_EQ(StatusOf(got), 200) << got;
        std::this_thread::sleep_for(3s);
        got.clear();
        ASSERT_TRUE(idle.Send("GET /api/members HTTP/1.1\r\nHost: x\r\n\r\n"));
        EXPECT_TRUE(idle.Read(got, 1s));
        EXPECT_EQ(StatusOf(got), 200) << got;
    }
}

// Whether every thread of the process has stopped: SIGSTOP reaches a busy
// machine's threads one by one, and a thread not yet stopped still answers.
bool AllThreadsStopped(pid_t pid) {
    // Each thread has a stat file. The state letter follows the command name's closing parenthesis
    // and a space; the last ')' is used because the name may itself contain one. T or t means
    // stopped. A stat too short to hold a state counts as not stopped.
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        const std::string stat = ReadFile(task.path().string() + "/stat");
        const size_t end = stat.rfind(')');
        if (end == std::string::npos || end + 2 >= stat.size()) return false;
        const char state = stat[end + 2];
        if (state != 'T' && state != 't') return false;
    }
    return true;
}

// Stops the test database's server process for the lifetime of the object.
class StoppedDatabase {
  public:
    // The pid comes from mysqld.pid in the database directory. After SIGSTOP the constructor polls
    // every 5 ms until all threads show stopped, going on regardless after 10 s. The destructor's
    // SIGCONT runs even when the test fails inside the scope.
    StoppedDatabase() : pid_(std::stoi(ReadFile(TestDatabase::Get().Dir() + "/mysqld.pid"))) {
        kill(pid_, SIGSTOP);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!AllThreadsStopped(pid_) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~StoppedDatabase() { kill(pid_, SIGCONT); }
    // Copies are deleted so exactly one object sends the one SIGCONT.
    StoppedDatabase(const StoppedDatabase&) = delete;
    StoppedDatabase& operator=(const StoppedDatabase&) = delete;

  private:
    pid_t pid_;
};

TEST_F(HostileClientsTest, AStoppedDatabaseFailsCallsAfterTheReadTimeOutAndAFullQueueAnswers503) {
    // Database timeouts of 2 s, and a worker queue of one.
    auto server = StartServer(
        {{"DB_READ_TIMEOUT", "2"}, {"DB_WRITE_TIMEOUT", "2"}, {"DB_CONNECT_TIMEOUT", "2"}, {"WORKER_QUEUE", "1"}});
    ASSERT_EQ(Get("/api/members").status, 200);
    {
        StoppedDatabase stopped;
        auto start = Clock::now();
        // With the database frozen, a single request ends in a 500 within 12 s instead of hanging.
        auto r = Get("/api/members");
        EXPECT_EQ(r.status, 500) << r.body;
        EXPECT_LT(Clock::now() - start, 12s);

        // Every worker waits for the database; one request may queue, the
        // rest are refused at once, readable by a page of another origin.
        size_t logged = server->Stdout().size();
        // 40 clients at once. The workers are stuck on the database and one request may queue, so
        // the rest get a 503 at once. A 503 carries Retry-After 1, closes the connection, and
        // allows any origin so a page elsewhere can read it.
        std::vector<HttpResponse> answers(40);
        std::vector<std::thread> clients;
        for (auto& answer : answers)
            clients.emplace_back([&answer] {
                answer = Get("/api/members?busy", {{"Origin", "https://elsewhere.example"}});
            });
        for (auto& t : clients) t.join();
        int refused = 0;
        for (const auto& a : answers) {
            if (a.status != 503) continue;
            ++refused;
            EXPECT_EQ(a.Header("Retry-After"), "1");
            EXPECT_EQ(a.Header("Connection"), "close");
            EXPECT_EQ(a.Header("Access-Control-Allow-Origin"), "*");
            EXPECT_EQ(a.Header("Content-Type"), "application/json; charset=utf-8");
            EXPECT_EQ(a.body, R"({"code":503,"message":"Server is busy, please try again later"})");
        }
        EXPECT_GT(refused, 0);
        // Only lines logged since the 40 clients started are searched for the 503 entry and the
        // busy path.
        std::string lines = server->StdoutSince(logged, "| 503 |");
        EXPECT_NE(lines.find("| 503 |"), std::string::npos) << lines;
        EXPECT_NE(lines.find("\"/api/members?busy\""), std::string::npos) << lines;
    }
    // The metric counts the refusal under the route /api/members, without the "?busy" query.
    EXPECT_NE(Get("/metrics").body.find(R"(http_requests_total{method="GET",route="/api/members",status="503"})"),
              std::string::npos);
    // After SIGCONT, polls every 200 ms for up to 20 s until a request succeeds.
    auto deadline = Clock::now() + 20s;
    int status = 0;
    while (Clock::now() < deadline && (status = Get("/api/members").status) != 200) std::this_thread::sleep_for(200ms);
    EXPECT_EQ(status, 200) << "the server did not recover once the database ran again";
}

// ---- bcrypt load and password guessing ----

TEST_F(HostileClientsTest, ALoginFloodNeitherDelaysOtherRoutesNorQueuesWithoutBound) {
    // One hashing thread and a queue of one. Any status but 401 or 503 counts as other and must
    // not occur, so no throttle answer is expected here.
    auto server = StartServer({{"LOGIN_THROTTLE_PER_ADDRESS", "0"},
                               {"LOGIN_THROTTLE_PER_NAME", "0"},
                               {"HASH_THREADS", "1"},
                               {"HASH_QUEUE", "1"}});
    ASSERT_EQ(Register("flooded").status, 201);
    // Baseline: median latency of 30 member listings before the flood.
    double idle = Median(MembersLatencies(30));

    std::atomic<bool> stop{false};
    std::atomic<int> refused{0};
    std::atomic<int> refusedWithoutRetryAfter{0};
    std::atomic<int> other{0};
    std::vector<std::thread> flood;
    for (int i = 0; i < 32; ++i)
        flood.emplace_back([&] {
            while (!stop) {
                auto r = Login("flooded", "Wrong-password1");
                if (r.status == 503) {
                    ++refused;
                    if (r.Header("Retry-After").empty()) ++refusedWithoutRetryAfter;
                } else if (r.status != 401) {
                    ++other;
                }
            }
        });
    // One second lets the flood fill the hash queue before the loaded measurement.
    std::this_thread::sleep_for(1s);
    double loaded = Median(MembersLatencies(30));
    stop = true;
    for (auto& t : flood) t.join();

    // Machines are noisy: a generous bound, far below a queue of logins.
    EXPECT_LT(loaded, std::max(20 * idle, 250.0)) << "idle median " << idle << " ms";
    EXPECT_GT(refused.load(), 0);
    EXPECT_EQ(refusedWithoutRetryAfter.load(), 0);
    EXPECT_EQ(other.load(), 0);
    // Once the flood stops, the right password logs in.
    EXPECT_EQ(Login("flooded", kPassword).status, 200);
}

TEST_F(HostileClientsTest, FailedLoginsAreThrottledPerNameAndPerAddress) {
    // Three failures per name across all addresses; five per address across all names.
    auto server = StartServer({{"LOGIN_THROTTLE_PER_NAME_TOTAL", "3"}, {"LOGIN_THROTTLE_PER_ADDRESS", "5"}});
    ASSERT_EQ(Register("guessed").status, 201);
    ASSERT_EQ(Register("bystander").status, 201);

    // Per name from all addresses together (each address alone has more).
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Login("guessed", "Wrong-password1", "10.0.0." + std::to_string(i)).status, 401);
    // The fourth attempt comes from a fresh address with the right password and is still refused:
    // the name's count spans every address.
    auto refused = Login("guessed", kPassword, "10.0.0.9");
    EXPECT_EQ(refused.status, 429) << refused.body;
    EXPECT_EQ(Message(refused), "Too many failed login attempts, please try again later");
    EXPECT_GE(std::stoi(refused.Header("Retry-After")), 1);
    EXPECT_LE(std::stoi(refused.Header("Retry-After")), 60);
    EXPECT_EQ(refused.Header("Connection"), "close");
    // Another name from that same address is not affected by the name limit.
    EXPECT_EQ(Login("bystander", kPassword, "10.0.0.9").status, 200);

    // Per address, whatever names it tries.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Login("nobody" + std::to_string(i), "x", "10.0.1.1").status, 401);
    EXPECT_EQ(Login("bystander", kPassword, "10.0.1.1").status, 429);
    EXPECT_EQ(Login("bystander", kPassword, "10.0.1.2").status, 200);
}

// ---- oversized input reaching handlers ----

TEST_F(HostileClientsTest, ChecklistsAreCappedInCountAndItemLength) {
    auto server = StartServer();
    std::string token = Token(Register("checker"));
    auto created = SendJson(
        "POST", "/api/workorders",
        R"({"priority":"high","requester":"Ann","location":"Hall 2","device":"Press 4","problem":"Leaks oil"})", token);
    ASSERT_EQ(created.status, 201) << created.body;
    std::string id = std::to_string(Json(created).at("data").at("id").as_int64());

    auto put = [&](size_t count, size_t bytes) {
        boost::json::array items;
        // Each item is one letter repeated, cycling a to z, so 200 items repeat letters. The 26th,
        // 52nd and so on are all z.
        for (size_t i = 0; i < count; ++i) items.emplace_back(std::string(bytes, 'a' + static_cast<char>(i % 26)));
        return SendJson("PUT", "/api/workorders/" + id + "/checklist",
                        boost::json::serialize(boost::json::object{{"checklist_items", items}}), token);
    };
    struct Case {
        size_t count;
        size_t bytes;
        int status;
        const char* message;
    };
    // 201 items is one over the count cap, and 1001 bytes one over the item cap. 200 items of 1000
    // bytes sit exactly at both caps and are accepted.
    const Case cases[] = {
        {201, 10, 400, "Checklist must have at most 200 items"},
        {1, 1001, 400, "Checklist items must be at most 1000 bytes each"},
        {200, 1000, 200, "Safety checklist updated successfully"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto r = put(c.count, c.bytes);
        EXPECT_EQ(r.status, c.status) << r.body.substr(0, 200);
        EXPECT_EQ(Message(r), c.message);
    }
    // 200 rows, although only 26 texts are distinct, so repeated items are stored separately. The
    // refused puts left no rows.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM safetychecklist WHERE ID = " + id), "200");
    auto read = Get("/api/workorders/" + id + "/checklist", {{"Authorization", "Bearer " + token}});
    ASSERT_EQ(read.status, 200);
    // Read back sorted by text.
    auto items = Json(read).at("checklist").as_array();
    ASSERT_EQ(items.size(), 200u);
    // Sorted by text, the first item is the all-a one and the last the all-z one.
    EXPECT_EQ(items[0].as_string(), std::string(1000, 'a'));
    EXPECT_EQ(items[199].as_string(), std::string(1000, 'z'));
}

TEST_F(HostileClientsTest, FieldsLongerThanTheirColumnsAreRefusedBeforeAnyWrite) {
    auto server = StartServer();
    // 65536 bytes, one over the 65535 allowed, and the count below shows no member row was
    // written.
    auto avatar = Register("painter", std::string(65536, 'p'));
    EXPECT_EQ(avatar.status, 400) << avatar.body.substr(0, 200);
    EXPECT_EQ(Message(avatar), "avatar must be at most 65535 bytes");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM members"), "0");

    std::string token = Token(Register("writer"));
    // A problem of 921,600 bytes is refused with a field message (400) and leaves the orders table
    // empty.
    auto order = SendJson("POST", "/api/workorders",
                          boost::json::serialize(boost::json::object{{"priority", "high"},
                                                                     {"requester", "Ann"},
                                                                     {"location", "Hall 2"},
                                                                     {"device", "Press 4"},
                                                                     {"problem", std::string(900 * 1024, 'x')}}),
                          token);
    EXPECT_EQ(order.status, 400) << order.body.substr(0, 200);
    EXPECT_EQ(Message(order), "problem must be at most 65535 bytes");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM orders"), "0");
    // A refusal for length is not logged as an error.
    EXPECT_EQ(server->Stderr().find("[ERROR]"), std::string::npos) << server->Stderr();
}

// ---- the database's word, told right and logged safely ----

TEST_F(HostileClientsTest, TheLoserOfADuplicateRegistrationRaceGets409) {
    auto server = StartServer();
    // Holds each insert long enough for both registrations to pass the
    // lookup, so the unique key decides.
    TestDatabase::Get().Exec(
        "CREATE TRIGGER slow_member BEFORE INSERT ON members FOR EACH ROW SET NEW.Status = IF(SLEEP(0.5) = 0, "
        "NEW.Status, NEW.Status)");
    // Two registrations of the same name run at once. The 0.5 s trigger delay lets both pass the
    // lookup, so the unique key picks the loser.
    HttpResponse first, second;
    std::thread a([&] { first = Register("racer"); });
    std::thread b([&] { second = Register("racer"); });
    a.join();
    b.join();
    TestDatabase::Get().Exec("DROP TRIGGER slow_member");
    std::vector<int> statuses{first.status, second.status};
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, (std::vector<int>{201, 409})) << first.body << second.body;
    const auto& loser = first.status == 409 ? first : second;
    EXPECT_EQ(Message(loser), "Username already exists");
    // One row, and no [ERROR]: the duplicate key becomes a 409, not a logged failure.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM members"), "1");
    EXPECT_EQ(server->Stderr().find("[ERROR]"), std::string::npos) << server->Stderr();
}

TEST_F(HostileClientsTest, ControlCharactersInLoggedValuesAreEscaped) {
    auto server = StartServer();
    std::string token = Token(Register("logger"));
    // Text shaped like a log line. The trigger's error message puts it after a line break, so
    // writing that message raw would start a forged line.
    const std::string forged = "2026/01/01 00:00:00 [ERROR] forged line";
    TestDatabase::Get().Exec(
        "CREATE TRIGGER refuse_order BEFORE INSERT ON orders FOR EACH ROW SIGNAL SQLSTATE '45000' "
        "SET MESSAGE_TEXT = 'refused\n" +
        forged + "'");
    auto r = SendJson(
        "POST", "/api/workorders",
        R"({"priority":"high","requester":"Ann","location":"Hall 2","device":"Press 4","problem":"Leaks oil"})", token);
    TestDatabase::Get().Exec("DROP TRIGGER refuse_order");
    EXPECT_EQ(r.status, 500);

    // A tab in the forwarded address must be logged as %09.
    auto forwarded = Get("/api/members", {{"X-Forwarded-For", "10.9.9.9\tforged"}});
    EXPECT_EQ(forwarded.status, 200);
    // Gives the logs time to be written before they are read.
    std::this_thread::sleep_for(200ms);

    std::string errors = server->Stderr();
    // The line break reaches the error log as %0A, keeping the forged text on the same line.
    EXPECT_NE(errors.find("refused%0A" + forged), std::string::npos) << errors;
    EXPECT_EQ(errors.find("\n" + forged), std::string::npos) << errors;
    std::string requests = server->Stdout();
    EXPECT_NE(requests.find("10.9.9.9%09forged"), std::string::npos) << requests;
    EXPECT_EQ(requests.find("10.9.9.9\tforged"), std::string::npos) << requests;
}

// Every field of a request-log line is escaped: nothing a client sends can
// end a field or make a line look like another request's. Each line keeps
// its shape "stamp | status | latency | client | METHOD "path"".
TEST_F(HostileClientsTest, RequestLogFieldsCannotBeForged) {
    auto server = StartServer();
    struct Case {
        const char* what;
        std::string request;
        std::string logged;  // in the line, as written
    };
    // Every request asks to close. The last case adds its X-Forwarded-For header before the blank
    // line that ends the head.
    const std::string tail = " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
    const Case cases[] = {
        {"quote and bar in the path", "GET /a%22b%7C200%7Cc" + tail + "\r\n", "\"/a%22b%7C200%7Cc\""},
        {"a raw quote and bar", "GET /q\"x|y" + tail + "\r\n", "\"/q%22x%7Cy\""},
        {"a method of token characters", "GET|200|X /m" + tail + "\r\n", "GET%7C200%7CX \"/m\""},
        {"a decoded line break", "GET /nl%0Aforged" + tail + "\r\n", "\"/nl%0Aforged\""},
        {"a percent sign itself", "GET /pct%250A" + tail + "\r\n", "\"/pct%250A\""},
        {"a C1 control in the path", "GET /c1%C2%9B31m" + tail + "\r\n", "\"/c1%C2%9B31m\""},
        {"the query", "GET /query?a=\"|%0A" + tail + "\r\n", "\"/query?a=%22%7C%250A\""},
        {"a forwarded address from a trusted peer",
         "GET /xff" + tail + "X-Forwarded-For: 10.1.1.1\"|\t\xc2\x9b|200\r\n\r\n", "10.1.1.1%22%7C%09%C2%9B%7C200 |"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        size_t before = server->Stdout().size();
        RawExchange(c.request);
        // Takes the output logged since this request. It must hold the expected field and be
        // exactly one line, with two quotes around the path and four bars between the five fields.
        // The raw C1 bytes must never appear.
        std::string lines = server->StdoutSince(before, c.logged);
        EXPECT_NE(lines.find(c.logged), std::string::npos) << lines;
        ASSERT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), '"'), 2) << lines;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), '|'), 4) << lines;
        EXPECT_EQ(lines.find("\xc2\x9b"), std::string::npos) << lines;
    }
}

// ---- static files ----

TEST_F(HostileClientsTest, LinksOutOfTheStaticFolderAreNotFollowed) {
    auto server = StartServer();
    // Links whose targets lie outside the static folder are answered like a missing asset: the
    // main page, with nothing of the target.
    for (const char* target : {"/static/outside.txt", "/static/passwd"}) {
        SCOPED_TRACE(target);
        auto r = Get(target);
        EXPECT_EQ(r.body.find(kSecret), std::string::npos);
        EXPECT_EQ(r.body.find("root:"), std::string::npos);
        // As for any asset that is not there: the main page.
        EXPECT_EQ(r.body, kMainPage);
    }
    // A relative link that stays inside the folder is served with the target's content.
    auto inside = Get("/static/inside.js");
    EXPECT_EQ(inside.status, 200);
    EXPECT_EQ(inside.body, kAppJs);
}

}  // namespace
