#pragma once
// What the register's writes share: the statements, the time as the
// database stores it, and the walk up a parent's ancestors.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "models/equipment_struct.hpp"
#include "models/refusal.hpp"
#include "platform/clock.hpp"
#include "platform/result.hpp"
#include "platform/sql/sql.hpp"

namespace repository::equipment {

inline constexpr auto kColumns = models::ColumnsOf<models::Equipment>();

inline constexpr std::string_view kInsert =
    "INSERT INTO equipment (Code, Name, Location, ParentID, Notes, Active, CreatedAt, UpdatedAt) "
    "VALUES (?, ?, ?, ?, ?, 1, ?, ?)";
inline constexpr std::string_view kSetParent = "UPDATE equipment SET ParentID = ?, UpdatedAt = ? WHERE ID = ?";

// The calendar time of clock as a DATETIME text in UTC.
std::string StoredNow(const platform::Clock& clock);

// The equipment with the id as stored, read in the transaction.
platform::Result<models::Equipment> ReadOne(platform::sql::Tx& tx, int64_t id);

// Whether parentID may become the parent of child (absent: a new piece of
// equipment): ParentNotFound when it does not exist, ParentCycle when it is
// child itself or lies inside child. Each ancestor's row is locked.
platform::Result<models::Refused> CheckParent(platform::sql::Tx& tx, int64_t parentID, std::optional<int64_t> child);

}  // namespace repository::equipment
