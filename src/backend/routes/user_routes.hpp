#pragma once
#include "platform/http/engine.hpp"

namespace routes {

// POST /register, POST /login, and GET /profile behind the authentication gate.
void RegisterUserRoutes(platform::http::RouterGroup& rg);

}  // namespace routes
