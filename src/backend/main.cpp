// Start-up: banner, database, engine, routes, listen.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "config/db.hpp"
#include "config/settings.hpp"
#include "config/version.hpp"
#include "controllers/password_hashing.hpp"
#include "controllers/schedule_timer.hpp"
#include "platform/clock.hpp"
#include "platform/http/client_address.hpp"
#include "platform/http/cors.hpp"
#include "platform/http/engine.hpp"
#include "platform/http/file_server.hpp"
#include "platform/http/server.hpp"
#include "platform/log/line_limiter.hpp"
#include "platform/log/log.hpp"
#include "platform/os/limits.hpp"
#include "platform/os/memory.hpp"
#include "platform/os/signals.hpp"
#include "platform/sql/sql.hpp"
#include "routes/equipment_routes.hpp"
#include "routes/health_routes.hpp"
#include "routes/metrics_routes.hpp"
#include "routes/report_routes.hpp"
#include "routes/schedule_routes.hpp"
#include "routes/services.hpp"
#include "routes/user_routes.hpp"
#include "routes/workorder_routes.hpp"
#include "utils/error.hpp"
#include "utils/jwt.hpp"

namespace {

using platform::http::Context;
using platform::http::Engine;
using platform::log::Line;

void setupMiddleware(Engine& engine) {
    platform::http::CorsConfig config;
    config.AllowOrigins = {"*"};
    config.AllowMethods = {"GET", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"};
    config.AllowHeaders = {"Origin", "Content-Type", "Authorization"};
    config.AllowCredentials = true;
    config.MaxAge = std::chrono::hours(12);
    engine.Use(platform::http::Cors(config));
}

void setupStaticRoutes(Engine& engine) {
    for (std::string prefix : {"/static", "/src/static"}) {
        auto mount = platform::http::StaticMount(prefix, "../static", engine);
        engine.GET(prefix + "/*filepath", {mount});
        engine.HEAD(prefix + "/*filepath", {mount});
    }
}

platform::http::Handler ServePage(std::string file) {
    return [file = std::move(file)](Context& c) { platform::http::ServeFile(c, file); };
}

// Unmatched requests get a page: the three page files by their own names,
// the main page for everything else.
void FallThrough(Context& c) {
    std::string_view path = c.Path();
    if (path == "/kaizen.html") return platform::http::ServeFile(c, "../kaizen.html");
    if (path == "/summary.html") return platform::http::ServeFile(c, "../summary.html");
    if (path == "/techguide.html") return platform::http::ServeFile(c, "../techguide.html");
    platform::http::ServeFile(c, "../index.html");
}

void setupPageRoutes(Engine& engine) {
    engine.GET("/", {ServePage("../index.html")});
    engine.GET("/techguide", {ServePage("../techguide.html")});
    engine.GET("/src/techguide.html", {ServePage("../techguide.html")});
    engine.GET("/summary", {ServePage("../summary.html")});
    engine.GET("/src/summary.html", {ServePage("../summary.html")});
    engine.GET("/kaizen", {ServePage("../kaizen.html")});
    engine.GET("/equipment", {ServePage("../equipment.html")});
    engine.GET("/schedules", {ServePage("../schedules.html")});
    engine.GET("/reports", {ServePage("../reports.html")});
    engine.GET("/order", {ServePage("../order.html")});
    // The service worker is served from the root, so that it may serve every page.
    engine.GET("/sw.js", {ServePage("../sw.js")});
    engine.GET("/src/kaizen.html", {ServePage("../kaizen.html")});
    engine.NoRoute({FallThrough});
}

void setupAPIRoutes(Engine& engine, const routes::Services& services) {
    auto api = engine.Group("/api");
    // Handlers here reach the database and hash passwords: they may block.
    api.RunOnWorkers();
    routes::RegisterWorkorderRoutes(api, services);
    routes::RegisterUserRoutes(api, services);
    routes::RegisterEquipmentRoutes(api, services);
    routes::RegisterScheduleRoutes(api, services);
    routes::RegisterReportRoutes(api, services);
}

// Closes the database handle when main returns.
struct CloseDBAtExit {
    CloseDBAtExit() = default;
    CloseDBAtExit(const CloseDBAtExit&) = delete;
    CloseDBAtExit& operator=(const CloseDBAtExit&) = delete;
    ~CloseDBAtExit() { (void)config::CloseDB(); }
};

constexpr const char* kUsage =
    "usage: workorder-server [--version | --help | --routes]\n"
    "\n"
    "Serves the work order board's API and pages. Settings come from the\n"
    "environment (an empty value counts as unset):\n"
    "  DB_USER DB_PASSWORD DB_HOST DB_PORT DB_NAME   the database account (DB_PORT 3306)\n"
    "  JWT_SECRET          key that signs the bearer tokens (required)\n"
    "  LISTEN_ADDR         host:port to listen on (:8080, every interface)\n"
    "  WORKER_THREADS      threads that run the /api routes (8)\n"
    "  DB_MAX_OPEN         open database connections at most, 0 no limit (100)\n"
    "  DB_MAX_IDLE         idle database connections kept at most (10)\n"
    "  DB_CONN_LIFETIME    longest life of a database connection, 0 no limit (1h)\n"
    "  DB_START_ATTEMPTS   database attempts at start (30)\n"
    "  DB_START_PAUSE      pause after a failed attempt (2s)\n"
    "  TRUSTED_PROXIES     peers whose X-Forwarded-For counts, or none (127.0.0.0/8,::1)\n"
    "  METRICS             on or off: GET /metrics in the Prometheus text format (on)\n"
    "  METRICS_ALLOW       networks that get /metrics and /readyz's reasons, or none\n"
    "                      (127.0.0.0/8,::1)\n"
    "  METRICS_LISTEN      host:port of a listener of its own for /metrics (unset: the main port)\n"
    "  REQUIRE_CHECKLIST_AT_TAKE  on or off: refuse a take that carries no safety check (off)\n"
    "  SHUTDOWN_TIMEOUT    longest wait for open requests after SIGTERM (10s)\n"
    "  SCHEDULER_INTERVAL  how often preventive schedules make their due orders, 0 never (60s)\n"
    "  HASH_MAX_WAIT       longest wait of a login or registration for a hashing thread (2s)\n"
    "  FULL_LIST_MAX_CONCURRENT  whole order lists built at once, as many more waiting (0: no bound)\n"
    "  EVENTS_POLL_INTERVAL  how often each instance reads new order events for its streams (250ms)\n"
    "  EVENTS_HEARTBEAT    a comment on a quiet event stream this often (15s)\n"
    "  EVENTS_LATE_GRACE   how long an event id that has not committed yet is waited for (5s)\n"
    "  EVENTS_MAX_STREAMS  open event streams on this instance at most (1000)\n"
    "  EVENTS_MAX_PER_MEMBER  open event streams per member on this instance at most (20)\n"
    "Durations take ms, s, m or h; a bare number is seconds.\n"
    "Limits against hostile clients (README: Limits): HEADER_TIMEOUT BODY_TIMEOUT WRITE_TIMEOUT\n"
    "  DB_CONNECT_TIMEOUT DB_READ_TIMEOUT DB_WRITE_TIMEOUT WORKER_QUEUE HASH_THREADS HASH_QUEUE\n"
    "  LOGIN_THROTTLE_PER_ADDRESS LOGIN_THROTTLE_PER_NAME LOGIN_THROTTLE_PER_NAME_TOTAL\n"
    "  LOGIN_THROTTLE_WINDOW CHECKLIST_MAX_ITEMS CHECKLIST_ITEM_MAX_BYTES (whole seconds for the\n"
    "  time-outs).\n"
    "--routes prints every registered route as METHOD /path and exits.\n";

constexpr int kExitUsage = 2;

enum class Mode { Serve, PrintRoutes };

// The mode to run in, or the exit status when the arguments are all done.
std::expected<Mode, int> HandleArguments(int argc, char** argv) {
    if (argc <= 1) return Mode::Serve;
    std::string_view arg = argv[1];
    if (argc == 2 && arg == "--version") {
        std::string line = "workorder-server " + std::string(config::Version()) + "\n";
        std::fputs(line.c_str(), stdout);
        return std::unexpected(0);
    }
    if (argc == 2 && (arg == "--help" || arg == "-h")) {
        std::fputs(kUsage, stdout);
        return std::unexpected(0);
    }
    if (argc == 2 && arg == "--routes") return Mode::PrintRoutes;
    // The first argument that is not a lone --version, --help or --routes.
    bool known = arg == "--version" || arg == "--help" || arg == "-h" || arg == "--routes";
    std::string_view unknown = known ? std::string_view(argv[2]) : arg;
    std::string line = "workorder-server: unknown argument \"" + std::string(unknown) + "\"; see --help\n";
    std::fputs(line.c_str(), stderr);
    return std::unexpected(kExitUsage);
}

// The API workers: as many as asked for, and never fewer than the hashes
// that may run or wait at once plus four, so logins waiting for a hash always
// leave workers free for the other routes.
platform::http::ServerLimits ServerLimitsFrom(const config::ServerSettings& settings,
                                              const controllers::PasswordHasher& hasher) {
    const config::Limits& h = settings.limits;
    platform::http::ServerLimits limits;
    limits.headerTimeout = h.headerTimeout;
    limits.bodyTimeout = h.bodyTimeout;
    limits.writeTimeout = h.writeTimeout;
    limits.workerQueue = h.workerQueue;
    limits.workerThreads = std::max<size_t>(settings.workerThreads, hasher.Slots() + 4);
    return limits;
}

// Registers every route on engine, and /metrics on metricsEngine when
// METRICS_LISTEN gives it a listener of its own; serverStats reads the
// running server's connections and worker queue for the metrics.
void BuildRoutes(Engine& engine, Engine& metricsEngine, const config::ServerSettings& settings,
                 const routes::Services& services, std::function<platform::http::ServerStats()> serverStats) {
    // Behind the logger and the recovery and ahead of every other handler,
    // so preflights that the cross-origin middleware answers are counted too.
    if (settings.metrics) {
        Engine& served = settings.metricsListenAddr.empty() ? engine : metricsEngine;
        routes::RegisterMetricsRoutes(engine, served, std::move(serverStats), services);
    }
    setupMiddleware(engine);
    engine.OnRefusal(utils::RespondRefusal);
    setupStaticRoutes(engine);
    setupPageRoutes(engine);
    routes::RegisterHealthRoutes(engine, services);
    setupAPIRoutes(engine, services);
}

// The listener of METRICS_LISTEN: one worker renders, scrapes wait in a short queue.
platform::http::ServerLimits MetricsListenerLimits(const config::Limits& h) {
    platform::http::ServerLimits limits;
    limits.headerTimeout = h.headerTimeout;
    limits.bodyTimeout = h.bodyTimeout;
    limits.writeTimeout = h.writeTimeout;
    limits.workerThreads = 1;
    limits.workerQueue = 64;
    return limits;
}

// Serves metricsEngine on METRICS_LISTEN on a thread of its own, while it lives.
class MetricsListener {
  public:
    MetricsListener(const Engine& engine, const config::ServerSettings& settings)
        : server_(engine, MetricsListenerLimits(settings.limits), settings.trustedProxies) {
        if (settings.metrics && !settings.metricsListenAddr.empty())
            thread_ = std::thread([this, addr = settings.metricsListenAddr] {
                if (auto served = server_.Run(addr); !served)
                    Line("Failed to serve metrics on " + addr + ": " + served.error().Text());
            });
    }
    ~MetricsListener() {
        if (!thread_.joinable()) return;
        server_.Shutdown(std::chrono::seconds(1));
        thread_.join();
    }
    MetricsListener(const MetricsListener&) = delete;
    MetricsListener& operator=(const MetricsListener&) = delete;

  private:
    platform::http::Server server_;
    std::thread thread_;
};

// A nominal cost for building routes that never hash.
constexpr std::chrono::milliseconds kUnmeasuredHashCost{100};

// The route table as a server with a database would build it; the handle
// is opened (settings parsed) but never dialed.
int PrintRoutes(const config::ServerSettings& settings) {
    auto db = platform::sql::DB::Open(settings.database.ConnectionString());
    auto services = routes::NewServices(settings, db ? *db : nullptr, platform::NewSteadyClock(), kUnmeasuredHashCost);
    auto engine = Engine::Default();
    auto metricsEngine = Engine::Default();
    BuildRoutes(*engine, *metricsEngine, settings, services, [] { return platform::http::ServerStats{}; });
    std::string out;
    for (const auto& route : engine->Routes()) out += route + "\n";
    std::fputs(out.c_str(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    auto mode = HandleArguments(argc, argv);
    if (!mode) return mode.error();
    platform::os::ShareHeapArenas();
    auto settings = config::ReadServerSettings();
    if (!settings) {
        Line(settings.error().Text());
        return 1;
    }
    if (*mode == Mode::PrintRoutes) return PrintRoutes(*settings);
    if (auto secret = utils::InitJWTSecret(); !secret) {
        Line(secret.error().Text());
        return 1;
    }
    if (auto raised = platform::os::RaiseOpenFileLimit(); !raised)
        platform::log::Printf("could not raise the open file limit: {}", raised.error().Text());

    Line("🚀 Starting Work Order Server...");
    auto connected = config::InitDB(settings->database, settings->pool);
    if (!connected) {
        Line("Warning: Database connection failed - " + connected.error().Text());
        Line("Server akan tetap berjalan tanpa database");
        Line("Data akan disimpan di localStorage di frontend");
    } else {
        Line("Database connected successfully");
    }
    CloseDBAtExit closeDB;

    auto services =
        routes::NewServices(*settings, config::DB, platform::NewSteadyClock(), controllers::MeasureHashCost());
    // A client looping on a failing request writes a few error lines a
    // second, and a count of the rest, rather than one line per request.
    utils::SetErrorLogLimiter(std::make_shared<platform::log::LineLimiter>(
        platform::log::LineLimiter::Limits{}, [clock = services.clock] { return clock->Now(); }));
    auto engine = Engine::Default();
    auto metricsEngine = Engine::Default();
    platform::http::Server server(*engine, ServerLimitsFrom(*settings, *services.hasher), settings->trustedProxies);
    BuildRoutes(*engine, *metricsEngine, *settings, services, [&server] { return server.Stats(); });
    // A missing table of idempotency keys is told at start when the
    // database answers; either way it is looked for again while serving.
    if (connected && services.idempotencyKeys) (void)services.idempotencyKeys->Present();
    // SIGTERM or SIGINT: finish the requests already read, then return from
    // main, which closes the database (and, in sanitizer builds, runs the
    // leak check at exit). A second signal ends the process at once.
    platform::os::StopSignals stopSignals([&server, grace = settings->shutdownTimeout](int signal) {
        platform::log::Printf("{} received: finishing open requests (at most {}s)", platform::os::SignalName(signal),
                              grace.count());
        server.Shutdown(grace);
    });
    // After the stop signals are taken over: its threads inherit their mask.
    MetricsListener metricsListener(*metricsEngine, *settings);
    // Stopped before the database closes (declared after closeDB).
    controllers::ScheduleTimer scheduler(services.schedules, services.scheduleTables, settings->schedulerInterval);

    const std::string port = std::to_string(settings->port);
    const std::string site = "http://localhost:" + port;
    Line("Server starting on port " + port);
    Line("Frontend available at: " + site);
    Line("Summary page: " + site + "/summary");
    Line("Kaizen page: " + site + "/kaizen");
    Line("TechGuide page: " + site + "/techguide");
    Line("");
    // A listener that fails is a failure of the service: service managers
    // restart on a non-zero status.
    if (auto served = server.Run(settings->listenAddr); !served) {
        Line("Failed to start server: " + served.error().Text());
        return 1;
    }
    return 0;
}
