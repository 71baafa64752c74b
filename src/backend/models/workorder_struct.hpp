#pragma once
// The records that travel between the HTTP API and the repositories. Each
// record's JSON keys are declared once, in its field table (JsonFields, right
// after the record), which both the JSON writer and the binder read. Keys are
// listed in declaration order, the order in which they are written.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/json/fields.hpp"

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

constexpr auto JsonFields(std::type_identity<Member>) {
    using namespace platform::json;
    return Table<Member>("Member", Field("id", &Member::ID), Field("name", &Member::Name),
                         Field("password", &Member::Password, kOmitEmpty), Field("role", &Member::Role),
                         Field("status", &Member::Status), Field("avatar", &Member::Avatar));
}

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
};

constexpr auto JsonFields(std::type_identity<WorkOrder>) {
    using namespace platform::json;
    using W = WorkOrder;
    return Table<W>("WorkOrder", Field("id", &W::ID), Field("priority", &W::Priority), Field("time", &W::Time),
                    Field("requester", &W::Requester), Field("location", &W::Location), Field("device", &W::Device),
                    Field("problem", &W::Problem), Field("executors", &W::Executors),
                    Field("workingHours", &W::WorkingHours, kOmitEmpty), Field("status", &W::Status),
                    Field("safetyChecklist", &W::SafetyChecklist), Field("completedAt", &W::CompletedAt, kOmitEmpty));
}

// A nullable text in its object form {"String": ..., "Valid": ...}.
struct NullString {
    std::string String;
    bool Valid = false;
};

constexpr auto JsonFields(std::type_identity<NullString>) {
    using namespace platform::json;
    return Table<NullString>("NullString", Field("String", &NullString::String), Field("Valid", &NullString::Valid));
}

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

constexpr auto JsonFields(std::type_identity<WorkOrderRequest>) {
    using namespace platform::json;
    using W = WorkOrderRequest;
    return Table<W>("WorkOrderRequest", Field("id", &W::ID), Field("priority", &W::Priority),
                    Field("time_display", &W::TimeDisplay), Field("time_sort", &W::TimeSort),
                    Field("requester", &W::Requester), Field("location", &W::Location), Field("device", &W::Device),
                    Field("problem", &W::Problem), Field("executors", &W::Executors),
                    Field("workingHours", &W::WorkingHours), Field("status", &W::Status),
                    Field("safetyChecklist", &W::SafetyChecklist), Field("completedAt", &W::CompletedAt));
}

struct TakeWorkOrder {
    std::optional<std::vector<int64_t>> Executors;
    std::optional<std::vector<std::string>> SafetyChecklistItems;
    std::string Status;
};

constexpr auto JsonFields(std::type_identity<TakeWorkOrder>) {
    using namespace platform::json;
    using T = TakeWorkOrder;
    return Table<T>("TakeWorkOrder", Field("executors", &T::Executors),
                    Field("safety_checklist_items", &T::SafetyChecklistItems), Field("status", &T::Status));
}

struct CompleteWorkOrder {
    std::string Status;
    std::string CompletedAtDisplay;
};

constexpr auto JsonFields(std::type_identity<CompleteWorkOrder>) {
    using namespace platform::json;
    using C = CompleteWorkOrder;
    return Table<C>("CompleteWorkOrder", Field("status", &C::Status),
                    Field("completed_at_display", &C::CompletedAtDisplay));
}

struct Kaizen {
    int64_t TotalKaizens = 0;
    int64_t ImplementedKaizens = 0;
    int64_t PendingKaizens = 0;
};

constexpr auto JsonFields(std::type_identity<Kaizen>) {
    using namespace platform::json;
    return Table<Kaizen>("Kaizen", Field("totalKaizens", &Kaizen::TotalKaizens),
                         Field("implementedKaizens", &Kaizen::ImplementedKaizens),
                         Field("pendingKaizens", &Kaizen::PendingKaizens));
}

struct LoginRequest {
    std::string Name;
    std::string Password;
};

constexpr auto JsonFields(std::type_identity<LoginRequest>) {
    using namespace platform::json;
    return Table<LoginRequest>("LoginRequest", Required("Name", "name", &LoginRequest::Name),
                               Required("Password", "password", &LoginRequest::Password));
}

struct ChecklistUpdateRequest {
    std::optional<std::vector<std::string>> ChecklistItems;
};

// Validation paths of this body are the field name alone ("ChecklistItems").
constexpr auto JsonFields(std::type_identity<ChecklistUpdateRequest>) {
    using namespace platform::json;
    return UnnamedTable<ChecklistUpdateRequest>(
        "ChecklistUpdateRequest",
        Required("ChecklistItems", "checklist_items", &ChecklistUpdateRequest::ChecklistItems));
}

}  // namespace models
