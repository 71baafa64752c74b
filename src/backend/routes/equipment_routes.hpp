#pragma once
// The equipment register's routes under /api/equipment.

#include "platform/http/engine.hpp"
#include "routes/services.hpp"

namespace routes {

void RegisterEquipmentRoutes(platform::http::RouterGroup& rg, const Services& services);

}  // namespace routes
