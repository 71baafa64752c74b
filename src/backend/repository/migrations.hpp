#pragma once
// Schema versions: the numbered files of db/migrations (built into the
// program), applied in order by `workorder-admin migrate` and recorded in a
// table of their own, schema_migrations.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "platform/sql/sql.hpp"

namespace repository {

struct Migration {
    int64_t version = 0;
    std::string_view name;  // file name without ".sql"
    std::string_view sql;   // statements, each ending with ";" at the end of a line
};

// Every migration, in version order.
const std::vector<Migration>& Migrations();

// The statements of a migration file: "--" comment lines dropped, split
// after each line that ends with ";".
std::vector<std::string> SplitStatements(std::string_view sql);

struct MigrateReport {
    int64_t before = 0;  // highest version recorded when the run started
    int64_t after = 0;
    std::vector<std::string> applied;  // names, in order
};

// Applies the migrations whose versions are not recorded yet, in order,
// while holding the database's named lock "workorder-migrate" (so two runs
// at once apply each file once), recording each after its statements ran.
// `db` must allow exactly one open connection: the lock belongs to it.
// `progress` is told each name just before it is applied.
platform::Result<MigrateReport> Migrate(platform::sql::DB& db, const std::vector<Migration>& migrations,
                                        const std::function<void(std::string_view)>& progress = {});

}  // namespace repository
