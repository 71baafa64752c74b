#include "routes/health_routes.hpp"

#include <chrono>
#include <memory>

#include "config/db.hpp"
#include "controllers/health_controller.hpp"
#include "repository/health_repository.hpp"

namespace routes {
namespace {

// Short enough for a balancer's probe interval, long enough for a dial and
// a handshake on a loaded database.
constexpr std::chrono::milliseconds kReadyDeadline{2000};

}  // namespace

void RegisterHealthRoutes(platform::http::Engine& engine) {
    engine.GET("/healthz", {controllers::HealthzHandler});
    // config::DB is read at each check: it is set once before the routes are built.
    auto probe = std::make_shared<const controllers::ReadinessProbe>([] { return repository::SelectOne(config::DB); },
                                                                     kReadyDeadline);
    auto blocking = engine.Group("");
    blocking.RunOnWorkers();
    blocking.GET("/readyz", {controllers::ReadyzHandler(std::move(probe))});
}

}  // namespace routes
