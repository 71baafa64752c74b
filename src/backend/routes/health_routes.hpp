#pragma once
#include "platform/http/engine.hpp"
#include "routes/services.hpp"

namespace routes {

// GET and HEAD /healthz (on the I/O thread) and /readyz (on the worker pool;
// it waits for the database at most a short deadline). Both are open to
// everyone; only callers from the operators' networks are told why /readyz
// is not ready.
void RegisterHealthRoutes(platform::http::Engine& engine, const Services& services);

}  // namespace routes
