// The due dates of preventive schedules: steps of days and weeks, months
// anchored to the start's day through short months and leap years, weekdays,
// the dates in a window, and the plan of one scheduler run (the missed
// period taken together, the days ahead one by one).

#include "models/recurrence.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using models::Date;
using models::Recurrence;
using models::RecurrenceKind;

Date D(const std::string& text) {
    auto date = models::ParseDate(text);
    EXPECT_TRUE(date) << text;
    return date.value_or(Date{});
}

std::vector<std::string> Texts(const std::vector<Date>& dates) {
    std::vector<std::string> out;
    for (Date d : dates) out.push_back(models::FormatDate(d));
    return out;
}

Recurrence Rule(RecurrenceKind kind, int64_t every, const std::string& start, unsigned weekday = 1) {
    return Recurrence{.kind = kind, .every = every, .start = D(start), .weekday = weekday};
}

TEST(RecurrenceTest, DatesParseOnlyWhenTheDayExists) {
    EXPECT_EQ(models::FormatDate(D("2028-02-29")), "2028-02-29");
    for (const char* bad : {"2027-02-29", "2027-13-01", "2027-04-31", "2027-1-01", "27-01-01", "2027-01-01T00",
                            "2027/01/01", "", "2027-00-10", "2027-01-00"})
        EXPECT_FALSE(models::ParseDate(bad)) << bad;
}

TEST(RecurrenceTest, DueDatesInAWindow) {
    const struct {
        Recurrence rule;
        std::string from, to;
        std::vector<std::string> due;
    } cases[] = {
        {Rule(RecurrenceKind::Days, 3, "2027-01-30"),
         "2027-01-01",
         "2027-02-08",
         {"2027-01-30", "2027-02-02", "2027-02-05", "2027-02-08"}},
        {Rule(RecurrenceKind::Days, 1, "2028-02-27"),
         "2028-02-28",
         "2028-03-01",
         {"2028-02-28", "2028-02-29", "2028-03-01"}},
        {Rule(RecurrenceKind::Weeks, 2, "2026-12-28"),
         "2027-01-01",
         "2027-02-10",
         {"2027-01-11", "2027-01-25", "2027-02-08"}},
        // Anchored to the 31st: short months take their last day, and the
        // 31st comes back after them.
        {Rule(RecurrenceKind::Months, 1, "2027-01-31"),
         "2027-01-01",
         "2027-05-31",
         {"2027-01-31", "2027-02-28", "2027-03-31", "2027-04-30", "2027-05-31"}},
        {Rule(RecurrenceKind::Months, 1, "2028-01-31"), "2028-02-01", "2028-03-31", {"2028-02-29", "2028-03-31"}},
        {Rule(RecurrenceKind::Months, 1, "2028-01-30"), "2028-02-01", "2028-03-31", {"2028-02-29", "2028-03-30"}},
        {Rule(RecurrenceKind::Months, 3, "2026-11-30"),
         "2027-01-01",
         "2027-12-31",
         {"2027-02-28", "2027-05-30", "2027-08-30", "2027-11-30"}},
        {Rule(RecurrenceKind::Months, 12, "2028-02-29"),
         "2028-01-01",
         "2032-12-31",
         {"2028-02-29", "2029-02-28", "2030-02-28", "2031-02-28", "2032-02-29"}},
        // 2027-01-01 is a Friday: the first Monday on or after it is the 4th.
        {Rule(RecurrenceKind::Weekday, 1, "2027-01-01", 1),
         "2027-01-01",
         "2027-01-25",
         {"2027-01-04", "2027-01-11", "2027-01-18", "2027-01-25"}},
        {Rule(RecurrenceKind::Weekday, 2, "2027-01-01", 5),
         "2027-01-01",
         "2027-02-01",
         {"2027-01-01", "2027-01-15", "2027-01-29"}},
        {Rule(RecurrenceKind::Weekday, 1, "2028-02-26", 2), "2028-02-26", "2028-03-08", {"2028-02-29", "2028-03-07"}},
        // Nothing before the start.
        {Rule(RecurrenceKind::Months, 1, "2027-06-15"), "2027-01-01", "2027-06-14", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Texts(models::DueDatesIn(c.rule, D(c.from), D(c.to))), c.due)
            << models::RecurrenceKindName(c.rule.kind) << " every " << c.rule.every << " from "
            << models::FormatDate(c.rule.start) << " in " << c.from << ".." << c.to;
    }
}

TEST(RecurrenceTest, FirstAndLastAroundADay) {
    const Recurrence monthly = Rule(RecurrenceKind::Months, 1, "2027-01-31");
    EXPECT_EQ(models::FormatDate(models::FirstDueOnOrAfter(monthly, D("2027-03-01"))), "2027-03-31");
    EXPECT_EQ(models::FormatDate(*models::LastDueOnOrBefore(monthly, D("2027-03-30"))), "2027-02-28");
    EXPECT_EQ(models::FormatDate(*models::LastDueOnOrBefore(monthly, D("2027-03-31"))), "2027-03-31");
    EXPECT_FALSE(models::LastDueOnOrBefore(monthly, D("2027-01-30")));
    // Far from the start the arithmetic still lands on the anchored day.
    EXPECT_EQ(models::FormatDate(models::FirstDueOnOrAfter(monthly, D("2127-02-01"))), "2127-02-28");

    const Recurrence weekly = Rule(RecurrenceKind::Weekday, 1, "2027-01-01", 7);
    EXPECT_EQ(models::FormatDate(*models::LastDueOnOrBefore(weekly, D("2027-01-09"))), "2027-01-03");
    EXPECT_FALSE(models::LastDueOnOrBefore(weekly, D("2027-01-02")));
}

TEST(RecurrenceTest, ARunPlansOneOrderForTheMissedPeriodAndEachDayAhead) {
    const Recurrence daily = Rule(RecurrenceKind::Days, 1, "2027-01-01");
    // Never run, started ten days ago: one order for yesterday, naming the
    // first missed day; today and two days ahead one each.
    auto plan = models::PlanRuns(daily, std::nullopt, std::nullopt, D("2027-01-11"), 2);
    ASSERT_TRUE(plan.missed);
    EXPECT_EQ(models::FormatDate(plan.missed->first), "2027-01-01");
    EXPECT_EQ(models::FormatDate(plan.missed->latest), "2027-01-10");
    EXPECT_EQ(Texts(plan.upcoming), (std::vector<std::string>{"2027-01-11", "2027-01-12", "2027-01-13"}));

    // Up to date: what was made is not planned again, nothing is missed.
    plan = models::PlanRuns(daily, D("2027-01-13"), std::nullopt, D("2027-01-12"), 2);
    EXPECT_FALSE(plan.missed);
    EXPECT_EQ(Texts(plan.upcoming), std::vector<std::string>{"2027-01-14"});

    // Resumed after a pause: the paused days are not made up for.
    plan = models::PlanRuns(daily, D("2027-01-03"), D("2027-01-20"), D("2027-01-20"), 0);
    EXPECT_FALSE(plan.missed);
    EXPECT_EQ(Texts(plan.upcoming), std::vector<std::string>{"2027-01-20"});

    // Monthly after four months down: one order for the latest month end.
    const Recurrence monthly = Rule(RecurrenceKind::Months, 1, "2027-01-31");
    plan = models::PlanRuns(monthly, D("2027-01-31"), std::nullopt, D("2027-06-15"), 0);
    ASSERT_TRUE(plan.missed);
    EXPECT_EQ(models::FormatDate(plan.missed->first), "2027-02-28");
    EXPECT_EQ(models::FormatDate(plan.missed->latest), "2027-05-31");
    EXPECT_TRUE(plan.upcoming.empty());

    // Before the start nothing is due.
    plan = models::PlanRuns(monthly, std::nullopt, std::nullopt, D("2027-01-01"), 29);
    EXPECT_FALSE(plan.missed);
    EXPECT_TRUE(plan.upcoming.empty());
    plan = models::PlanRuns(monthly, std::nullopt, std::nullopt, D("2027-01-01"), 30);
    EXPECT_EQ(Texts(plan.upcoming), std::vector<std::string>{"2027-01-31"});
}

}  // namespace
