#include "routes/metrics_routes.hpp"

#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/metric_family.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

#include <chrono>
#include <memory>
#include <mutex>

#include "config/db.hpp"
#include "config/version.hpp"
#include "platform/http/metrics.hpp"

namespace routes {
namespace {

using prometheus::Gauge;

// The process-wide gauges, read from their sources at each scrape.
class Exporter {
  public:
    explicit Exporter(std::function<size_t()> queuedTasks)
        : queuedTasks_(std::move(queuedTasks)),
          registry_(std::make_shared<prometheus::Registry>()),
          connections_(prometheus::BuildGauge()
                           .Name("workorder_db_connections")
                           .Help("Database connections of the pool by state")
                           .Register(*registry_)),
          open_(connections_.Add({{"state", "open"}})),
          inUse_(connections_.Add({{"state", "in_use"}})),
          idle_(connections_.Add({{"state", "idle"}})),
          maxOpen_(Single("workorder_db_connections_max_open", "Open connections allowed (0: no limit)")),
          waits_(prometheus::BuildCounter()
                     .Name("workorder_db_waits_total")
                     .Help("Callers that waited for a free database connection")
                     .Register(*registry_)
                     .Add({})),
          queue_(Single("workorder_worker_queue_length", "Requests waiting for a worker thread")) {
        prometheus::BuildGauge()
            .Name("process_start_time_seconds")
            .Help("Start time of the process since the Unix epoch in seconds")
            .Register(*registry_)
            .Add({})
            .Set(std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count());
        prometheus::BuildGauge()
            .Name("workorder_build_info")
            .Help("The program's version; always 1")
            .Register(*registry_)
            .Add({{"version", std::string(config::Version())}})
            .Set(1);
    }

    platform::http::RequestMetrics& Requests() { return requests_; }

    std::string Scrape() {
        std::lock_guard lock(scrapeMu_);
        if (config::DB) {
            auto stats = config::DB->GetStats();
            open_.Set(stats.open);
            inUse_.Set(stats.inUse);
            idle_.Set(stats.idle);
            maxOpen_.Set(stats.maxOpen);
            waits_.Increment(static_cast<double>(stats.waitCount) - waits_.Value());
        }
        queue_.Set(static_cast<double>(queuedTasks_()));
        auto families = registry_->Collect();
        requests_.Collect(families);
        return prometheus::TextSerializer().Serialize(families);
    }

  private:
    Gauge& Single(const std::string& name, const std::string& help) {
        return prometheus::BuildGauge().Name(name).Help(help).Register(*registry_).Add({});
    }

    std::function<size_t()> queuedTasks_;
    std::shared_ptr<prometheus::Registry> registry_;
    prometheus::Family<Gauge>& connections_;
    Gauge& open_;
    Gauge& inUse_;
    Gauge& idle_;
    Gauge& maxOpen_;
    prometheus::Counter& waits_;
    Gauge& queue_;
    platform::http::RequestMetrics requests_;
    std::mutex scrapeMu_;
};

}  // namespace

void RegisterMetricsRoutes(platform::http::Engine& engine, std::function<size_t()> queuedTasks) {
    // Owned by the engine's chains: the middleware and the route hold it.
    auto exporter = std::make_shared<Exporter>(std::move(queuedTasks));
    engine.Use([exporter](platform::http::Context& c) { exporter->Requests().Handle(c); });
    engine.GET("/metrics", {[exporter](platform::http::Context& c) {
                   c.SetHeader("Cache-Control", "no-store");
                   c.Data(200, "text/plain; version=0.0.4; charset=utf-8", exporter->Scrape());
               }});
}

}  // namespace routes
