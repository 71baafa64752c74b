#pragma once
// The readiness check's statements: the database answers, and the tables
// the server reads and writes are there.

#include <memory>
#include <string>
#include <vector>

#include "platform/result.hpp"
#include "platform/sql/sql.hpp"

namespace repository {

// Runs "SELECT 1" through the pool: success when the database answers it.
platform::Status SelectOne(const std::shared_ptr<platform::sql::DB>& db);

// The tables of the database the server is connected to, as far as the
// server needs them.
struct SchemaReport {
    // Tables of the data model that are not there; the server cannot work
    // without any of them.
    std::vector<std::string> missingRequired;
    // Tables of optional features that are not there; their feature is off.
    std::vector<std::string> missingOptional;
};

// The data model's tables (members, orders, executors, safetychecklist) and
// the optional ones (idempotency_keys), looked up in one statement.
// Migration bookkeeping (schema_migrations) is not asked for: a database
// created by hand to the data model is complete.
platform::Result<SchemaReport> CheckSchema(const std::shared_ptr<platform::sql::DB>& db);

}  // namespace repository
