// GET /metrics of the real binary: counters that move with requests, the
// latency histogram, the pool and queue gauges, and METRICS=off.

#include <gtest/gtest.h>

#include <string>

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

    auto after = Get("/metrics").body;
    EXPECT_EQ(Sample(after, healthz), base + 3) << after;
    EXPECT_EQ(Sample(after, take), 2) << "one series per route pattern, not per path";
    EXPECT_EQ(Sample(after, R"(http_requests_total{method="OTHER",route="NoRoute",status="200"})"), 1)
        << "unknown methods and unmatched paths share bounded labels";
    EXPECT_EQ(Sample(after, R"(http_request_duration_seconds_count{method="GET",route="/healthz"})"), base + 3);
    EXPECT_EQ(Sample(after, R"(http_request_duration_seconds_bucket{method="GET",route="/healthz",le="+Inf"})"),
              base + 3);
    EXPECT_GE(Sample(after, R"(workorder_db_connections{state="open"})"), 1);
    EXPECT_EQ(Sample(after, "workorder_db_connections_max_open"), 100);
    EXPECT_EQ(Sample(after, "workorder_worker_queue_length"), 0);
    EXPECT_GT(Sample(after, "process_start_time_seconds"), 1.7e9);
    EXPECT_NE(after.find("\nworkorder_build_info{version=\""), std::string::npos) << after;
    EXPECT_EQ(Sample(after, R"(workorder_build_info{version=")" + Version() + R"("})"), 1) << after;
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
