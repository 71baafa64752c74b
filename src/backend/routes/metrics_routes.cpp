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
    explicit Exporter(std::function<platform::http::ServerStats()> serverStats)
        : serverStats_(std::move(serverStats)),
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
          queue_(Single("workorder_worker_queue_length", "Requests waiting for a worker thread")),
          openConnections_(Single("workorder_connections_open", "Client connections open")),
          unsentBytes_(
              Single("workorder_unsent_answer_bytes", "Bytes of answers waiting for their clients to take them")),
          timedOut_(prometheus::BuildCounter()
                        .Name("workorder_connections_timed_out_total")
                        .Help("Client connections closed because a header, a body or the taking of an answer "
                              "ran out of time")
                        .Register(*registry_)),
          headerTimeouts_(timedOut_.Add({{"reason", "header"}})),
          bodyTimeouts_(timedOut_.Add({{"reason", "body"}})),
          writeTimeouts_(timedOut_.Add({{"reason", "write"}})) {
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
            CountUpTo(waits_, stats.waitCount);
        }
        platform::http::ServerStats server = serverStats_();
        queue_.Set(static_cast<double>(server.queuedTasks));
        openConnections_.Set(static_cast<double>(server.openConnections));
        unsentBytes_.Set(static_cast<double>(server.unsentAnswerBytes));
        CountUpTo(headerTimeouts_, server.headerTimeouts);
        CountUpTo(bodyTimeouts_, server.bodyTimeouts);
        CountUpTo(writeTimeouts_, server.writeTimeouts);
        auto families = registry_->Collect();
        requests_.Collect(families);
        return prometheus::TextSerializer().Serialize(families);
    }

  private:
    // Counters mirror the server's own totals, which only grow.
    static void CountUpTo(prometheus::Counter& counter, uint64_t total) {
        counter.Increment(static_cast<double>(total) - counter.Value());
    }

    Gauge& Single(const std::string& name, const std::string& help) {
        return prometheus::BuildGauge().Name(name).Help(help).Register(*registry_).Add({});
    }

    std::function<platform::http::ServerStats()> serverStats_;
    std::shared_ptr<prometheus::Registry> registry_;
    prometheus::Family<Gauge>& connections_;
    Gauge& open_;
    Gauge& inUse_;
    Gauge& idle_;
    Gauge& maxOpen_;
    prometheus::Counter& waits_;
    Gauge& queue_;
    Gauge& openConnections_;
    Gauge& unsentBytes_;
    prometheus::Family<prometheus::Counter>& timedOut_;
    prometheus::Counter& headerTimeouts_;
    prometheus::Counter& bodyTimeouts_;
    prometheus::Counter& writeTimeouts_;
    platform::http::RequestMetrics requests_;
    std::mutex scrapeMu_;
};

}  // namespace

void RegisterMetricsRoutes(platform::http::Engine& engine, std::function<platform::http::ServerStats()> serverStats) {
    // Owned by the engine's chains: the middleware and the route hold it.
    auto exporter = std::make_shared<Exporter>(std::move(serverStats));
    engine.Use([exporter](platform::http::Context& c) { exporter->Requests().Handle(c); });
    engine.GET("/metrics", {[exporter](platform::http::Context& c) {
                   c.SetHeader("Cache-Control", "no-store");
                   c.Data(200, "text/plain; version=0.0.4; charset=utf-8", exporter->Scrape());
               }});
}

}  // namespace routes
