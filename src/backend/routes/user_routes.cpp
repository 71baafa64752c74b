#include "routes/user_routes.hpp"

#include "controllers/user_controller.hpp"
#include "middleware/auth.hpp"
#include "routes/adapters.hpp"

namespace routes {

void RegisterUserRoutes(platform::http::RouterGroup& rg, const Services& services) {
    using controllers::UserController;
    auto users = controllers::NewUserController(services.members, services.hasher, services.throttle, services.proxies);
    rg.POST("/register", {Bind(users, &UserController::Register)});
    rg.POST("/login", {Bind(users, &UserController::Login)});
    // The member list goes with the work order routes: without a database
    // handle neither exists.
    if (services.db) rg.GET("/members", {Bind(users, &UserController::GetMembersHandler)});

    // The gate goes on a sub-group so that routes registered on rg stay open.
    auto authenticated = rg.Group("");
    authenticated.Use(middleware::AuthMiddleware());
    authenticated.GET("/profile", {Bind(users, &UserController::GetProfile)});
}

}  // namespace routes
