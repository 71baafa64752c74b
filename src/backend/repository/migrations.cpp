/*
 * Applies the program's numbered migrations to the database once each, even when several runs
 * start together. Migrate first takes a server-side named lock through MigrationLock and creates
 * schema_migrations if it is absent. It then reads the versions already recorded and walks the
 * given list in its order. For each file not yet recorded, it confirms the lock is still held,
 * runs the statements that SplitStatements cuts from the file one by one, and inserts the version
 * row. MigrationLock's destructor releases the lock on every return path, whether Migrate succeeds
 * or fails.
 */
#include "repository/migrations.hpp"

#include <fmt/format.h>

#include <set>

namespace repository {
namespace {

// The name given to GET_LOCK, RELEASE_LOCK and IS_USED_LOCK; runs exclude each other only because
// they all use this same name.
constexpr std::string_view kLockName = "workorder-migrate";
// GET_LOCK waits up to this many seconds before it gives up; the failure message quotes the same
// number.
constexpr int64_t kLockWaitSeconds = 60;

// IF NOT EXISTS turns this into a no-op on every run after the first. Version is the primary key,
// so recording the same version twice fails the INSERT.
constexpr std::string_view kCreateVersionTable =
    "CREATE TABLE IF NOT EXISTS schema_migrations ("
    "Version BIGINT NOT NULL PRIMARY KEY, "
    "Name VARCHAR(255) NOT NULL, "
    "AppliedAt DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4";

// Strips trailing carriage returns, spaces and tabs, and leading spaces and tabs, so files with
// CRLF endings split like LF files; for example "  DROP TABLE t;\r" becomes "DROP TABLE t;".
std::string_view TrimLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    return line;
}

// Returns a sorted set, so rbegin gives the highest version. A row whose Version fails to scan is
// skipped instead of failing the whole read.
platform::Result<std::set<int64_t>> RecordedVersions(platform::sql::DB& db) {
    std::set<int64_t> versions;
    auto rows = db.Query("SELECT Version FROM schema_migrations");
    if (!rows) return platform::FailWrap("failed to read the recorded versions", rows.error());
    for (auto& row : *rows) {
        int64_t version = 0;
        if (row.Scan(version)) versions.insert(version);
    }
    // Errors met while iterating show up only in Err after the loop, so this check is what catches
    // a cut-off read.
    if (auto st = rows->Err(); !st) return platform::FailWrap("failed to read the recorded versions", st.error());
    return versions;
}

// Takes the named lock on the pool's one connection; released by the
// destructor (or by the server when the connection ends).
class MigrationLock {
  public:
    explicit MigrationLock(platform::sql::DB& db) : db_(db) {}
    ~MigrationLock() {
        // Releases only after Take succeeded. The result is discarded because a destructor has no
        // way to report it.
        if (held_) (void)db_.Exec("DO RELEASE_LOCK(?)", {kLockName});
    }
    MigrationLock(const MigrationLock&) = delete;
    MigrationLock& operator=(const MigrationLock&) = delete;

    platform::Status Take() {
        // GET_LOCK returns NULL on error, so the result is scanned into an optional. A NULL result
        // then fails the comparison with "1" below, just as a 0 from a timeout does.
        std::optional<std::string> got;
        if (auto st = db_.QueryRow("SELECT GET_LOCK(?, ?)", {kLockName, kLockWaitSeconds}).Scan(got); !st)
            return platform::FailWrap("failed to take the migration lock", st.error());
        if (got != "1")
            return platform::Fail(
                fmt::format("another migration held the lock \"{}\" for {} s", kLockName, kLockWaitSeconds));
        held_ = true;
        return {};
    }

    // The lock belongs to a connection: if it was lost and redialed, the
    // lock went with it.
    platform::Status StillHeld() {
        int64_t mine = 0;
        // IS_USED_LOCK gives the connection id of the holder, or NULL when nobody holds the lock.
        // COALESCE turns NULL into 0, so a free lock, a lock held elsewhere and a failed query are
        // all reported as lost.
        if (auto st = db_.QueryRow("SELECT COALESCE(IS_USED_LOCK(?) = CONNECTION_ID(), 0)", {kLockName}).Scan(mine);
            !st || mine != 1)
            return platform::Fail("the connection that held the migration lock was lost");
        return {};
    }

  private:
    platform::sql::DB& db_;
    // Set only once GET_LOCK has returned 1, so the destructor never releases a lock this object
    // did not take.
    bool held_ = false;
};

}  // namespace

// Joins trimmed lines until one ends with ";". For example, "-- note\nCREATE TABLE a (\n  x
// INT\n);\nDROP TABLE b;" yields "CREATE TABLE a (\nx INT\n)" and "DROP TABLE b".
std::vector<std::string> SplitStatements(std::string_view sql) {
    std::vector<std::string> out;
    std::string current;
    while (!sql.empty()) {
        auto newline = sql.find('\n');
        std::string_view line = sql.substr(0, newline);
        sql.remove_prefix(newline == std::string_view::npos ? sql.size() : newline + 1);
        std::string_view trimmed = TrimLine(line);
        // A line is skipped as a comment only when it starts with "--" after trimming; text after
        // code on the same line is kept.
        if (trimmed.empty() || trimmed.starts_with("--")) continue;
        if (!current.empty()) current.push_back('\n');
        current.append(trimmed);
        // Only a ";" at the very end of a line ends a statement. Two statements written on one
        // line therefore stay joined.
        if (trimmed.ends_with(';')) {
            // Drops the trailing ";" before the statement is stored.
            current.pop_back();
            out.push_back(std::move(current));
            // A moved-from string has unspecified contents, so it is cleared before the next
            // statement builds on it.
            current.clear();
        }
    }
    // A last statement that lacks a closing ";" is still returned.
    if (!TrimLine(current).empty()) out.push_back(std::move(current));
    return out;
}

platform::Result<MigrateReport> Migrate(platform::sql::DB& db, const std::vector<Migration>& migrations,
                                        const std::function<void(std::string_view)>& progress) {
    MigrationLock lock(db);
    // The lock is taken before the version table is created, so two runs cannot race on either the
    // table or the version reads.
    if (auto st = lock.Take(); !st) return platform::Fail(st.error());
    if (auto st = db.Exec(kCreateVersionTable); !st)
        return platform::FailWrap("failed to create schema_migrations", st.error());
    auto recorded = RecordedVersions(db);
    if (!recorded) return platform::Fail(recorded.error());
    // Used only as the report's starting point; it never decides which files are skipped.
    const int64_t highest = recorded->empty() ? 0 : *recorded->rbegin();

    // Every file not yet recorded, also one below the highest recorded
    // version: branches that each added a migration may land in either order.
    MigrateReport report{highest, highest, {}};
    for (const auto& m : migrations) {
        if (recorded->contains(m.version)) continue;
        if (progress) progress(m.name);
        // Checked before every file because a redialed connection does not hold the lock, and
        // another run could then apply the same file.
        if (auto st = lock.StillHeld(); !st) return platform::Fail(st.error());
        // Statements run one by one with no enclosing transaction, so a failure leaves the earlier
        // statements of the file applied and the version unrecorded.
        for (const auto& statement : SplitStatements(m.sql)) {
            if (auto st = db.Exec(statement); !st)
                return platform::FailWrap(fmt::format("{} failed", m.name), st.error());
        }
        if (auto st = db.Exec("INSERT INTO schema_migrations (Version, Name) VALUES (?, ?)", {m.version, m.name}); !st)
            return platform::FailWrap(fmt::format("failed to record {}", m.name), st.error());
        // max keeps the value from dropping when an older, late-landing version is applied after a
        // newer one.
        report.after = std::max(report.after, m.version);
        report.applied.emplace_back(m.name);
    }
    return report;
}

}  // namespace repository
