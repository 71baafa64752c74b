// The engine serving real HTTP in this process, with routes that only a test
// needs: handlers that throw, block on the worker pool, or answer too late.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/http/engine.hpp"
#include "platform/http/logger.hpp"
#include "platform/http/recovery.hpp"
#include "platform/http/server.hpp"
#include "support/connection.hpp"
#include "support/http_client.hpp"
#include "support/process.hpp"

namespace {

using namespace testing_support;
using platform::http::Context;

// Starts one Engine and Server for the whole suite on a fixed loopback port, with a request logger
// and a recovery handler that write to temporary files. Routes in the /api group are marked
// RunOnWorkers, while the others are registered on the engine itself. Tests speak raw HTTP through
// the support helpers and then read the two files to see what was logged and reported. FileText
// reads a file through its descriptor from offset 0 with pread, so it sees what the server wrote
// without moving the shared file position. The server runs on its own thread until
// TearDownTestSuite closes it and joins it.
constexpr int kPort = 18080;
// Set once the slow handler has the request, so the client resets the
// connection only after the server has read it.
std::atomic<bool> bigRequestReceived{false};

std::string FileText(std::FILE* f) {
    std::string out;
    char buf[4096];
    off_t at = 0;
    ssize_t n;
    // pread at an explicit offset reads everything written so far, from the start, on each call.
    while ((n = pread(fileno(f), buf, sizeof buf, at)) > 0) {
        out.append(buf, static_cast<size_t>(n));
        at += n;
    }
    return out;
}

class EngineServerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // tmpfile gives anonymous files that are removed when closed; the middleware only receives
        // their descriptors.
        logFile = std::tmpfile();
        reportFile = std::tmpfile();
        engine = platform::http::Engine::New();
        engine->Use(platform::http::RequestLogger(fileno(logFile)));
        engine->Use(platform::http::Recovery(fileno(reportFile)));
        engine->GET("/boom", {[](Context&) { throw std::runtime_error("fault on the I/O thread"); }});
        engine->GET("/fast", {[](Context& c) { c.Data(200, "text/plain", "fast"); }});
        auto api = engine->Group("/api");
        // Marks the /api group's routes to run on the worker pool.
        api.RunOnWorkers();
        api.GET("/boom", {[](Context&) { throw std::logic_error("fault on a worker"); }});
        api.GET("/slow/:ms", {[](Context& c) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(std::string(c.Param("ms")))));
                    c.Data(200, "text/plain", "slow " + std::string(c.Param("ms")));
                }});
        api.GET("/big", {[](Context& c) {
                    bigRequestReceived = true;
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    // A 16 MiB body for a client that resets the connection instead of reading it.
                    c.Data(200, "application/octet-stream", std::string(16 * 1024 * 1024, 'b'));
                }});
        api.POST("/echo", {[](Context& c) { c.Data(200, "text/plain", std::string(c.Body())); }});
        server = std::make_unique<platform::http::Server>(*engine, platform::http::ServerLimits{},
                                                          platform::http::TrustedProxies());
        // Run blocks until Close, so it runs on its own thread and its status is kept in
        // runResult.
        runner = std::thread([] { runResult = server->Run("127.0.0.1:" + std::to_string(kPort)); });
        // Tests begin only once the port accepts connections, waiting up to 10 seconds.
        ASSERT_TRUE(WaitForPort(kPort, std::chrono::seconds(10)));
    }

    static void TearDownTestSuite() {
        // Close makes Run return so the thread can be joined before the server and the files are
        // released.
        server->Close();
        runner.join();
        server.reset();
        std::fclose(logFile);
        std::fclose(reportFile);
    }

    static HttpResponse Get(const std::string& path) { return Send({"GET", path, {}, "", false}, kPort); }

    static inline std::unique_ptr<platform::http::Engine> engine;
    static inline std::unique_ptr<platform::http::Server> server;
    static inline std::thread runner;
    static inline platform::Status runResult;
    static inline std::FILE* logFile = nullptr;
    static inline std::FILE* reportFile = nullptr;
};

TEST_F(EngineServerTest, AFaultIsAnswered500AndTheServerGoesOnServing) {
    for (std::string path : {"/boom", "/api/boom"}) {
        auto r = Get(path);
        EXPECT_EQ(r.status, 500) << path;
        EXPECT_EQ(r.body, "") << path;
        EXPECT_EQ(Get("/fast").body, "fast") << "after " << path;
    }
    // Both faults, the one on the I/O thread and the one on a worker, reach the recovery report.
    std::string report = FileText(reportFile);
    EXPECT_NE(report.find("fault on the I/O thread"), std::string::npos) << report;
    EXPECT_NE(report.find("fault on a worker"), std::string::npos) << report;
    // The request log line is written after the answer has gone out.
    std::string log;
    // Polls up to about 5 s (500 times 10 ms) until four lines, one per request, are present.
    for (int i = 0; i < 500 && std::count(log.begin(), log.end(), '\n') < 4; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        log = FileText(logFile);
    }
    for (std::string path : {"/boom", "/api/boom"}) {
        auto at = log.find("\"" + path + "\"");
        ASSERT_NE(at, std::string::npos) << path << "\n" << log;
        // Cuts out the whole line that holds the path, so the status is checked on that request's
        // own line.
        auto start = log.rfind('\n', at);
        start = start == std::string::npos ? 0 : start + 1;
        std::string line = log.substr(start, log.find('\n', at) - start);
        EXPECT_NE(line.find("| 500 |"), std::string::npos) << line;
    }
}

// Eight requests on one connection mix worker handlers of different delays with I/O-thread ones;
// the 200 ms handler is first, so faster answers must be held back and sent in request order.
TEST_F(EngineServerTest, PipelinedRequestsAreAnsweredInOrderAcrossWorkersAndTheIoThread) {
    std::string burst;
    for (std::string path : {"/api/slow/200", "/fast", "/api/slow/50", "/fast", "/api/slow/0", "/api/boom", "/fast"})
        burst += "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
    // Connection: close on the last request ends the exchange after eight answers.
    burst += "GET /fast HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    auto answers = ParseResponses(RawExchange(burst, std::chrono::seconds(10), kPort));
    ASSERT_EQ(answers.size(), 8u);
    const std::vector<std::string> bodies = {"slow 200", "fast", "slow 50", "fast", "slow 0", "", "fast", "fast"};
    for (size_t i = 0; i < bodies.size(); ++i) EXPECT_EQ(answers[i].body, bodies[i]) << "answer " << i;
    // The sixth answer is the throwing /api/boom.
    EXPECT_EQ(answers[5].status, 500);
}

TEST_F(EngineServerTest, AChunkedBodyReachesTheHandlerWhole) {
    // Two chunks, a chunk extension and a trailer field, all legal.
    std::string raw = RawExchange(
        "POST /api/echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
        "6;note=first\r\n{\"a\":1\r\n"
        "a\r\n, \"b\":[2]}\r\n"
        "0\r\nX-Checksum: none\r\n\r\n",
        std::chrono::seconds(10), kPort);
    // Chunk sizes are hex, 6 and a (10) bytes; the extension and the trailer are dropped, leaving
    // the two chunks joined.
    auto answers = ParseResponses(raw);
    ASSERT_EQ(answers.size(), 1u) << raw;
    EXPECT_EQ(answers[0].status, 200);
    EXPECT_EQ(answers[0].body, R"({"a":1, "b":[2]})");
}

TEST_F(EngineServerTest, ExpectContinueGetsAnInterimAnswer) {
    std::string raw = RawExchange(
        "POST /api/echo HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5\r\nConnection: "
        "close\r\n\r\nhello",
        std::chrono::seconds(5), kPort);
    // The interim 100 Continue comes before the final answer on the same connection.
    EXPECT_TRUE(raw.starts_with("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n")) << raw;
    EXPECT_TRUE(raw.ends_with("\r\n\r\nhello")) << raw;
}

TEST_F(EngineServerTest, AClientThatVanishesIsReportedShortlyAndLogged) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(kPort);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The bearer token must not reach the report, which masks the header's value.
    std::string request = "GET /api/big HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer vanishing-secret\r\n\r\n";
    ASSERT_EQ(send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    // Waits up to 2 s for the handler to have the request before resetting.
    for (int i = 0; i < 200 && !bigRequestReceived; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(bigRequestReceived);
    // Reset the connection instead of closing it politely.
    linger hard{1, 0};
    // SO_LINGER on with a zero timeout makes close send a reset instead of a normal close.
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(fd);

    std::string log;
    // Polls up to 5 s for the request's log line.
    for (int i = 0; i < 100 && log.find("/api/big") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        log = FileText(logFile);
    }
    EXPECT_TRUE(log.find("broken pipe") != std::string::npos ||
                log.find("connection reset by peer") != std::string::npos)
        << log;
    // The logged error names the failed write, from the server's port to the client's.
    EXPECT_NE(log.find("Error #01: write tcp 127.0.0.1:18080->127.0.0.1:"), std::string::npos) << log;
    std::string report = FileText(reportFile);
    EXPECT_NE(report.find("Authorization: *"), std::string::npos) << report;
    EXPECT_EQ(report.find("vanishing-secret"), std::string::npos) << report;
    // The server still answers after losing the client.
    EXPECT_EQ(Get("/fast").body, "fast");
}

}  // namespace
