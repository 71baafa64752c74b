// What the server answers before any route runs, and how it lets go of a
// client: refusals of the connection layer as readable, logged and counted
// answers, and the write deadline for clients that stop taking answers.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/connection.hpp"
#include "support/http_client.hpp"
#include "support/process.hpp"
#include "support/raw_socket.hpp"
#include "support/server.hpp"

namespace {

using namespace testing_support;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr size_t kBigFile = 8 * 1024 * 1024;
const std::string kOrigin = "Origin: https://elsewhere.example\r\n";

// <tmp>/backend is the server's working directory; <tmp>/static holds a
// file too large for the kernel's socket buffers.
std::string MakeSite() {
    std::string root = MakeTempDir("wo-connection-layer");
    std::filesystem::create_directories(root + "/backend");
    std::filesystem::create_directories(root + "/static");
    WriteFile(root + "/index.html", "<html>main page</html>");
    WriteFile(root + "/summary.html", "<html>summary</html>");
    WriteFile(root + "/static/big.bin", std::string(kBigFile, 'b'));
    return root;
}

std::unique_ptr<ServerProcess> StartServer(const std::map<std::string, std::string>& settings = {}) {
    static const std::string root = MakeSite();
    return StartServerIn(root + "/backend", settings);
}

// The value of the first sample of a metric (name with its labels).
double Metric(const std::string& name) {
    std::string body = Get("/metrics").body;
    auto at = body.find("\n" + name + " ");
    if (at == std::string::npos) return -1;
    return std::stod(body.substr(at + name.size() + 2));
}

// The server's descriptors of TCP connections on port 8080 (its listener
// left out): each one a client connection it still holds.
size_t ClientSockets(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::set<std::string> inodes;
    for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd")) {
        std::error_code ec;
        std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
        if (!ec && target.starts_with("socket:[")) inodes.insert(target.substr(8, target.size() - 9));
    }
    size_t count = 0;
    for (const char* table : {"/net/tcp", "/net/tcp6"}) {
        std::istringstream lines(ReadFile(proc + table));
        std::string line;
        std::getline(lines, line);  // the column names
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            const bool listening = state == "0A";
            if (local.ends_with(":1F90") && !listening && inodes.contains(inode)) ++count;
        }
    }
    return count;
}

bool Eventually(const std::function<bool()>& condition, std::chrono::seconds limit = 15s) {
    auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return condition();
}

// Every refusal made before routing is an ordinary answer: the cross-origin
// headers a page of another origin needs to read it, the JSON error
// envelope under /api (plain text elsewhere), a request-log line and a
// count in the metrics; and the connection closes after it.
TEST(ConnectionLayerTest, RefusalsAreReadableCrossOriginLoggedAndCounted) {
    auto server = StartServer();
    const std::string big(70 * 1024, 'a');
    struct Case {
        const char* tag;  // in the query, to find the log line
        std::string head;
        std::string rest;
        int status;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"body", "POST /api/login?c=body HTTP/1.1\r\nHost: x\r\nContent-Length: 2097152\r\n",
         "\r\n" + std::string(64 * 1024, '{'), 413, R"({"code":413,"message":"Request body too large"})"},
        {"preflight", "OPTIONS /api/login?c=preflight HTTP/1.1\r\nHost: x\r\nContent-Length: 2097152\r\n",
         "\r\n" + std::string(64 * 1024, '{'), 413, R"({"code":413,"message":"Request body too large"})"},
        {"headers", "GET /api/members?c=headers HTTP/1.1\r\nHost: x\r\n", "X-Big: " + big + "\r\n\r\n", 431,
         R"({"code":431,"message":"Request headers too large"})"},
        {"target", "GET /api/%zz?c=target HTTP/1.1\r\nHost: x\r\n", "\r\n", 400,
         R"({"code":400,"message":"Invalid request target"})"},
        {"hosts", "GET /api/members?c=hosts HTTP/1.1\r\nHost: a\r\nHost: b\r\n", "\r\n", 400,
         R"({"code":400,"message":"Invalid request framing"})"},
        {"host", "GET /api/members?c=host HTTP/1.1\r\nHost: a b\r\n", "\r\n", 400,
         R"({"code":400,"message":"Invalid Host header"})"},
        {"field", "GET /api/members?c=field HTTP/1.1\r\nHost: x\r\n", "Bad Header\r\n\r\n", 400,
         R"({"code":400,"message":"Invalid request"})"},
        {"coding", "POST /api/login?c=coding HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n",
         "\r\n1\r\nx\r\n0\r\n\r\n", 501, R"({"code":501,"message":"Transfer-Encoding not supported"})"},
        {"page", "GET /summary?c=page HTTP/1.1\r\nHost: x\r\n", "X-Big: " + big + "\r\n\r\n", 431,
         "431 Request Header Fields Too Large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        size_t before = server->Stdout().size();
        auto answers = ParseResponses(RawExchange(c.head + kOrigin + c.rest));
        ASSERT_EQ(answers.size(), 1u);
        const auto& a = answers[0];
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.body, c.body);
        EXPECT_EQ(a.Header("Access-Control-Allow-Origin"), "*");
        EXPECT_EQ(a.Header("Access-Control-Allow-Credentials"), "true");
        EXPECT_FALSE(a.HasHeader("Access-Control-Allow-Methods")) << "an ordinary answer, not a preflight";
        EXPECT_EQ(a.Header("Connection"), "close");
        EXPECT_EQ(a.Header("Content-Type"),
                  c.body.starts_with("{") ? "application/json; charset=utf-8" : "text/plain; charset=utf-8");
        const std::string needle = "?c=" + std::string(c.tag) + "\"";
        std::string line = server->StdoutSince(before, needle);
        EXPECT_NE(line.find(needle), std::string::npos) << line;
        EXPECT_NE(line.find("| " + std::to_string(c.status) + " |"), std::string::npos) << line;
    }
    std::string metrics = Get("/metrics").body;
    for (std::string sample : {R"(http_requests_total{method="POST",route="NoRoute",status="413"} 1)",
                               R"(http_requests_total{method="OPTIONS",route="NoRoute",status="413"} 1)",
                               R"(http_requests_total{method="GET",route="NoRoute",status="431"} 2)",
                               R"(http_requests_total{method="GET",route="NoRoute",status="400"} 4)",
                               R"(http_requests_total{method="POST",route="NoRoute",status="501"} 1)"})
        EXPECT_NE(metrics.find(sample), std::string::npos) << sample << " in\n" << metrics;
}

// A client that pipelines requests for a large file and never reads is
// closed once it has taken no byte for WRITE_TIMEOUT: its socket and the
// answer it held are released, and the time-out is counted.
TEST(ConnectionLayerTest, AClientThatStopsReadingIsClosedAfterTheWriteTimeOut) {
    auto server = StartServer({{"WRITE_TIMEOUT", "2"}});
    const pid_t pid = server->Proc().Pid();
    const double baseOpen = Metric("workorder_connections_open");
    ASSERT_TRUE(Eventually([&] { return Metric("workorder_unsent_answer_bytes") == 0; }));
    const std::string request = "GET /static/big.bin?stalled HTTP/1.1\r\nHost: x\r\n\r\n";

    constexpr int kClients = 4;
    std::vector<std::unique_ptr<RawSocket>> stalled;
    size_t before = server->Stdout().size();
    for (int i = 0; i < kClients; ++i) {
        stalled.push_back(std::make_unique<RawSocket>(4096));
        ASSERT_TRUE(stalled.back()->Send(request + request + request));
    }
    ASSERT_TRUE(Eventually([&] { return Metric("workorder_unsent_answer_bytes") >= kClients * 1024.0 * 1024; }))
        << "the answers never waited for their clients";
    const auto held = Clock::now();
    EXPECT_GE(ClientSockets(pid), size_t{kClients});

    // Back to none (the connections of this test's scrapes close at once).
    ASSERT_TRUE(Eventually([&] { return ClientSockets(pid) == 0; })) << ClientSockets(pid) << " still open";
    EXPECT_GE(Clock::now() - held, 1s) << "closed before the time-out";
    // A closed socket's last handler, which lets go of the answer, may run
    // a moment after the descriptor is gone.
    EXPECT_TRUE(Eventually([&] { return Metric("workorder_unsent_answer_bytes") == 0; }));
    // Each scrape counts its own connection, and the last one's may still
    // be closing.
    EXPECT_TRUE(Eventually([&] { return Metric("workorder_connections_open") <= baseOpen + 1; }));
    EXPECT_EQ(Metric(R"(workorder_connections_timed_out_total{reason="write"})"), kClients);

    std::string lines = server->StdoutSince(before, "i/o timeout");
    EXPECT_NE(lines.find("Error #01: write tcp "), std::string::npos) << lines;
    EXPECT_NE(lines.find(": i/o timeout"), std::string::npos) << lines;
    // The client finds its connection closed before the answers it asked for.
    std::string got;
    EXPECT_FALSE(stalled.front()->Read(got, 10s));
    EXPECT_LT(got.size(), 3 * kBigFile);
}

// The deadline restarts with every byte the client takes: a client that
// pauses for less than WRITE_TIMEOUT between reads gets every answer whole,
// however long the whole takes.
TEST(ConnectionLayerTest, AClientThatKeepsTakingBytesIsServedToTheEnd) {
    auto server = StartServer({{"WRITE_TIMEOUT", "3"}});
    const std::string request = "GET /static/big.bin?paused HTTP/1.1\r\nHost: x\r\n\r\n";
    RawSocket client(4096);
    ASSERT_TRUE(client.Send(request + request + "GET /summary HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    std::string got;
    auto start = Clock::now();
    bool open = true;
    while (open && Clock::now() - start < 60s) {
        std::this_thread::sleep_for(1s);
        open = client.Read(got, 500ms, 3 * 1024 * 1024);
    }
    EXPECT_GT(Clock::now() - start, 4s) << "the pauses added up to more than the time-out";
    auto answers = ParseResponses(got);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0].body.size(), kBigFile);
    EXPECT_EQ(answers[1].body.size(), kBigFile);
    EXPECT_EQ(answers[2].body, "<html>summary</html>");
    EXPECT_EQ(Metric(R"(workorder_connections_timed_out_total{reason="write"})"), 0);
}

}  // namespace
