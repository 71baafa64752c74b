#include "routes/metrics_routes.hpp"

#include <memory>

#include "controllers/metrics_exporter.hpp"
#include "utils/error.hpp"

namespace routes {
namespace {

constexpr const char* kContentType = "text/plain; version=0.0.4; charset=utf-8";

}  // namespace

void RegisterMetricsRoutes(platform::http::Engine& counted, platform::http::Engine& served,
                           std::function<platform::http::ServerStats()> serverStats, const Services& services) {
    // Owned by the engines' chains: the middleware and the route hold it.
    auto exporter = controllers::NewMetricsExporter(services.db, std::move(serverStats));
    counted.Use([exporter](platform::http::Context& c) { exporter->Requests().Handle(c); });
    platform::http::Handler scrape = [exporter, allowed = services.Operators()](platform::http::Context& c) {
        c.SetHeader("Cache-Control", "no-store");
        if (!allowed.Allows(c.Req())) return utils::RespondError(c, 403, "Metrics are not served to this address");
        c.SharedData(200, kContentType, exporter->Scrape());
    };
    // A rendering reads the pool and /proc: never on an I/O thread.
    auto group = served.Group("");
    group.RunOnWorkers();
    group.GET("/metrics", {scrape});
    group.HEAD("/metrics", {scrape});
}

}  // namespace routes
