#include "routes/user_routes.hpp"

namespace routes {

void RegisterUserRoutes(platform::http::RouterGroup& /*rg*/) {}

}  // namespace routes
