#pragma once
// Preventive schedules' routes under /api/schedules, for Admins.

#include "platform/http/engine.hpp"
#include "routes/services.hpp"

namespace routes {

void RegisterScheduleRoutes(platform::http::RouterGroup& rg, const Services& services);

}  // namespace routes
