#pragma once
// The process's one pooled database handle and its start and stop. Only the
// program's start-up reads DB: it hands the handle to the assembly of the
// application (routes/services.hpp), which passes it on to what uses it.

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

// The database account (config/settings.hpp reads it).
struct DatabaseAccount {
    std::string user = "uczjxyk1786";
    std::string password;
    std::string host = "127.0.0.1";
    std::string port = "3306";
    std::string name = "dbwoit";

    // "user:password@tcp(host:port)/name?charset=utf8mb4&parseTime=True&loc=Local".
    // Carries the password: never log it.
    std::string ConnectionString() const;
};

// Pool limits, the connection's time-outs and the start-up retry loop.
struct PoolOptions {
    int maxOpen = 100;  // 0: no limit
    int maxIdle = 10;
    std::chrono::seconds connLifetime{3600};  // 0: no limit
    int startAttempts = 30;
    std::chrono::seconds startPause{2};
    std::chrono::seconds connectTimeout{10};
    std::chrono::seconds readTimeout{30};
    std::chrono::seconds writeTimeout{30};
};

// Connects with the account from DB_USER, DB_PASSWORD, DB_HOST, DB_PORT and
// DB_NAME, retrying options.startAttempts times options.startPause apart.
platform::Status InitDB(const PoolOptions& options = {});
// The same with the account given.
platform::Status InitDB(const DatabaseAccount& account, const PoolOptions& options);

// Closes DB when it is not null, logging "Database connection closed.".
platform::Status CloseDB();

namespace detail {

// The pause after a failed attempt; tests replace it to run without waiting.
extern std::function<void(std::chrono::seconds)> sleepFor;

}  // namespace detail
}  // namespace config
