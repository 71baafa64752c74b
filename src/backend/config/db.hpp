#pragma once
// The process's one pooled database handle and its start and stop.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/error.hpp"
#include "platform/sql/sql.hpp"

namespace config {

// Null until InitDB runs; afterwards an open handle (also when every ping
// failed: it keeps dialing on use), or null (the settings could not be parsed).
extern std::shared_ptr<platform::sql::DB> DB;

// Reads DB_USER, DB_PASSWORD, DB_HOST, DB_PORT, DB_NAME and connects,
// retrying 30 times 2 seconds apart.
platform::Status InitDB();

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
