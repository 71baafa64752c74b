#pragma once
// Preventive schedules' records: a schedule as read and listed, the body of
// a create or an edit, and one due date of the look ahead.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "models/record.hpp"
#include "models/recurrence.hpp"

namespace models {

inline constexpr size_t kScheduleTitleMaxChars = 200;
inline constexpr size_t kScheduleLocationMaxChars = 200;

// Readers of the schedule's columns: a JSON array of texts or of ids as
// the schedule stores them (empty for anything else), a nullable number.
std::vector<std::string> ParseTextList(std::string_view json);
std::vector<int64_t> ParseIdList(std::string_view json);
std::optional<int64_t> ParseOptionalNumber(std::string_view text);
int64_t ParseNumber(std::string_view text);
bool ParseFlag(std::string_view text);

struct Schedule {
    int64_t ID = 0;
    std::string Title;
    std::string Problem;
    std::string Priority;
    std::optional<int64_t> EquipmentID;
    std::string Location;
    std::vector<std::string> Checklist;  // copied into each order's safety checklist
    std::vector<int64_t> Technicians;    // each order's executors
    std::string Recurrence;              // days, weeks, months or weekday
    int64_t Interval = 1;
    std::optional<int64_t> Weekday;  // weekday only: 1 Monday to 7 Sunday
    std::string StartDate;           // "YYYY-MM-DD"
    int64_t DaysAhead = 0;
    bool Paused = false;
    std::string CreatedAt;  // "YYYY-MM-DDTHH:MM:SSZ"
    std::string UpdatedAt;
};

constexpr auto Describe(std::type_identity<Schedule>) {
    using S = Schedule;
    return Record<S>("Schedule", "schedules", Key("id", "ID", &S::ID), Stored("title", "Title", &S::Title),
                     Stored("problem", "Problem", &S::Problem), Stored("priority", "Priority", &S::Priority),
                     StoredAs("equipmentId", "EquipmentID", &S::EquipmentID, Null::Kept, ParseOptionalNumber),
                     Stored("location", "Location", &S::Location),
                     StoredAs("checklist", "ChecklistTemplate", &S::Checklist, Null::Empty, ParseTextList),
                     StoredAs("technicians", "Technicians", &S::Technicians, Null::Empty, ParseIdList),
                     Stored("recurrence", "Recurrence", &S::Recurrence),
                     StoredAs("interval", "EveryN", &S::Interval, Null::Error, ParseNumber),
                     StoredAs("weekday", "Weekday", &S::Weekday, Null::Kept, ParseOptionalNumber),
                     Computed("startDate", "DATE_FORMAT(StartDate, '%Y-%m-%d')", &S::StartDate),
                     StoredAs("daysAhead", "DaysAhead", &S::DaysAhead, Null::Error, ParseNumber),
                     StoredAs("paused", "Paused", &S::Paused, Null::Error, ParseFlag),
                     Computed("createdAt", "DATE_FORMAT(CreatedAt, '%Y-%m-%dT%H:%i:%sZ')", &S::CreatedAt),
                     Computed("updatedAt", "DATE_FORMAT(UpdatedAt, '%Y-%m-%dT%H:%i:%sZ')", &S::UpdatedAt));
}

// A create's or an edit's body; an edit replaces every field (pausing has
// routes of its own).
struct ScheduleRequest {
    std::string Title;
    std::string Problem;
    std::string Priority;
    std::optional<int64_t> EquipmentID;
    std::string Location;
    std::optional<std::vector<std::string>> Checklist;
    std::optional<std::vector<int64_t>> Technicians;
    std::string Recurrence;
    std::optional<int64_t> Interval;
    std::optional<int64_t> Weekday;
    std::string StartDate;
    std::optional<int64_t> DaysAhead;
};

constexpr auto Describe(std::type_identity<ScheduleRequest>) {
    using S = ScheduleRequest;
    return UnnamedRecord<S>(
        "ScheduleRequest", Sent("title", &S::Title), Sent("problem", &S::Problem), Sent("priority", &S::Priority),
        Sent("equipmentId", &S::EquipmentID), Sent("location", &S::Location), Sent("checklist", &S::Checklist),
        Sent("technicians", &S::Technicians), Sent("recurrence", &S::Recurrence), Sent("interval", &S::Interval),
        Sent("weekday", &S::Weekday), Sent("startDate", &S::StartDate), Sent("daysAhead", &S::DaysAhead));
}

// One date on which a schedule's order falls due, and the order made for it
// when there is one (0: not made yet).
struct DueDate {
    int64_t ScheduleID = 0;
    std::string Title;
    std::string DueOn;  // "YYYY-MM-DD"
    int64_t OrderID = 0;
};

constexpr auto Describe(std::type_identity<DueDate>) {
    using D = DueDate;
    return Record<D>("DueDate", "", Sent("scheduleId", &D::ScheduleID), Sent("title", &D::Title),
                     Sent("dueDate", &D::DueOn), Sent("orderId", &D::OrderID, platform::json::kOmitEmpty));
}

// The schedule's recurrence; nothing when what is stored is not one.
std::optional<Recurrence> RecurrenceOf(const Schedule& schedule);

// The one JSON body a stored list is read from ({"items": <the column>}).
struct StoredTexts {
    std::vector<std::string> Items;
};
constexpr auto Describe(std::type_identity<StoredTexts>) {
    return UnnamedRecord<StoredTexts>("StoredTexts", Sent("items", &StoredTexts::Items));
}
struct StoredIds {
    std::vector<int64_t> Items;
};
constexpr auto Describe(std::type_identity<StoredIds>) {
    return UnnamedRecord<StoredIds>("StoredIds", Sent("items", &StoredIds::Items));
}

}  // namespace models
