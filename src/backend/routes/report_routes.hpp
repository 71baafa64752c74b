#pragma once
// The reports' routes under /api/reports, for Admins.

#include "platform/http/engine.hpp"
#include "routes/services.hpp"

namespace routes {

void RegisterReportRoutes(platform::http::RouterGroup& rg, const Services& services);

}  // namespace routes
