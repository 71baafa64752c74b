// Start-up: banner, database, engine, routes, listen.

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "config/db.hpp"
#include "platform/http/cors.hpp"
#include "platform/http/engine.hpp"
#include "platform/http/file_server.hpp"
#include "platform/log/log.hpp"
#include "platform/os/limits.hpp"
#include "platform/os/memory.hpp"
#include "platform/os/signals.hpp"
#include "routes/user_routes.hpp"
#include "routes/workorder_routes.hpp"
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
    engine.GET("/src/kaizen.html", {ServePage("../kaizen.html")});
    engine.NoRoute({FallThrough});
}

void setupAPIRoutes(Engine& engine) {
    auto api = engine.Group("/api");
    // Handlers here reach the database and hash passwords: they may block.
    api.RunOnWorkers();
    routes::RegisterWorkorderRoutes(api);
    routes::RegisterUserRoutes(api);
}

// Closes the database handle when main returns.
struct CloseDBAtExit {
    CloseDBAtExit() = default;
    CloseDBAtExit(const CloseDBAtExit&) = delete;
    CloseDBAtExit& operator=(const CloseDBAtExit&) = delete;
    ~CloseDBAtExit() { (void)config::CloseDB(); }
};

// SHUTDOWN_TIMEOUT: how long a graceful stop waits for open requests, in
// whole seconds (10 when unset or empty).
std::optional<std::chrono::seconds> ShutdownTimeout() {
    const char* value = std::getenv("SHUTDOWN_TIMEOUT");
    if (value == nullptr || *value == '\0') return std::chrono::seconds(10);
    std::string_view text(value);
    unsigned seconds = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (ec != std::errc() || end != text.data() + text.size() || seconds > 3600) return std::nullopt;
    return std::chrono::seconds(seconds);
}

}  // namespace

int main() {
    platform::os::ShareHeapArenas();
    if (auto secret = utils::InitJWTSecret(); !secret) {
        Line(secret.error().Text());
        return 1;
    }
    auto shutdownTimeout = ShutdownTimeout();
    if (!shutdownTimeout) {
        Line("SHUTDOWN_TIMEOUT must be a whole number of seconds from 0 to 3600");
        return 1;
    }
    if (auto raised = platform::os::RaiseOpenFileLimit(); !raised)
        platform::log::Printf("could not raise the open file limit: {}", raised.error().Text());

    Line("🚀 Starting Work Order Server...");
    if (auto db = config::InitDB(); !db) {
        Line("Warning: Database connection failed - " + db.error().Text());
        Line("Server akan tetap berjalan tanpa database");
        Line("Data akan disimpan di localStorage di frontend");
    } else {
        Line("Database connected successfully");
    }
    CloseDBAtExit closeDB;

    auto engine = Engine::Default();
    // SIGTERM or SIGINT: finish the requests already read, then return from
    // main, which closes the database (and, in sanitizer builds, runs the
    // leak check at exit). A second signal ends the process at once.
    platform::os::StopSignals stopSignals([&engine, grace = *shutdownTimeout](int signal) {
        platform::log::Printf("{} received: finishing open requests (at most {}s)", platform::os::SignalName(signal),
                              grace.count());
        engine->Shutdown(grace);
    });
    setupMiddleware(*engine);
    setupStaticRoutes(*engine);
    setupPageRoutes(*engine);
    setupAPIRoutes(*engine);

    Line("Server starting on port 8080");
    Line("Frontend available at: http://localhost:8080");
    Line("Summary page: http://localhost:8080/summary");
    Line("Kaizen page: http://localhost:8080/kaizen");
    Line("TechGuide page: http://localhost:8080/techguide");
    Line("");
    if (auto served = engine->Run(":8080"); !served) Line("Failed to start server: " + served.error().Text());
    return 0;
}
