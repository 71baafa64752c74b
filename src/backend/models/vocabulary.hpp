#pragma once
// The words the board stores and compares: member roles, member statuses,
// order statuses and history event kinds. Each is spelled here once;
// statements bind them as values.

#include <string_view>

namespace models {

inline constexpr std::string_view kRoleAdmin = "Admin";
inline constexpr std::string_view kRoleOperator = "Operator";

// A member is "onjob" exactly while an order in progress that is not on hold
// lists them.
inline constexpr std::string_view kMemberStandby = "standby";
inline constexpr std::string_view kMemberOnJob = "onjob";

inline constexpr std::string_view kOrderPending = "pending";
inline constexpr std::string_view kOrderInProgress = "progress";
inline constexpr std::string_view kOrderCompleted = "completed";

// An order's priorities, most pressing last.
inline constexpr std::string_view kPriorities[] = {"low", "medium", "high", "urgent"};

constexpr bool IsKnownPriority(std::string_view priority) {
    for (std::string_view known : kPriorities)
        if (priority == known) return true;
    return false;
}

// The kinds of an order's history events, one per change.
inline constexpr std::string_view kEventCreate = "create";
inline constexpr std::string_view kEventAssign = "assign";
inline constexpr std::string_view kEventTake = "take";
inline constexpr std::string_view kEventChecklist = "checklist";
inline constexpr std::string_view kEventComplete = "complete";
inline constexpr std::string_view kEventDelete = "delete";
inline constexpr std::string_view kEventComment = "comment";
inline constexpr std::string_view kEventPhoto = "photo";
inline constexpr std::string_view kEventEquipment = "equipment";  // the order's equipment link set or cleared
inline constexpr std::string_view kEventHold = "hold";
inline constexpr std::string_view kEventResume = "resume";

}  // namespace models
