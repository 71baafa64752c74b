#pragma once
// The field rules of a preventive schedule.

#include <optional>
#include <string>

#include "controllers/checklist_limits.hpp"
#include "models/schedule_struct.hpp"

namespace controllers {

// Trims the texts and checklist items of fields, fills the defaults
// (interval 1, 0 days ahead; no weekday unless the recurrence is one), then
// answers the first rule they break, or nullopt when they keep every rule.
std::optional<std::string> CheckSchedule(models::ScheduleRequest& fields, const ChecklistLimits& checklist);

}  // namespace controllers
