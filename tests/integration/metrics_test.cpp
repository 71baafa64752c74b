// GET /metrics of the real binary: counters that move with requests, the
// latency histogram, the pool, queue and process gauges, who may scrape
// (METRICS_ALLOW, METRICS_LISTEN), and METRICS=off.

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <string>
#include <thread>

#include "support/http_client.hpp"
#include "support/process.hpp"
#include "support/server.hpp"

namespace {

using namespace testing_support;

// The value of the sample whose name and labels are exactly `series`; -1
// when absent.
double Sample(const std::string& text, const std::string& series) {
    size_t at = 0;
    while ((at = text.find(series + " ", at)) != std::string::npos) {
        if (at == 0 || text[at - 1] == '\n') return std::stod(text.substr(at + series.size() + 1));
        ++at;
    }
    return -1;
}

// The metrics are rendered at most once a second: a scrape after this sees
// everything before it.
void WaitForNextRendering() { std::this_thread::sleep_for(std::chrono::milliseconds(1100)); }

// "1.2.3" from "workorder-server 1.2.3\n".
std::string Version() {
    auto out = RunCommand({WO_SERVER_BIN, "--version"}).out;
    return out.substr(out.find(' ') + 1, out.size() - out.find(' ') - 2);
}

TEST(Metrics, CountersMoveWithRequests) {
    ServerProcess server(ServerOptions{DefaultServerEnv()});
    const std::string healthz = R"(http_requests_total{method="GET",route="/healthz",status="200"})";
    const std::string take = R"(http_requests_total{method="POST",route="/api/workorders/:id/take",status="401"})";
    auto before = Get("/metrics");
    ASSERT_EQ(before.status, 200);
    EXPECT_EQ(before.Header("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    double base = std::max(0.0, Sample(before.body, healthz));

    for (int i = 0; i < 3; ++i) Get("/healthz");
    SendJson("POST", "/api/workorders/7/take", "{}");
    SendJson("POST", "/api/workorders/8/take", "{}");
    Send({"BREW", "/nowhere", {}, "", false});

    WaitForNextRendering();
    auto after = Get("/metrics").body;
    EXPECT_EQ(Sample(after, healthz), base + 3) << after;
    EXPECT_EQ(Sample(after, take), 2) << "one series per route pattern, not per path";
    EXPECT_EQ(Sample(after, R"(http_requests_total{method="OTHER",route="NoRoute",status="200"})"), 1)
        << "unknown methods and unmatched paths share bounded labels";
    EXPECT_EQ(Sample(after, R"(http_request_duration_seconds_count{method="GET",route="/healthz"})"), base + 3);
    EXPECT_EQ(Sample(after, R"(http_request_duration_seconds_bucket{method="GET",route="/healthz",le="+Inf"})"),
              base + 3);
    // The pool's family sums to the open connections; their count is a gauge of its own.
    EXPECT_EQ(after.find(R"(workorder_db_connections{state="open"})"), std::string::npos) << after;
    EXPECT_GE(Sample(after, "workorder_db_connections_open"), 1);
    EXPECT_EQ(Sample(after, R"(workorder_db_connections{state="in_use"})") +
                  Sample(after, R"(workorder_db_connections{state="idle"})"),
              Sample(after, "workorder_db_connections_open"));
    EXPECT_EQ(Sample(after, "workorder_db_connections_max_open"), 100);
    EXPECT_EQ(Sample(after, "workorder_worker_queue_length"), 0);
    EXPECT_NE(after.find("\nworkorder_build_info{version=\""), std::string::npos) << after;
    EXPECT_EQ(Sample(after, R"(workorder_build_info{version=")" + Version() + R"("})"), 1) << after;
}

TEST(Metrics, ProcessMetricsAsPrometheusNamesThem) {
    ServerProcess server(ServerOptions{DefaultServerEnv()});
    auto r = Get("/metrics");
    ASSERT_EQ(r.status, 200);
    const std::string& m = r.body;
    for (const char* type :
         {"# TYPE process_cpu_seconds_total counter", "# TYPE process_resident_memory_bytes gauge",
          "# TYPE process_open_fds gauge", "# TYPE process_max_fds gauge", "# TYPE process_start_time_seconds gauge"})
        EXPECT_NE(m.find(type), std::string::npos) << type << "\n" << m;
    EXPECT_GT(Sample(m, "process_cpu_seconds_total"), 0);
    EXPECT_GT(Sample(m, "process_resident_memory_bytes"), 1e6);
    EXPECT_GT(Sample(m, "process_virtual_memory_bytes"), Sample(m, "process_resident_memory_bytes"));
    // The listener, the database connection and the standard streams at least.
    EXPECT_GE(Sample(m, "process_open_fds"), 5);
    EXPECT_GT(Sample(m, "process_max_fds"), Sample(m, "process_open_fds"));
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_NEAR(Sample(m, "process_start_time_seconds"), now, 120) << "the process started moments ago";
}

TEST(Metrics, OnlyAllowedNetworksScrape) {
    auto env = DefaultServerEnv();
    // The test client is on loopback, a trusted proxy by default: what it
    // forwards names the client.
    env["METRICS_ALLOW"] = "10.0.0.0/8";
    {
        ServerProcess server(ServerOptions{env});
        struct Case {
            const char* forwardedFor;
            int status;
        };
        for (auto [forwardedFor, status] :
             {Case{"", 403}, Case{"10.1.2.3", 200}, Case{"192.0.2.7", 403}, Case{"10.1.2.3, 192.0.2.7", 403},
              Case{"192.0.2.7, 10.1.2.3", 200}, Case{"192.0.2.7, 10.1.2.3, 127.0.0.1", 200}}) {
            std::vector<std::pair<std::string, std::string>> headers;
            if (*forwardedFor != '\0') headers.emplace_back("X-Forwarded-For", forwardedFor);
            auto r = Get("/metrics", headers);
            EXPECT_EQ(r.status, status) << "X-Forwarded-For: " << forwardedFor;
            if (status == 403) {
                EXPECT_EQ(r.body, R"({"code":403,"message":"Metrics are not served to this address"})");
            }
            auto head = Send({"HEAD", "/metrics", headers, "", false});
            EXPECT_EQ(head.status, status) << "HEAD, X-Forwarded-For: " << forwardedFor;
            EXPECT_EQ(head.body, "");
        }
    }

    // Peers that are not trusted proxies are judged on their own address,
    // whatever they forward.
    env["TRUSTED_PROXIES"] = "none";
    ServerProcess direct(ServerOptions{env});
    EXPECT_EQ(Get("/metrics", {{"X-Forwarded-For", "10.1.2.3"}}).status, 403);
}

TEST(Metrics, OwnListenerTakesTheRouteOffTheMainPort) {
    auto env = DefaultServerEnv();
    env["METRICS_LISTEN"] = "127.0.0.1:9464";
    ServerProcess server(ServerOptions{env});
    // The own listener starts on a thread of its own, a moment after the
    // main port answers.
    HttpResponse own;
    for (int attempt = 0;; ++attempt) {
        try {
            own = Send({"GET", "/metrics", {}, "", false}, 9464);
            break;
        } catch (const std::exception&) {
            if (attempt == 100) throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    EXPECT_EQ(own.status, 200);
    EXPECT_NE(own.body.find("http_requests_total"), std::string::npos) << own.body;
    auto main = Get("/metrics");
    EXPECT_EQ(main.body.find("http_requests_total"), std::string::npos) << "the main page answers instead";
    EXPECT_EQ(Send({"GET", "/api/members", {}, "", false}, 9464).status, 404) << "the own listener serves nothing else";
}

TEST(Metrics, OffRemovesTheRoute) {
    auto env = DefaultServerEnv();
    env["METRICS"] = "off";
    ServerProcess server(ServerOptions{env});
    auto r = Get("/metrics");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body.find("http_requests_total"), std::string::npos) << "the main page answers instead";
    auto routes = RunCommand({WO_SERVER_BIN, "--routes"}, "", env);
    EXPECT_EQ(routes.out.find("GET /metrics"), std::string::npos);
}

}  // namespace
