// The scheduler's run: for each active schedule, the orders due now. Each
// order is made in one transaction with its executors, its checklist, its
// history event and the schedule's run row for the due date. That row's
// unique key (schedule, due date) is written first: a second server making
// the same order at the same moment waits on it, and when the first
// commits, gets a duplicate key, rolls its transaction back and counts the
// date as already made. Nothing is kept in the process between runs; what
// was made is read from the runs table each time.

#include <fmt/format.h>

#include <ctime>
#include <utility>

#include "models/vocabulary.hpp"
#include "platform/log/log.hpp"
#include "repository/equipment_sql.hpp"
#include "repository/order_equipment.hpp"
#include "repository/read_rows.hpp"
#include "repository/schedule_sql.hpp"
#include "repository/tx_retry.hpp"
#include "repository/workorder_repository_impl.hpp"

namespace repository::schedules {
namespace {

using platform::FailWrap;
using platform::Result;

constexpr std::string_view kRunState =
    "SELECT DATE_FORMAT(s.NotBefore, '%Y-%m-%d'), s.CreatedBy, (SELECT DATE_FORMAT(MAX(r.DueDate), '%Y-%m-%d') "
    "FROM schedule_runs r WHERE r.ScheduleID = s.ID) FROM schedules s WHERE s.ID = ?";
// The schedule's row is locked first, so a pause that commits before the run
// stops it, and one after it waits for the order.
constexpr std::string_view kLockActive = "SELECT Paused FROM schedules WHERE ID = ? FOR UPDATE";
constexpr std::string_view kClaim =
    "INSERT INTO schedule_runs (ScheduleID, DueDate, OrderID, EquipmentID, CreatedAt) VALUES (?, ?, 0, ?, ?)";
constexpr std::string_view kSetRunOrder = "UPDATE schedule_runs SET OrderID = ? WHERE ScheduleID = ? AND DueDate = ?";
constexpr std::string_view kEquipment = "SELECT Name, Location FROM equipment WHERE ID = ?";
constexpr std::string_view kRequester = "Preventive schedule";

enum class Outcome { Made, AlreadyMade, Paused };

struct RunState {
    std::optional<models::Date> notBefore;
    int64_t createdBy = 0;
    std::optional<models::Date> lastMade;
};

Result<RunState> ReadRunState(platform::sql::DB& db, int64_t scheduleID) {
    std::optional<std::string> notBefore;
    std::optional<std::string> lastMade;
    RunState state;
    if (auto read = db.QueryRow(kRunState, {scheduleID}).Scan(notBefore, state.createdBy, lastMade); !read)
        return FailWrap("failed to read the schedule's runs", std::move(read.error()));
    if (notBefore) state.notBefore = models::ParseDate(*notBefore);
    if (lastMade) state.lastMade = models::ParseDate(*lastMade);
    return state;
}

// "YYYY-MM-DD HH:MM" and the ISO time with milliseconds, in UTC, as the
// board's own orders carry them.
std::pair<std::string, std::string> OrderTimes(const platform::Clock& clock) {
    const auto now = std::chrono::time_point_cast<std::chrono::milliseconds>(clock.WallNow());
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    const auto millis = now.time_since_epoch().count() % 1000;
    const std::string day = fmt::format("{:04}-{:02}-{:02}", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
    return {fmt::format("{} {:02}:{:02}", day, parts.tm_hour, parts.tm_min),
            fmt::format("{}T{:02}:{:02}:{:02}.{:03}Z", day, parts.tm_hour, parts.tm_min, parts.tm_sec, millis)};
}

// The problem as the technician reads it: the schedule's text, then which
// schedule and due date the order is for, and for a catch-up order the
// period it covers.
std::string ProblemText(const models::Schedule& schedule, models::Date due,
                        const std::optional<models::MissedPeriod>& missed) {
    std::string text = fmt::format("{}\n\nPreventive maintenance \"{}\", due {}.", schedule.Problem, schedule.Title,
                                   models::FormatDate(due));
    if (missed && missed->first != missed->latest)
        text += fmt::format(" Covers the due dates from {} to {}, which passed without an order.",
                            models::FormatDate(missed->first), models::FormatDate(missed->latest));
    return text;
}

// The order as the schedule describes it: at its equipment (named by the
// equipment's name, in the equipment's place unless the schedule names one)
// or at its location.
Result<models::WorkOrderRequest> OrderOf(platform::sql::Tx& tx, const platform::Clock& clock,
                                         const models::Schedule& schedule, models::Date due,
                                         const std::optional<models::MissedPeriod>& missed) {
    models::WorkOrderRequest order;
    order.Priority = schedule.Priority;
    std::tie(order.TimeDisplay, order.TimeSort) = OrderTimes(clock);
    order.Requester = kRequester;
    order.Location = schedule.Location;
    order.Device = schedule.Title;
    order.Problem = ProblemText(schedule, due, missed);
    order.Status = models::kOrderPending;
    if (schedule.EquipmentID) {
        std::string name;
        std::string location;
        auto read = tx.QueryRow(kEquipment, {*schedule.EquipmentID}).Scan(name, location);
        if (!read && !read.error().Is(platform::ErrorCode::NoRows))
            return FailWrap("failed to read the schedule's equipment", std::move(read.error()));
        if (read) {
            order.Device = std::move(name);
            if (order.Location.empty()) order.Location = std::move(location);
        }
    }
    return order;
}

// The technicians that are still members: one removed since the schedule
// was written is left off rather than stopping the order.
Result<std::vector<int64_t>> ExistingMembers(platform::sql::Tx& tx, const std::vector<int64_t>& ids) {
    std::vector<int64_t> members;
    for (int64_t id : ids) {
        int64_t count = 0;
        if (auto read = tx.QueryRow(kMemberExists, {id}).Scan(count); !read)
            return FailWrap("failed to look up a technician", std::move(read.error()));
        if (count > 0 && std::find(members.begin(), members.end(), id) == members.end()) members.push_back(id);
    }
    return members;
}

// One transaction: the run row, the order, its executors, checklist and
// history event; answers the order's id.
Result<std::pair<Outcome, int64_t>> MakeOnce(platform::sql::DB& db, const platform::Clock& clock,
                                             const models::Schedule& schedule, models::Date due,
                                             const std::optional<models::MissedPeriod>& missed, const EventLog& log) {
    auto tx = db.Begin(platform::sql::Isolation::ReadCommitted);
    if (!tx) return FailWrap("failed to begin transaction", std::move(tx.error()));
    int64_t paused = 0;
    if (auto read = tx->QueryRow(kLockActive, {schedule.ID}).Scan(paused); !read) {
        if (read.error().Is(platform::ErrorCode::NoRows)) return std::pair{Outcome::Paused, int64_t{0}};
        return FailWrap("failed to lock the schedule", std::move(read.error()));
    }
    if (paused != 0) return std::pair{Outcome::Paused, int64_t{0}};
    const std::string dueText = models::FormatDate(due);
    const platform::sql::Arg equipmentArg =
        schedule.EquipmentID ? platform::sql::Arg(*schedule.EquipmentID) : platform::sql::Arg(std::monostate{});
    if (auto claimed = tx->Exec(kClaim, {schedule.ID, dueText, equipmentArg, equipment::StoredNow(clock)}); !claimed) {
        if (claimed.error().Is(platform::ErrorCode::DuplicateKey)) return std::pair{Outcome::AlreadyMade, int64_t{0}};
        return FailWrap("failed to record the schedule's run", std::move(claimed.error()));
    }
    auto order = OrderOf(*tx, clock, schedule, due, missed);
    if (!order) return platform::Fail(std::move(order.error()));
    // The order is linked to the schedule's equipment after it is inserted
    // rather than through the create's own check, which refuses a machine
    // taken out of service: pausing the schedule is what stops its orders.
    auto created = InsertOrder(*tx, *order, std::nullopt, log);
    if (!created) return FailWrap("failed to insert the order", std::move(created.error()));
    const int64_t* orderID = &created->id;
    if (schedule.EquipmentID)
        if (auto linked = WriteEquipmentLink(*tx, *orderID, *schedule.EquipmentID); !linked)
            return platform::Fail(std::move(linked.error()));
    auto members = ExistingMembers(*tx, schedule.Technicians);
    if (!members) return platform::Fail(std::move(members.error()));
    if (auto st = ReplaceExecutors(*tx, *orderID, *members); !st) return platform::Fail(std::move(st.error()));
    if (auto st = InsertChecklistItems(*tx, *orderID, schedule.Checklist, "failed to insert safety checklist item");
        !st)
        return platform::Fail(std::move(st.error()));
    if (auto set = tx->Exec(kSetRunOrder, {*orderID, schedule.ID, dueText}); !set)
        return FailWrap("failed to record the schedule's order", std::move(set.error()));
    if (auto committed = tx->Commit(); !committed) return platform::Fail(std::move(committed.error()));
    return std::pair{Outcome::Made, *orderID};
}

// Makes the order of one due date, counting it in report.
platform::Status Make(platform::sql::DB& db, const platform::Clock& clock, const models::Schedule& schedule,
                      models::Date due, const std::optional<models::MissedPeriod>& missed, const EventLog& log,
                      ScheduleRunReport& report) {
    auto made = RetryOnConflict(clock, [&] { return MakeOnce(db, clock, schedule, due, missed, log); });
    if (!made) return platform::Fail(std::move(made.error()));
    if (made->first == Outcome::AlreadyMade) ++report.alreadyMade;
    if (made->first == Outcome::Made)
        report.made.push_back({schedule.ID, models::FormatDate(due), made->second,
                               missed ? models::FormatDate(missed->first) : std::string()});
    return {};
}

// The orders due now for one schedule, oldest first: a failure stops this
// schedule's run before a later date is made, so no earlier date is skipped.
platform::Status RunSchedule(platform::sql::DB& db, const platform::Clock& clock, const OrderHistory* history,
                             const models::Schedule& schedule, ScheduleRunReport& report) {
    auto rule = models::RecurrenceOf(schedule);
    if (!rule) return platform::Fail("the stored recurrence is not valid");
    auto state = ReadRunState(db, schedule.ID);
    if (!state) return platform::Fail(std::move(state.error()));
    const auto plan = models::PlanRuns(*rule, state->lastMade, state->notBefore, Today(clock), schedule.DaysAhead);
    if (!plan.missed && plan.upcoming.empty()) return {};
    // The history names the Admin who made the schedule.
    auto log = LogFor(history, state->createdBy);
    if (!log) return platform::Fail(std::move(log.error()));
    if (plan.missed) {
        if (auto st = Make(db, clock, schedule, plan.missed->latest, plan.missed, *log, report); !st) return st;
    }
    for (models::Date due : plan.upcoming) {
        if (auto st = Make(db, clock, schedule, due, std::nullopt, *log, report); !st) return st;
    }
    return {};
}

// The active schedules, their result set released before any order is made.
Result<std::vector<models::Schedule>> ActiveSchedules(platform::sql::DB& db) {
    auto rows = db.Query(kActive);
    if (!rows) return FailWrap("failed to list schedules", std::move(rows.error()));
    return ReadAll(*rows, kColumns, {.scanWrap = "failed to read schedules"});
}

}  // namespace

Result<ScheduleRunReport> RunDue(platform::sql::DB& db, const platform::Clock& clock, const OrderHistory* history) {
    auto active = ActiveSchedules(db);
    if (!active) return platform::Fail(std::move(active.error()));
    ScheduleRunReport report;
    for (const models::Schedule& schedule : *active) {
        if (auto st = RunSchedule(db, clock, history, schedule, report); !st)
            report.failures.push_back(fmt::format("schedule {}: {}", schedule.ID, st.error().Text()));
    }
    return report;
}

}  // namespace repository::schedules
