#include "routes/user_routes.hpp"

#include "controllers/user_controller.hpp"
#include "middleware/auth.hpp"

namespace routes {

void RegisterUserRoutes(platform::http::RouterGroup& rg) {
    rg.POST("/register", {controllers::Register});
    rg.POST("/login", {controllers::Login});

    // The gate goes on a sub-group so that routes registered on rg stay open.
    auto authenticated = rg.Group("");
    authenticated.Use(middleware::AuthMiddleware());
    authenticated.GET("/profile", {controllers::GetProfile});
}

}  // namespace routes
