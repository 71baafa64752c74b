/*
 * Holds the helpers the register's writes share: the current time as the stored DATETIME text, one
 * row read inside a transaction, and the ancestor walk that validates a new parent. CheckParent
 * locks each ancestor row with FOR UPDATE as it climbs, so those locks last until the caller's
 * transaction ends.
 */
#include "repository/equipment_sql.hpp"

#include <fmt/format.h>

#include <ctime>

namespace repository::equipment {
namespace {

constexpr std::string_view kLockParentOf = "SELECT ParentID FROM equipment WHERE ID = ? FOR UPDATE";
const std::string kOne = platform::sql::Select(kColumns, "FROM equipment WHERE ID = ?");

// Deeper than any plant's tree; a longer chain is a loop written by hand.
constexpr int kMaxDepth = 1000;

}  // namespace

std::string StoredNow(const platform::Clock& clock) {
    // gmtime_r gives UTC. tm_year counts from 1900 and tm_mon from 0, hence the offsets in the
    // format.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(clock.WallNow());
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                       parts.tm_hour, parts.tm_min, parts.tm_sec);
}

platform::Result<models::Equipment> ReadOne(platform::sql::Tx& tx, int64_t id) {
    models::Equipment equipment;
    if (auto read = tx.QueryRow(kOne, {id}).Scan(equipment, kColumns); !read)
        return platform::FailWrap("failed to read equipment", std::move(read.error()));
    return equipment;
}

platform::Result<models::Refused> CheckParent(platform::sql::Tx& tx, int64_t parentID, std::optional<int64_t> child) {
    std::optional<int64_t> current = parentID;
    // The walk starts at the named parent and climbs one ParentID per step until it reaches a row
    // without a parent.
    for (int depth = 0; current; ++depth) {
        // With child absent, current is engaged inside the loop and so never equals it; only the
        // depth limit can refuse. Example trace: child 7, parent 12, and 12's parent is 7. Step 0
        // reads 12 and moves to 7; step 1 sees current == child and returns ParentCycle.
        if (current == child || depth == kMaxDepth) return models::Refused(models::Refusal::ParentCycle);
        std::optional<std::string> next;
        if (auto read = tx.QueryRow(kLockParentOf, {*current}).Scan(next); !read) {
            if (!read.error().Is(platform::ErrorCode::NoRows))
                return platform::FailWrap("failed to read the parent", std::move(read.error()));
            // Only the named parent must exist; a missing ancestor above it
            // ends the chain.
            if (depth == 0) return models::Refused(models::Refusal::ParentNotFound, std::to_string(parentID));
            break;
        }
        current = next ? models::ParseParentID(*next) : std::nullopt;
    }
    return models::Refused();
}

}  // namespace repository::equipment
