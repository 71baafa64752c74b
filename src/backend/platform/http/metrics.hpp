#pragma once
// Request metrics for the Prometheus text format (prometheus-cpp's data
// model and serializer): requests by route pattern, method and status, and
// a latency histogram by route pattern and method.
//
// Off the hot path's shared locks: each thread counts into a shard of its
// own (its lock is taken by that thread and, briefly, by a scrape), and a
// scrape sums the shards.

#include <memory>
#include <vector>

#include "platform/http/context.hpp"

namespace prometheus {
struct MetricFamily;
}

namespace platform::http {

class RequestMetrics {
  public:
    RequestMetrics();
    ~RequestMetrics();
    RequestMetrics(const RequestMetrics&) = delete;
    RequestMetrics& operator=(const RequestMetrics&) = delete;

    // The middleware's body: counts the request once its answer is written
    // (this object must outlive the request).
    void Handle(Context& c);
    // Counts one answered request.
    void Observe(const Context& c, double seconds);
    // http_requests_total and http_request_duration_seconds.
    void Collect(std::vector<prometheus::MetricFamily>& out) const;

  private:
    struct Shard;
    struct Impl;
    Shard& ThisThreadsShard();
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::http
