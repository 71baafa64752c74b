// Start-up: banner, database, engine, routes, listen.

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>

#include "config/db.hpp"
#include "config/hardening.hpp"
#include "controllers/password_hashing.hpp"
#include "platform/http/cors.hpp"
#include "platform/http/engine.hpp"
#include "platform/http/file_server.hpp"
#include "platform/log/log.hpp"
#include "platform/os/limits.hpp"
#include "platform/os/memory.hpp"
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

// Eight workers are enough for the database pool's idle connections to
// serve every worker at once; logins waiting for the hashing threads must
// still leave that many free for the other routes.
platform::http::ServerLimits ServerLimitsFrom(const config::Hardening& h) {
    platform::http::ServerLimits limits;
    limits.headerTimeout = h.headerTimeout;
    limits.bodyTimeout = h.bodyTimeout;
    limits.workerQueue = h.workerQueue;
    limits.workerThreads = std::max<size_t>(8, controllers::HashingSlots() + 4);
    return limits;
}

}  // namespace

int main() {
    platform::os::ShareHeapArenas();
    auto hardening = config::ReadHardening();
    if (!hardening) {
        Line(hardening.error().Text());
        return 1;
    }
    config::SetHardening(*hardening);
    if (auto secret = utils::InitJWTSecret(); !secret) {
        Line(secret.error().Text());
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
    engine->SetLimits(ServerLimitsFrom(config::Limits()));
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
