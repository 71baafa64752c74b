#pragma once
// The figures of GET /metrics in the Prometheus text format: the engine's
// request counts and latencies, the database pool, the worker queue, the
// client connections and their time-outs, the process's CPU, memory and
// descriptors, the start time and the version. The text is rendered at most
// once a second and shared by the scrapes of that second.

#include <functional>
#include <memory>

#include "platform/http/context.hpp"
#include "platform/http/metrics.hpp"
#include "platform/http/server.hpp"
#include "platform/sql/sql.hpp"

namespace controllers {

class MetricsExporter {
  public:
    virtual ~MetricsExporter() = default;
    // The request counts, fed by the counting middleware.
    virtual platform::http::RequestMetrics& Requests() = 0;
    // The latest rendering; it reads the pool and /proc, so never on an I/O thread.
    virtual std::shared_ptr<const platform::http::SharedBody> Scrape() = 0;
};

// db may be null (no pool figures); serverStats reads the running server's
// figures at each rendering.
std::shared_ptr<MetricsExporter> NewMetricsExporter(std::shared_ptr<platform::sql::DB> db,
                                                    std::function<platform::http::ServerStats()> serverStats);

}  // namespace controllers
