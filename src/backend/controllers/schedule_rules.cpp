/*
 * Checks and normalises a schedule's create or edit body in place, returning the first broken rule
 * as a message. It checks the texts first, then the recurrence, start date and days ahead, then
 * the optional checklist and technicians.
 */
#include "controllers/schedule_rules.hpp"

#include <fmt/format.h>

#include "controllers/equipment_rules.hpp"
#include "models/vocabulary.hpp"

namespace controllers {
namespace {

// Room is left in the order's problem column for the line that names the
// schedule and its due date.
constexpr size_t kProblemMaxChars = 60000;
// These cap the interval, the days ahead and the length of the technicians list, and the messages
// below quote them.
constexpr int64_t kMaxInterval = 366;
constexpr int64_t kMaxDaysAhead = 366;
constexpr size_t kMaxTechnicians = 50;

}  // namespace

std::optional<std::string> CheckSchedule(models::ScheduleRequest& fields, const ChecklistLimits& checklist) {
    // Trimmed before the length rules, so surrounding spaces neither count toward the limits nor
    // get stored.
    fields.Title = Trimmed(fields.Title);
    fields.Problem = Trimmed(fields.Problem);
    fields.Location = Trimmed(fields.Location);
    if (auto broken = TextRule("title", fields.Title, models::kScheduleTitleMaxChars, true)) return broken;
    if (auto broken = TextRule("problem", fields.Problem, kProblemMaxChars, true)) return broken;
    if (!models::IsKnownPriority(fields.Priority)) return "priority must be low, medium, high or urgent";
    if (fields.EquipmentID && *fields.EquipmentID <= 0) return "equipmentId must be a positive equipment id";
    if (auto broken = TextRule("location", fields.Location, models::kScheduleLocationMaxChars, false)) return broken;
    // Either one is enough: equipment without a location, or a location alone.
    if (!fields.EquipmentID && fields.Location.empty()) return "name the equipment (equipmentId) or a location";

    auto kind = models::ParseRecurrenceKind(fields.Recurrence);
    if (!kind) return "recurrence must be days, weeks, months or weekday";
    // An absent interval becomes 1 before the range check, while an explicit 0 is refused.
    if (!fields.Interval) fields.Interval = 1;
    if (*fields.Interval < 1 || *fields.Interval > kMaxInterval)
        return fmt::format("interval must be a whole number from 1 to {}", kMaxInterval);
    // A weekday sent with another recurrence is dropped rather than refused; with the weekday
    // recurrence it must be 1 to 7.
    if (*kind != models::RecurrenceKind::Weekday)
        fields.Weekday.reset();
    else if (!fields.Weekday || *fields.Weekday < 1 || *fields.Weekday > 7)
        return "weekday must be a number from 1 (Monday) to 7 (Sunday)";
    // Only the form is checked, so a start date in the past is accepted.
    if (!models::ParseDate(fields.StartDate)) return "startDate must be a date written YYYY-MM-DD";
    if (!fields.DaysAhead) fields.DaysAhead = 0;
    if (*fields.DaysAhead < 0 || *fields.DaysAhead > kMaxDaysAhead)
        return fmt::format("daysAhead must be a whole number from 0 to {}", kMaxDaysAhead);

    if (fields.Checklist) {
        for (std::string& item : *fields.Checklist) {
            item = Trimmed(item);
            // Each item is trimmed in place first, so an all-space item counts as blank, and the
            // size limits are checked afterwards.
            if (item.empty()) return "checklist items must not be blank";
        }
        if (auto tooLong = OversizedChecklist(*fields.Checklist, checklist)) return tooLong;
    }
    if (fields.Technicians) {
        // Duplicate ids are not refused here.
        if (fields.Technicians->size() > kMaxTechnicians)
            return fmt::format("technicians must list at most {} members", kMaxTechnicians);
        for (int64_t id : *fields.Technicians)
            if (id <= 0) return "technicians must be member ids";
    }
    return std::nullopt;
}

}  // namespace controllers
