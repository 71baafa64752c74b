#pragma once
// The work order records that travel between the HTTP API and the
// repositories, each with its description (models/record.hpp): JSON keys,
// columns, NULL rules and the longest stored values, in the order the keys
// are written. A stored field of work orders is added here, once per record
// that carries it, and nowhere else in the server.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "models/hold_struct.hpp"
#include "models/record.hpp"
#include "models/working_hours.hpp"

namespace models {

// A work order as read and listed.
struct WorkOrder {
    int64_t ID = 0;
    std::string Priority;
    std::string Time;
    std::optional<std::string> Requester;  // null when the column is NULL
    std::string Location;
    std::string Device;
    std::string Problem;
    std::vector<int64_t> Executors;  // empty (written as null): no executor rows
    std::optional<int64_t> WorkingHours;
    std::string Status;
    std::vector<std::string> SafetyChecklist;  // not read with the lists: written as null
    std::string CompletedAt;
    std::optional<OrderHold> Hold;  // only while the order is on hold
};

// A NULL text reads as empty text, but a NULL requester stays null; working
// hours are the leading integer of the stored text.
constexpr auto Describe(std::type_identity<WorkOrder>) {
    using W = WorkOrder;
    using platform::json::kOmitEmpty;
    return Record<W>(
        "WorkOrder", "orders", Key("id", "ID", &W::ID),
        Stored("priority", "Priority", &W::Priority, kText, Null::Empty),
        Stored("time", "TimeDisplay", &W::Time, kText, Null::Empty),
        Stored("requester", "Requester", &W::Requester, kText, Null::Kept),
        Stored("location", "Location", &W::Location, kText, Null::Empty),
        Stored("device", "Device", &W::Device, kText, Null::Empty),
        Stored("problem", "Problem", &W::Problem, kText, Null::Empty), Sent("executors", &W::Executors),
        StoredAs("workingHours", "WorkingHours", &W::WorkingHours, Null::Kept, ParseWorkingHours, kOmitEmpty),
        Stored("status", "Status", &W::Status, kIndexedText, Null::Empty), Sent("safetyChecklist", &W::SafetyChecklist),
        Stored("completedAt", "CompletedAt", &W::CompletedAt, kText, Null::Empty, kOmitEmpty),
        Sent("hold", &W::Hold, kOmitEmpty));
}

// A nullable text in its object form {"String": ..., "Valid": ...}.
struct NullString {
    std::string String;
    bool Valid = false;
};

constexpr auto Describe(std::type_identity<NullString>) {
    return Record<NullString>("NullString", "", Sent("String", &NullString::String), Sent("Valid", &NullString::Valid));
}

// A new work order as it arrives; a create stores the stored fields only.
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
    // The piece of equipment the order is about; kept in order_equipment,
    // not in the orders row.
    std::optional<int64_t> EquipmentID;
};

constexpr auto Describe(std::type_identity<WorkOrderRequest>) {
    using W = WorkOrderRequest;
    return Record<W>(
        "WorkOrderRequest", "orders", Sent("id", &W::ID), Stored("priority", "Priority", &W::Priority, kText),
        Stored("time_display", "TimeDisplay", &W::TimeDisplay, kText),
        Stored("time_sort", "TimeSort", &W::TimeSort, kText), Stored("requester", "Requester", &W::Requester, kText),
        Stored("location", "Location", &W::Location, kText), Stored("device", "Device", &W::Device, kText),
        Stored("problem", "Problem", &W::Problem, kText), Sent("executors", &W::Executors),
        Stored("workingHours", "WorkingHours", &W::WorkingHours, kText),
        Stored("status", "Status", &W::Status, kIndexedText), Sent("safetyChecklist", &W::SafetyChecklist),
        Sent("completedAt", &W::CompletedAt), Sent("equipmentId", &W::EquipmentID));
}

struct TakeWorkOrder {
    std::optional<std::vector<int64_t>> Executors;
    std::optional<std::vector<std::string>> SafetyChecklistItems;
    std::string Status;
};

constexpr auto Describe(std::type_identity<TakeWorkOrder>) {
    using T = TakeWorkOrder;
    return Record<T>("TakeWorkOrder", "", Sent("executors", &T::Executors),
                     Sent("safety_checklist_items", &T::SafetyChecklistItems), Sent("status", &T::Status));
}

// A completion: the order's status and completion time, written by one UPDATE.
struct CompleteWorkOrder {
    std::string Status;
    std::string CompletedAtDisplay;
};

constexpr auto Describe(std::type_identity<CompleteWorkOrder>) {
    using C = CompleteWorkOrder;
    return Record<C>("CompleteWorkOrder", "orders", Stored("status", "Status", &C::Status, kIndexedText),
                     Stored("completed_at_display", "CompletedAt", &C::CompletedAtDisplay, kText));
}

struct ChecklistUpdateRequest {
    std::optional<std::vector<std::string>> ChecklistItems;
};

// Validation paths of this body are the field name alone ("ChecklistItems").
constexpr auto Describe(std::type_identity<ChecklistUpdateRequest>) {
    return UnnamedRecord<ChecklistUpdateRequest>(
        "ChecklistUpdateRequest",
        Required("ChecklistItems", "checklist_items", &ChecklistUpdateRequest::ChecklistItems));
}

}  // namespace models
