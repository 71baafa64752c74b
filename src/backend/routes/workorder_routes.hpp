#pragma once
#include "platform/http/engine.hpp"
#include "routes/services.hpp"

namespace routes {

// The work order API and the kaizen summary; nothing when no database
// handle exists.
void RegisterWorkorderRoutes(platform::http::RouterGroup& rg, const Services& services);

}  // namespace routes
