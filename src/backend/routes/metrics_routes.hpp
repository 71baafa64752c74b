#pragma once
#include <cstddef>
#include <functional>

#include "platform/http/client_address.hpp"
#include "platform/http/engine.hpp"
#include "platform/http/server.hpp"

namespace routes {

// GET and HEAD /metrics in the Prometheus text format: the engine's request
// counts and latencies, the database pool, the worker queue, the client
// connections and their time-outs, the process's CPU, memory and
// descriptors, the start time and the version.
//
// counted: the engine whose requests are counted; its global chain gets
// the counting middleware, so this must run before any of its routes are
// registered. served: the engine that answers /metrics (the same one, or
// that of a listener of its own). Only callers from `allowed` networks get
// the metrics; others get 403. The text is rendered at most once a second,
// on a worker thread, and shared by the scrapes of that second.
// serverStats reads the running server's figures at each rendering.
void RegisterMetricsRoutes(platform::http::Engine& counted, platform::http::Engine& served,
                           std::function<platform::http::ServerStats()> serverStats,
                           platform::http::OperatorNetworks allowed);

}  // namespace routes
