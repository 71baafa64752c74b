#include "config/db.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <thread>

#include "config/settings.hpp"
#include "platform/log/log.hpp"

namespace config {

std::shared_ptr<platform::sql::DB> DB;

namespace detail {
namespace {

std::string EnvOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::string(value) : std::string(fallback);
}

}  // namespace

std::function<void(std::chrono::seconds)> sleepFor = [](std::chrono::seconds d) { std::this_thread::sleep_for(d); };

Settings ReadSettings() {
    Settings s;
    s.user = EnvOr("DB_USER", "uczjxyk1786");
    s.password = EnvOr("DB_PASSWORD", "");
    s.host = EnvOr("DB_HOST", "127.0.0.1");
    s.port = EnvOr("DB_PORT", "3306");
    s.name = EnvOr("DB_NAME", "dbwoit");
    return s;
}

std::string ConnectionString(const Settings& s) {
    return fmt::format("{}:{}@tcp({}:{})/{}?charset=utf8mb4&parseTime=True&loc=Local", s.user, s.password, s.host,
                       s.port, s.name);
}

}  // namespace detail

platform::Status InitDB(const PoolOptions& options) {
    const int attempts = options.startAttempts;
    const std::chrono::seconds pause = options.startPause;
    const auto& limits = Limits();
    const std::string dsn =
        detail::ConnectionString(detail::ReadSettings()) +
        fmt::format("&timeout={}s&readTimeout={}s&writeTimeout={}s", limits.dbConnectTimeout.count(),
                    limits.dbReadTimeout.count(), limits.dbWriteTimeout.count());
    platform::Error last;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        auto opened = platform::sql::DB::Open(dsn);
        DB = opened ? *opened : nullptr;
        if (!opened) {
            platform::log::Printf("Attempt {}: Failed to open database: {}", attempt, opened.error().Text());
            last = opened.error();
            detail::sleepFor(pause);
            continue;
        }
        DB->SetMaxOpenConns(options.maxOpen);
        DB->SetMaxIdleConns(options.maxIdle);
        DB->SetConnMaxLifetime(options.connLifetime);
        auto pinged = DB->Ping();
        if (pinged) {
            platform::log::Print("Database connected successfully");
            return {};
        }
        platform::log::Printf("Attempt {}: Failed to connect to database: {}", attempt, pinged.error().Text());
        last = pinged.error();
        // The last handle stays open: it dials again on every use, so the API
        // answers its database errors while the server is away and works again
        // by itself once it is back.
        if (attempt < attempts) (void)DB->Close();
        detail::sleepFor(pause);
    }
    return platform::FailWrap(fmt::format("failed to connect to database after {} attempts", attempts),
                              std::move(last));
}

platform::Status CloseDB() {
    if (!DB) return {};
    platform::log::Print("Database connection closed.");
    return DB->Close();
}

}  // namespace config
