/*
 * Provides the readiness checks. SelectOne shows the database answers. CheckSchema asks
 * information_schema once which of the named tables exist in the current database, then splits the
 * absent ones into required and optional lists. Both return an error at once when the handle is
 * null.
 */
#include "repository/health_repository.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace repository {
namespace {

constexpr std::array<std::string_view, 4> kRequiredTables{"members", "orders", "executors", "safetychecklist"};
constexpr std::array<std::string_view, 1> kOptionalTables{"idempotency_keys"};

// The five placeholders take the four required tables and then the optional one; adding a table
// needs both a placeholder and an argument.
constexpr std::string_view kPresentTables =
    "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
    "AND TABLE_NAME IN (?, ?, ?, ?, ?)";

template <size_t N>
std::vector<std::string> Absent(const std::array<std::string_view, N>& wanted,
                                const std::vector<std::string>& present) {
    std::vector<std::string> absent;
    // Absent keeps the wanted order and compares names exactly.
    for (std::string_view table : wanted)
        if (std::ranges::find(present, table) == present.end()) absent.emplace_back(table);
    return absent;
}

}  // namespace

platform::Status SelectOne(const std::shared_ptr<platform::sql::DB>& db) {
    if (!db) return platform::Fail("no database handle (the connection settings could not be parsed)");
    int64_t one = 0;
    if (auto st = db->QueryRow("SELECT 1").Scan(one); !st) return st;
    // Guards against an answer that scans but is not 1.
    if (one != 1) return platform::Fail("SELECT 1 answered " + std::to_string(one));
    return {};
}

platform::Result<SchemaReport> CheckSchema(const std::shared_ptr<platform::sql::DB>& db) {
    if (!db) return platform::Fail("no database handle (the connection settings could not be parsed)");
    auto rows = db->Query(kPresentTables, {kRequiredTables[0], kRequiredTables[1], kRequiredTables[2],
                                           kRequiredTables[3], kOptionalTables[0]});
    if (!rows) return platform::Fail(std::move(rows.error()));
    std::vector<std::string> present;
    for (auto& row : *rows) (void)row.Scan(present.emplace_back());
    // An iteration error fails the check, so rows cut short are not reported as missing tables.
    if (auto read = rows->Err(); !read) return platform::Fail(std::move(read.error()));
    return SchemaReport{Absent(kRequiredTables, present), Absent(kOptionalTables, present)};
}

}  // namespace repository
