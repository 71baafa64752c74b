#pragma once
// The readiness check's one statement.

#include <memory>

#include "platform/result.hpp"
#include "platform/sql/sql.hpp"

namespace repository {

// Runs "SELECT 1" through the pool: success when the database answers it.
platform::Status SelectOne(const std::shared_ptr<platform::sql::DB>& db);

}  // namespace repository
