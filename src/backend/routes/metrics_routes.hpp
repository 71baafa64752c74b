#pragma once
#include <cstddef>
#include <functional>

#include "platform/http/engine.hpp"

namespace routes {

// GET /metrics in the Prometheus text format: the engine's request counts
// and latencies, the database pool, the worker queue, the start time and
// the version. queuedTasks reads the worker queue's length at each scrape.
// Adds the counting middleware to the engine's global chain, so it must run
// before any route is registered.
void RegisterMetricsRoutes(platform::http::Engine& engine, std::function<size_t()> queuedTasks);

}  // namespace routes
