#pragma once
// When a preventive schedule's orders fall due: every N days or weeks from a
// start date, every N months from it (on the start's day of the month, or
// the month's last day when it is shorter, so Jan 31 gives Feb 28 or 29 and
// then Mar 31 again), or every N weeks on a weekday from the first such day
// on or after the start. Pure calendar arithmetic on whole days, no time
// zone: the scheduler hands in today's date.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace models {

using Date = std::chrono::sys_days;

enum class RecurrenceKind { Days, Weeks, Months, Weekday };

struct Recurrence {
    RecurrenceKind kind = RecurrenceKind::Days;
    int64_t every = 1;     // at least 1
    Date start;            // the first due date (Weekday: the first such day on or after it)
    unsigned weekday = 1;  // Weekday only: 1 Monday to 7 Sunday
};

// "days", "weeks", "months", "weekday".
std::optional<RecurrenceKind> ParseRecurrenceKind(std::string_view text);
std::string_view RecurrenceKindName(RecurrenceKind kind);

// "2027-01-31"; nothing for any other text or a day that does not exist.
std::optional<Date> ParseDate(std::string_view text);
std::string FormatDate(Date date);

// The first due date on or after day.
Date FirstDueOnOrAfter(const Recurrence& rule, Date day);
// The last due date on or before day; nothing when day is before the first.
std::optional<Date> LastDueOnOrBefore(const Recurrence& rule, Date day);
// The due dates in [from, to], oldest first.
std::vector<Date> DueDatesIn(const Recurrence& rule, Date from, Date to);

// Due dates that passed without an order, taken together: one order is
// made for the latest of them, and it names the period from the first.
struct MissedPeriod {
    Date first;
    Date latest;
};

// What the scheduler makes today for one schedule: the missed period (due
// dates before today that are after the last one made and not before
// notBefore), and every due date from today to today + daysAhead.
struct RunPlan {
    std::optional<MissedPeriod> missed;
    std::vector<Date> upcoming;
};

RunPlan PlanRuns(const Recurrence& rule, std::optional<Date> lastMade, std::optional<Date> notBefore, Date today,
                 int64_t daysAhead);

}  // namespace models
