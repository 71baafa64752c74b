/*
 * Computes the due dates of a Recurrence rule and converts kinds and YYYY-MM-DD dates to and from
 * text. Monthly rules index due dates by k steps from the start's month and correct a month-count
 * estimate of k. The other kinds step a fixed number of days from their first due date. DueDatesIn
 * and PlanRuns build on FirstDueOnOrAfter and LastDueOnOrBefore.
 */
#include "models/recurrence.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>

namespace models {
namespace {

using std::chrono::days;
using std::chrono::months;
using std::chrono::year_month_day;
using std::chrono::year_month_day_last;

// Both parsing and naming search this table.
constexpr std::array<std::pair<std::string_view, RecurrenceKind>, 4> kKinds{{
    {"days", RecurrenceKind::Days},
    {"weeks", RecurrenceKind::Weeks},
    {"months", RecurrenceKind::Months},
    {"weekday", RecurrenceKind::Weekday},
}};

// The first due date of a rule that steps by whole days.
Date FirstOfSteps(const Recurrence& rule) {
    if (rule.kind != RecurrenceKind::Weekday) return rule.start;
    // ISO encoding runs 1 Monday to 7 Sunday, like rule.weekday, so a Wednesday start with weekday
    // 1 moves 5 days ahead.
    const unsigned startDay = std::chrono::weekday(rule.start).iso_encoding();
    return rule.start + days((rule.weekday + 7 - startDay) % 7);
}

int64_t StepDays(const Recurrence& rule) { return rule.kind == RecurrenceKind::Days ? rule.every : 7 * rule.every; }

// The k-th monthly due date: the start's day, or the month's last day.
Date MonthlyDue(const Recurrence& rule, int64_t k) {
    const year_month_day start{rule.start};
    // With every 1, a Jan 31 start gives Feb 28 or 29 for k 1 and Mar 31 for k 2.
    const auto month = (start.year() / start.month()) + months(k * rule.every);
    const auto last = year_month_day_last(month.year(), std::chrono::month_day_last(month.month())).day();
    return Date(month.year() / month.month() / std::min(start.day(), last));
}

// Whole months from the start's month to day's month.
int64_t MonthsBetween(Date from, Date to) {
    // Ignores the days, so Jan 31 to Mar 1 counts 2.
    const year_month_day a{from};
    const year_month_day b{to};
    return (static_cast<int>(b.year()) - static_cast<int>(a.year())) * 12 +
           (static_cast<int64_t>(static_cast<unsigned>(b.month())) - static_cast<unsigned>(a.month()));
}

// Rounds toward negative infinity, so -7 and 2 give -4.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

}  // namespace

std::optional<RecurrenceKind> ParseRecurrenceKind(std::string_view text) {
    for (const auto& [name, kind] : kKinds)
        if (name == text) return kind;
    return std::nullopt;
}

std::string_view RecurrenceKindName(RecurrenceKind kind) {
    for (const auto& [name, known] : kKinds)
        if (known == kind) return name;
    return "days";
}

std::optional<Date> ParseDate(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    auto number = [&](size_t at, size_t len) -> std::optional<int> {
        int value = 0;
        auto [end, ec] = std::from_chars(text.data() + at, text.data() + at + len, value);
        if (ec != std::errc() || end != text.data() + at + len) return std::nullopt;
        return value;
    };
    auto y = number(0, 4);
    auto m = number(5, 2);
    auto d = number(8, 2);
    // Months and days below 1 are refused before the unsigned casts; ok() then refuses days such
    // as Feb 30.
    if (!y || !m || !d || *m < 1 || *d < 1) return std::nullopt;
    const year_month_day date{std::chrono::year(*y), std::chrono::month(static_cast<unsigned>(*m)),
                              std::chrono::day(static_cast<unsigned>(*d))};
    if (!date.ok()) return std::nullopt;
    return Date(date);
}

std::string FormatDate(Date date) {
    const year_month_day ymd{date};
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                       static_cast<unsigned>(ymd.day()));
}

Date FirstDueOnOrAfter(const Recurrence& rule, Date day) {
    if (rule.kind == RecurrenceKind::Months) {
        if (day <= rule.start) return rule.start;
        // The loops correct the month-count estimate of k: with start Jan 10 and day Mar 15 the
        // estimate gives Mar 10, which is too early, so Apr 10 is returned.
        int64_t k = std::max<int64_t>(0, MonthsBetween(rule.start, day) / rule.every);
        while (k > 0 && MonthlyDue(rule, k - 1) >= day) --k;
        while (MonthlyDue(rule, k) < day) ++k;
        return MonthlyDue(rule, k);
    }
    const Date first = FirstOfSteps(rule);
    if (day <= first) return first;
    const int64_t step = StepDays(rule);
    // Rounds up: first Jan 1, step 7 and day Jan 10 give (9 + 6) / 7 = 2 steps, so Jan 15.
    const int64_t steps = ((day - first).count() + step - 1) / step;
    return first + days(steps * step);
}

std::optional<Date> LastDueOnOrBefore(const Recurrence& rule, Date day) {
    if (rule.kind == RecurrenceKind::Months) {
        if (day < rule.start) return std::nullopt;
        // With start Jan 10 and day Mar 5 the estimate gives Mar 10, which is past day, so k drops
        // to 1 and Feb 10 is returned.
        int64_t k = MonthsBetween(rule.start, day) / rule.every;
        while (k > 0 && MonthlyDue(rule, k) > day) --k;
        while (MonthlyDue(rule, k + 1) <= day) ++k;
        return MonthlyDue(rule, k);
    }
    const Date first = FirstOfSteps(rule);
    if (day < first) return std::nullopt;
    const int64_t step = StepDays(rule);
    return first + days(FloorDiv((day - first).count(), step) * step);
}

std::vector<Date> DueDatesIn(const Recurrence& rule, Date from, Date to) {
    std::vector<Date> dates;
    // Empty when from is after to.
    for (Date due = FirstDueOnOrAfter(rule, from); due <= to; due = FirstDueOnOrAfter(rule, due + days(1)))
        dates.push_back(due);
    return dates;
}

RunPlan PlanRuns(const Recurrence& rule, std::optional<Date> lastMade, std::optional<Date> notBefore, Date today,
                 int64_t daysAhead) {
    Date earliest = rule.start;
    if (notBefore) earliest = std::max(earliest, *notBefore);
    if (lastMade) earliest = std::max(earliest, *lastMade + days(1));
    RunPlan plan;
    if (earliest < today) {
        const Date first = FirstDueOnOrAfter(rule, earliest);
        // first is a due date before today, so the dereference has a value. Every 7 days from Jan
        // 1, last made Jan 8, today Jan 30: the missed period runs Jan 15 to Jan 29, and 7 days
        // ahead gives upcoming Feb 5.
        if (first < today) plan.missed = MissedPeriod{first, *LastDueOnOrBefore(rule, today - days(1))};
    }
    plan.upcoming = DueDatesIn(rule, std::max(earliest, today), today + days(daysAhead));
    return plan;
}

}  // namespace models
