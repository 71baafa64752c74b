#include "routes/health_routes.hpp"

#include <chrono>
#include <memory>

#include "config/db.hpp"
#include "controllers/health_controller.hpp"

namespace routes {
namespace {

// Short enough for a balancer's probe interval, long enough for a dial and
// a handshake on a loaded database.
constexpr std::chrono::milliseconds kReadyDeadline{2000};

}  // namespace

void RegisterHealthRoutes(platform::http::Engine& engine, platform::http::OperatorNetworks operators) {
    engine.GET("/healthz", {controllers::HealthzHandler});
    engine.HEAD("/healthz", {controllers::HealthzHandler});
    // config::DB is read at each check: it is set once before the routes are built.
    auto probe = std::make_shared<const controllers::ReadinessProbe>(
        [] { return controllers::DatabaseReadiness(config::DB); }, kReadyDeadline);
    auto ready = controllers::ReadyzHandler(
        std::move(probe),
        [operators = std::move(operators)](const platform::http::Context& c) { return operators.Allows(c.Req()); });
    auto blocking = engine.Group("");
    blocking.RunOnWorkers();
    blocking.GET("/readyz", {ready});
    blocking.HEAD("/readyz", {ready});
}

}  // namespace routes
