#pragma once
// The process's one pooled database handle and its start and stop.

#include <memory>

#include "platform/error.hpp"
#include "platform/sql/sql.hpp"

namespace config {

// Null until InitDB runs; afterwards the open handle, null (the settings
// could not be parsed), or a closed handle (every ping failed).
extern std::shared_ptr<platform::sql::DB> DB;

// Reads DB_USER, DB_PASSWORD, DB_HOST, DB_PORT, DB_NAME and connects,
// retrying 30 times 2 seconds apart.
platform::Status InitDB();

// Closes DB when it is not null, logging "Database connection closed.".
platform::Status CloseDB();

}  // namespace config
