#pragma once
// The words the board stores and compares: member roles, member statuses and
// order statuses. Each is spelled here once; statements bind them as values.

#include <string_view>

namespace models {

inline constexpr std::string_view kRoleAdmin = "Admin";
inline constexpr std::string_view kRoleOperator = "Operator";

// A member is "onjob" exactly while an order in progress lists them.
inline constexpr std::string_view kMemberStandby = "standby";
inline constexpr std::string_view kMemberOnJob = "onjob";

inline constexpr std::string_view kOrderPending = "pending";
inline constexpr std::string_view kOrderInProgress = "progress";
inline constexpr std::string_view kOrderCompleted = "completed";

}  // namespace models
