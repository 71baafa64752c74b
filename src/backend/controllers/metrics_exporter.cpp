/*
 * Builds the Prometheus text for /metrics from one registry whose gauges and counters are set from
 * the database pool, the running server and the process each time the text is rendered. The
 * constructor registers every family once and keeps references to its metrics, so Render only sets
 * values, collects and serializes. Render runs inside rendered_, a PeriodicValue given
 * kRenderPeriod, and Scrape returns the body it holds. Cumulative figures from the sources go
 * through RaiseTo, because a counter can only be incremented. The request figures live apart in
 * requests_ and are added to the collected families at each rendering.
 */
#include "controllers/metrics_exporter.hpp"

#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/metric_family.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

#include <chrono>
#include <utility>

#include "config/version.hpp"
#include "platform/os/process_stats.hpp"
#include "platform/workers/periodic_value.hpp"

namespace controllers {
namespace {

using prometheus::Counter;
using prometheus::Gauge;

// The period given to rendered_, so the pool and /proc are read once per period rather than once
// per scrape.
constexpr std::chrono::milliseconds kRenderPeriod{1000};

// The process-wide gauges, read from their sources at each rendering.
class PrometheusExporter final : public MetricsExporter {
  public:
    // Members are built in declaration order. registry_ is declared before every metric reference,
    // so SingleGauge and SingleCounter can register into it here. rendered_ is declared last, so
    // everything Render touches exists before its lambda can run.
    PrometheusExporter(std::shared_ptr<platform::sql::DB> db, std::function<platform::http::ServerStats()> serverStats)
        : db_(std::move(db)),
          serverStats_(std::move(serverStats)),
          registry_(std::make_shared<prometheus::Registry>()),
          // in_use and idle only: summing the family gives the open connections.
          connections_(prometheus::BuildGauge()
                           .Name("workorder_db_connections")
                           .Help("Database connections of the pool by state (in_use plus idle are the open ones)")
                           .Register(*registry_)),
          inUse_(connections_.Add({{"state", "in_use"}})),
          idle_(connections_.Add({{"state", "idle"}})),
          open_(SingleGauge("workorder_db_connections_open", "Open database connections, in use plus idle")),
          maxOpen_(SingleGauge("workorder_db_connections_max_open", "Open connections allowed (0: no limit)")),
          waits_(SingleCounter("workorder_db_waits_total", "Callers that waited for a free database connection")),
          queue_(SingleGauge("workorder_worker_queue_length", "Requests waiting for a worker thread")),
          openConnections_(SingleGauge("workorder_connections_open", "Client connections open")),
          unsentBytes_(
              SingleGauge("workorder_unsent_answer_bytes", "Bytes of answers waiting for their clients to take them")),
          timedOut_(prometheus::BuildCounter()
                        .Name("workorder_connections_timed_out_total")
                        .Help("Client connections closed because a header, a body or the taking of an answer "
                              "ran out of time")
                        .Register(*registry_)),
          headerTimeouts_(timedOut_.Add({{"reason", "header"}})),
          bodyTimeouts_(timedOut_.Add({{"reason", "body"}})),
          writeTimeouts_(timedOut_.Add({{"reason", "write"}})),
          cpu_(SingleCounter("process_cpu_seconds_total", "Total user and system CPU time spent in seconds")),
          resident_(SingleGauge("process_resident_memory_bytes", "Resident memory size in bytes")),
          virtual_(SingleGauge("process_virtual_memory_bytes", "Virtual memory size in bytes")),
          openFds_(SingleGauge("process_open_fds", "Number of open file descriptors")),
          maxFds_(SingleGauge("process_max_fds", "Maximum number of open file descriptors")),
          startTime_(
              SingleGauge("process_start_time_seconds", "Start time of the process since the Unix epoch in seconds")),
          rendered_([this] { return std::make_shared<const platform::http::SharedBody>(Render()); }, kRenderPeriod) {
        // Registered but not kept as a member: the registry holds the family, and its value never
        // changes. The version is carried by the label.
        prometheus::BuildGauge()
            .Name("workorder_build_info")
            .Help("The program's version; always 1")
            .Register(*registry_)
            .Add({{"version", std::string(config::Version())}})
            .Set(1);
    }

    // The counting middleware updates this object, and Render appends its families to the
    // registry's at each collection.
    platform::http::RequestMetrics& Requests() override { return requests_; }

    // Renders nothing itself, so a scrape never waits on the pool or /proc unless rendered_ does.
    std::shared_ptr<const platform::http::SharedBody> Scrape() override { return rendered_.Get(); }

  private:
    std::string Render() {
        // With no pool, its gauges and waits_ stay at the zero they were created with.
        if (db_) {
            auto stats = db_->GetStats();
            inUse_.Set(stats.inUse);
            idle_.Set(stats.idle);
            open_.Set(stats.open);
            maxOpen_.Set(stats.maxOpen);
            // The pool reports a running total of waits, so it is raised to rather than set.
            RaiseTo(waits_, static_cast<double>(stats.waitCount));
        }
        platform::http::ServerStats server = serverStats_();
        queue_.Set(static_cast<double>(server.queuedTasks));
        openConnections_.Set(static_cast<double>(server.openConnections));
        unsentBytes_.Set(static_cast<double>(server.unsentAnswerBytes));
        // The server's time-out figures are totals since it started, one counter per reason in the
        // workorder_connections_timed_out_total family.
        RaiseTo(headerTimeouts_, static_cast<double>(server.headerTimeouts));
        RaiseTo(bodyTimeouts_, static_cast<double>(server.bodyTimeouts));
        RaiseTo(writeTimeouts_, static_cast<double>(server.writeTimeouts));
        auto process = platform::os::ReadProcessStats();
        RaiseTo(cpu_, process.cpuSeconds);
        resident_.Set(static_cast<double>(process.residentBytes));
        virtual_.Set(static_cast<double>(process.virtualBytes));
        openFds_.Set(static_cast<double>(process.openFds));
        maxFds_.Set(static_cast<double>(process.maxFds));
        startTime_.Set(process.startTimeSeconds);
        // Every value is set before this snapshot, so one rendering reflects a single reading of
        // each source.
        auto families = registry_->Collect();
        requests_.Collect(families);
        return prometheus::TextSerializer().Serialize(families);
    }

    // Counters only count up: each is moved to the total its source reports.
    static void RaiseTo(Counter& counter, double total) {
        // Example: a counter at 5 whose source reports 8 is incremented by 3. A report of 4 leaves
        // it at 5, because the difference would be negative.
        if (total > counter.Value()) counter.Increment(total - counter.Value());
    }

    // Add({}) gives the family a single unlabelled metric. The reference stays valid as long as
    // registry_ holds the family.
    Gauge& SingleGauge(const std::string& name, const std::string& help) {
        return prometheus::BuildGauge().Name(name).Help(help).Register(*registry_).Add({});
    }
    Counter& SingleCounter(const std::string& name, const std::string& help) {
        return prometheus::BuildCounter().Name(name).Help(help).Register(*registry_).Add({});
    }

    std::shared_ptr<platform::sql::DB> db_;
    std::function<platform::http::ServerStats()> serverStats_;
    std::shared_ptr<prometheus::Registry> registry_;
    prometheus::Family<Gauge>& connections_;
    Gauge& inUse_;
    Gauge& idle_;
    Gauge& open_;
    Gauge& maxOpen_;
    Counter& waits_;
    Gauge& queue_;
    Gauge& openConnections_;
    Gauge& unsentBytes_;
    prometheus::Family<Counter>& timedOut_;
    Counter& headerTimeouts_;
    Counter& bodyTimeouts_;
    Counter& writeTimeouts_;
    Counter& cpu_;
    Gauge& resident_;
    Gauge& virtual_;
    Gauge& openFds_;
    Gauge& maxFds_;
    Gauge& startTime_;
    platform::http::RequestMetrics requests_;
    platform::workers::PeriodicValue<std::shared_ptr<const platform::http::SharedBody>> rendered_;
};

}  // namespace

// Callers see only the MetricsExporter interface; the Prometheus type stays in this file's
// anonymous namespace.
std::shared_ptr<MetricsExporter> NewMetricsExporter(std::shared_ptr<platform::sql::DB> db,
                                                    std::function<platform::http::ServerStats()> serverStats) {
    return std::make_shared<PrometheusExporter>(std::move(db), std::move(serverStats));
}

}  // namespace controllers
