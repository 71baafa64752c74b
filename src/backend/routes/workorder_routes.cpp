#include "routes/workorder_routes.hpp"

namespace routes {

void RegisterWorkorderRoutes(platform::http::RouterGroup& /*rg*/) {}

}  // namespace routes
