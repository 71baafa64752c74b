#pragma once
// The longest value each stored field takes (db/schema.sql: TEXT columns
// hold 65,535 bytes, Status 191 characters) and the checklist caps, checked
// before any write so a long value is a client's mistake (400) and never a
// database failure.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/workorder_struct.hpp"

namespace controllers {

inline constexpr size_t kTextColumnBytes = 65535;
inline constexpr size_t kStatusColumnChars = 191;

// The message naming the first stored field of a new order that does not
// fit; the fields a create does not store (executors, checklist, completion
// time) are not judged.
std::optional<std::string> OversizedOrderField(const models::WorkOrderRequest& task);
std::optional<std::string> OversizedCompletion(const models::CompleteWorkOrder& req);
std::optional<std::string> OversizedMember(const models::Member& member);

// Checks a checklist against CHECKLIST_MAX_ITEMS and CHECKLIST_ITEM_MAX_BYTES.
std::optional<std::string> OversizedChecklist(const std::vector<std::string>& items);

}  // namespace controllers
