#pragma once
#include <cstddef>
#include <functional>

#include "platform/http/engine.hpp"
#include "platform/http/server.hpp"

namespace routes {

// GET /metrics in the Prometheus text format: the engine's request counts
// and latencies, the database pool, the worker queue, the client
// connections and their time-outs, the start time and the version.
// serverStats reads the running server's figures at each scrape.
// Adds the counting middleware to the engine's global chain, so it must run
// before any route is registered.
void RegisterMetricsRoutes(platform::http::Engine& engine, std::function<platform::http::ServerStats()> serverStats);

}  // namespace routes
