#pragma once
#include "platform/http/engine.hpp"
#include "routes/services.hpp"

namespace routes {

// POST /register, POST /login, GET /members (only with a database handle)
// and GET /profile behind the authentication gate.
void RegisterUserRoutes(platform::http::RouterGroup& rg, const Services& services);

}  // namespace routes
