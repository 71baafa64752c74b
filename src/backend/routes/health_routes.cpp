#include "routes/health_routes.hpp"

#include <chrono>
#include <memory>

#include "controllers/health_controller.hpp"

namespace routes {
namespace {

// Short enough for a balancer's probe interval, long enough for a dial and
// a handshake on a loaded database.
constexpr std::chrono::milliseconds kReadyDeadline{2000};

}  // namespace

void RegisterHealthRoutes(platform::http::Engine& engine, const Services& services) {
    engine.GET("/healthz", {controllers::HealthzHandler});
    engine.HEAD("/healthz", {controllers::HealthzHandler});
    auto probe = std::make_shared<const controllers::ReadinessProbe>(
        [db = services.db] { return controllers::DatabaseReadiness(db); }, kReadyDeadline);
    auto ready = controllers::ReadyzHandler(
        std::move(probe),
        [operators = services.Operators()](const platform::http::Context& c) { return operators.Allows(c.Req()); });
    auto blocking = engine.Group("");
    blocking.RunOnWorkers();
    blocking.GET("/readyz", {ready});
    blocking.HEAD("/readyz", {ready});
}

}  // namespace routes
