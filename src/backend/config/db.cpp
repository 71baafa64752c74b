/*
 * Opens the process's shared database handle with retries, and closes it. The one-argument InitDB
 * reads the account from the environment and passes it to the two-argument form. That form builds
 * one connection string, then loops: each attempt opens a handle into DB, applies the pool limits
 * and pings it, pausing through detail::sleepFor after each failure. The first successful ping
 * returns, and CloseDB closes whatever DB then holds.
 */
#include "config/db.hpp"

#include <fmt/format.h>

#include <thread>

#include "config/settings.hpp"
#include "platform/log/log.hpp"

namespace config {

std::shared_ptr<platform::sql::DB> DB;

namespace detail {

std::function<void(std::chrono::seconds)> sleepFor = [](std::chrono::seconds d) { std::this_thread::sleep_for(d); };

}  // namespace detail

std::string DatabaseAccount::ConnectionString() const {
    return fmt::format("{}:{}@tcp({}:{})/{}?charset=utf8mb4&parseTime=True&loc=Local", user, password, host, port,
                       name);
}

platform::Status InitDB(const PoolOptions& options) {
    auto account = ReadDatabaseAccount();
    if (!account) return platform::Fail(std::move(account.error()));
    return InitDB(*account, options);
}

platform::Status InitDB(const DatabaseAccount& account, const PoolOptions& options) {
    const int attempts = options.startAttempts;
    const std::chrono::seconds pause = options.startPause;
    // With time-outs of 10s, 30s and 30s this appends
    // "&timeout=10s&readTimeout=30s&writeTimeout=30s", joined with & because ConnectionString
    // already opens the query with ?.
    const std::string dsn = account.ConnectionString() +
                            fmt::format("&timeout={}s&readTimeout={}s&writeTimeout={}s", options.connectTimeout.count(),
                                        options.readTimeout.count(), options.writeTimeout.count());
    platform::Error last;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        auto opened = platform::sql::DB::Open(dsn);
        // Assigned on every attempt, so after a failed open DB is null rather than the handle the
        // previous attempt closed.
        DB = opened ? *opened : nullptr;
        if (!opened) {
            platform::log::Printf("Attempt {}: Failed to open database: {}", attempt, opened.error().Text());
            last = opened.error();
            detail::sleepFor(pause);
            continue;
        }
        // The pool limits are applied before the ping, so the handle that stays in DB carries them
        // whether or not the ping succeeds.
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
    // last holds the error of the final attempt; with zero attempts the loop never runs and a
    // default-constructed Error is wrapped.
    return platform::FailWrap(fmt::format("failed to connect to database after {} attempts", attempts),
                              std::move(last));
}

platform::Status CloseDB() {
    // Returns the Close status; DB keeps pointing at the closed handle.
    if (!DB) return {};
    platform::log::Print("Database connection closed.");
    return DB->Close();
}

}  // namespace config
