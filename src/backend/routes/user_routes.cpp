#include "routes/user_routes.hpp"

#include "config/db.hpp"
#include "controllers/user_controller.hpp"
#include "middleware/auth.hpp"
#include "repository/member_repository.hpp"
#include "routes/adapters.hpp"

namespace routes {

void RegisterUserRoutes(platform::http::RouterGroup& rg, const Services& services) {
    using controllers::UserController;
    auto users = controllers::NewUserController(repository::NewMemberRepository(config::DB), services.hasher,
                                                services.throttle, services.proxies);
    rg.POST("/register", {Bind(users, &UserController::Register)});
    rg.POST("/login", {Bind(users, &UserController::Login)});

    // The gate goes on a sub-group so that routes registered on rg stay open.
    auto authenticated = rg.Group("");
    authenticated.Use(middleware::AuthMiddleware());
    authenticated.GET("/profile", {Bind(users, &UserController::GetProfile)});
}

}  // namespace routes
