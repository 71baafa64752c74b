#pragma once
// The records that travel between the HTTP API and the repositories. Each
// record's JSON keys are declared once, in its field table, which both the
// JSON writer and the binder read.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace models {

// A member account. Password holds the plain password on registration input
// and the bcrypt hash when read from storage; it is cleared before answering.
struct Member {
    int64_t ID = 0;
    std::string Name;
    std::string Password;
    std::string Role;
    std::string Status;
    std::string Avatar;
};

// A work order as read and listed.
struct WorkOrder {
    int64_t ID = 0;
    std::string Priority;
    std::string Time;
    std::optional<std::string> Requester;  // null when the column is NULL
    std::string Location;
    std::string Device;
    std::string Problem;
    std::optional<std::vector<int64_t>> Executors;  // absent: no executor rows
    std::optional<int64_t> WorkingHours;
    std::string Status;
    std::optional<std::vector<std::string>> SafetyChecklist;
    std::string CompletedAt;
};

// A nullable text in its object form {"String": ..., "Valid": ...}.
struct NullString {
    std::string String;
    bool Valid = false;
};

// A new work order as it arrives.
struct WorkOrderRequest {
    int64_t ID = 0;
    std::string Priority;
    std::string TimeDisplay;
    std::string TimeSort;
    std::string Requester;
    std::string Location;
    std::string Device;
    std::string Problem;
    std::optional<std::vector<int64_t>> Executors;
    std::string WorkingHours;
    std::string Status;
    std::optional<std::vector<std::string>> SafetyChecklist;
    NullString CompletedAt;
};

struct TakeWorkOrder {
    std::optional<std::vector<int64_t>> Executors;
    std::optional<std::vector<std::string>> SafetyChecklistItems;
    std::string Status;
};

struct CompleteWorkOrder {
    std::string Status;
    std::string CompletedAtDisplay;
};

struct Kaizen {
    int64_t TotalKaizens = 0;
    int64_t ImplementedKaizens = 0;
    int64_t PendingKaizens = 0;
};

struct LoginRequest {
    std::string Name;
    std::string Password;
};

struct ChecklistUpdateRequest {
    std::optional<std::vector<std::string>> ChecklistItems;
};

}  // namespace models
