#pragma once
#include "platform/http/engine.hpp"

namespace routes {

// GET /healthz (on the I/O thread) and GET /readyz (on the worker pool; it
// waits for the database at most a short deadline). Both are open to
// everyone and answer nothing but their status.
void RegisterHealthRoutes(platform::http::Engine& engine);

}  // namespace routes
