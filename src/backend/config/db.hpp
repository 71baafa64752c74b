#pragma once
// The process's one pooled database handle and its start and stop.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/result.hpp"
#include "platform/sql/sql.hpp"

namespace config {

// Null until InitDB runs; afterwards an open handle (also when every ping
// failed: it keeps dialing on use), or null (the settings could not be parsed).
extern std::shared_ptr<platform::sql::DB> DB;

// Pool limits and the start-up retry loop (see config/settings for the
// variables that change them).
struct PoolOptions {
    int maxOpen = 100;  // 0: no limit
    int maxIdle = 10;
    std::chrono::seconds connLifetime{3600};  // 0: no limit
    int startAttempts = 30;
    std::chrono::seconds startPause{2};
};

// Reads DB_USER, DB_PASSWORD, DB_HOST, DB_PORT, DB_NAME and connects,
// retrying options.startAttempts times options.startPause apart.
platform::Status InitDB(const PoolOptions& options = {});

// Closes DB when it is not null, logging "Database connection closed.".
platform::Status CloseDB();

namespace detail {

// The database settings after defaults (an empty variable counts as unset).
struct Settings {
    std::string user;
    std::string password;
    std::string host;
    std::string port;
    std::string name;
};
Settings ReadSettings();

// "user:password@tcp(host:port)/name?charset=utf8mb4&parseTime=True&loc=Local".
// Carries the password: never log it.
std::string ConnectionString(const Settings& settings);

// The pause after a failed attempt; tests replace it to run without waiting.
extern std::function<void(std::chrono::seconds)> sleepFor;

}  // namespace detail
}  // namespace config
