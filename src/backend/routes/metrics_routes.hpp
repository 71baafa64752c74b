#pragma once
#include <cstddef>
#include <functional>

#include "platform/http/engine.hpp"
#include "platform/http/server.hpp"
#include "routes/services.hpp"

namespace routes {

// GET and HEAD /metrics (controllers/metrics_exporter.hpp).
//
// counted: the engine whose requests are counted; its global chain gets
// the counting middleware, so this must run before any of its routes are
// registered. served: the engine that answers /metrics (the same one, or
// that of a listener of its own). Only callers from the operators' networks
// get the metrics; others get 403. The text is rendered on a worker thread.
// serverStats reads the running server's figures at each rendering.
void RegisterMetricsRoutes(platform::http::Engine& counted, platform::http::Engine& served,
                           std::function<platform::http::ServerStats()> serverStats, const Services& services);

}  // namespace routes
