/*
 * Stores maintenance schedules and lists the dates on which they fall due. Each write runs in a
 * read-committed transaction inside RetryOnConflict. It checks that the named equipment and
 * technicians exist, writes the row, then ReadBack reads the row and commits, so the caller gets
 * either the stored schedule or a refusal. Due reads the active schedules and their runs in one
 * snapshot. It expands each recurrence from today or a later NotBefore and attaches the order ids
 * of runs already made. RunDue hands the database, clock and order history to schedules::RunDue.
 */
#include "repository/schedule_repository.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "platform/json/json.hpp"
#include "repository/equipment_sql.hpp"
#include "repository/read_rows.hpp"
#include "repository/schedule_sql.hpp"
#include "repository/tx_retry.hpp"

namespace repository {
namespace {

using models::Refusal;
using platform::FailWrap;
using platform::Result;
using schedules::kColumns;

// Paused is a literal 0, so a new schedule starts active; the fifteen "?" take Create's arguments
// in order, with CreatedAt and UpdatedAt both set to the same now.
constexpr std::string_view kInsert =
    "INSERT INTO schedules (Title, Problem, Priority, EquipmentID, Location, ChecklistTemplate, Technicians, "
    "Recurrence, EveryN, Weekday, StartDate, DaysAhead, Paused, CreatedBy, CreatedAt, UpdatedAt) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?)";
// Leaves Paused, CreatedBy and CreatedAt untouched; fourteen "?" marks, the last being the id.
constexpr std::string_view kUpdate =
    "UPDATE schedules SET Title = ?, Problem = ?, Priority = ?, EquipmentID = ?, Location = ?, "
    "ChecklistTemplate = ?, Technicians = ?, Recurrence = ?, EveryN = ?, Weekday = ?, StartDate = ?, DaysAhead = ?, "
    "UpdatedAt = ? WHERE ID = ?";
// The row lock lasts until the transaction ends, so two updates of one schedule run one after the
// other.
constexpr std::string_view kLockOne = "SELECT ID FROM schedules WHERE ID = ? FOR UPDATE";
constexpr std::string_view kPause = "UPDATE schedules SET Paused = 1, UpdatedAt = ? WHERE ID = ?";
// NotBefore is set from the old Paused, before Paused changes: resuming a
// schedule that runs keeps what it still has to make up for.
constexpr std::string_view kResume =
    "UPDATE schedules SET NotBefore = IF(Paused = 1, ?, NotBefore), Paused = 0, UpdatedAt = ? WHERE ID = ?";
constexpr std::string_view kEquipmentExists = "SELECT COUNT(*) FROM equipment WHERE ID = ?";
// Only the date part is read, to compare with due dates counted in whole days.
constexpr std::string_view kNotBefore = "SELECT DATE_FORMAT(NotBefore, '%Y-%m-%d') FROM schedules WHERE ID = ?";
// Both ends are inclusive, matching the last day that Due lists.
constexpr std::string_view kRunsBetween =
    "SELECT DATE_FORMAT(DueDate, '%Y-%m-%d'), OrderID FROM schedule_runs WHERE ScheduleID = ? AND DueDate >= ? AND "
    "DueDate <= ?";
const std::string kAll = platform::sql::Select(kColumns, "FROM schedules ORDER BY ID");
const std::string kOne = platform::sql::Select(kColumns, "FROM schedules WHERE ID = ?");

platform::sql::Arg OptionalArg(const std::optional<int64_t>& value) {
    if (!value) return std::monostate{};
    return *value;
}

// A list as its JSON column stores it; an empty one as [] (the writer's
// null is for answers).
template <class T>
std::string JsonList(const std::optional<std::vector<T>>& list) {
    if (!list || list->empty()) return "[]";
    return platform::json::Encode(*list);
}

// Works on a transaction or on the database handle, and scans the one row's first column into
// count. For kLockOne that column is the ID, so a found row gives true when its id is positive,
// and a missing row surfaces as a NoRows error rather than false.
template <class Reader>
Result<bool> Exists(Reader& reader, std::string_view query, int64_t id) {
    int64_t count = 0;
    if (auto read = reader.QueryRow(query, {id}).Scan(count); !read) return platform::Fail(std::move(read.error()));
    return count > 0;
}

// The equipment and technicians that the schedule names exist.
Result<models::Refused> CheckNamed(platform::sql::Tx& tx, const models::ScheduleRequest& fields) {
    // Equipment is checked first; if it is refused, the technicians are not looked at.
    if (fields.EquipmentID) {
        auto found = Exists(tx, kEquipmentExists, *fields.EquipmentID);
        if (!found) return FailWrap("failed to look up the equipment", std::move(found.error()));
        if (!*found) return models::Refused(Refusal::EquipmentNotFound, std::to_string(*fields.EquipmentID));
    }
    std::vector<int64_t> unknown;
    // Every technician is looked up so the refusal can list all unknown ones. Unknown 7 and 9 give
    // UnknownMembers with "7, 9"; a single unknown one gives UnknownMember.
    for (int64_t member : fields.Technicians.value_or(std::vector<int64_t>{})) {
        auto found = Exists(tx, schedules::kMemberExists, member);
        if (!found) return FailWrap("failed to look up a technician", std::move(found.error()));
        if (!*found) unknown.push_back(member);
    }
    if (unknown.empty()) return models::Refused();
    return models::Refused(unknown.size() == 1 ? Refusal::UnknownMember : Refusal::UnknownMembers,
                           fmt::format("{}", fmt::join(unknown, ", ")));
}

// Reads in the same transaction, so the answer shows what this transaction wrote, and commits only
// after that read succeeds. A missing row returns a refusal without committing.
Result<ScheduleSaved> ReadBack(platform::sql::Tx& tx, int64_t id) {
    models::Schedule schedule;
    if (auto read = tx.QueryRow(kOne, {id}).Scan(schedule, kColumns); !read) {
        if (read.error().Is(platform::ErrorCode::NoRows)) return ScheduleSaved{Refusal::ScheduleNotFound, {}};
        return FailWrap("failed to read the schedule", std::move(read.error()));
    }
    if (auto committed = tx.Commit(); !committed) return platform::Fail(std::move(committed.error()));
    return ScheduleSaved{{}, std::move(schedule)};
}

class scheduleRepository final : public ScheduleRepository {
  public:
    scheduleRepository(std::shared_ptr<platform::sql::DB> handle, std::shared_ptr<const platform::Clock> timeSource,
                       std::shared_ptr<OrderHistory> events)
        : db(std::move(handle)), clock(std::move(timeSource)), history(std::move(events)) {}

    Result<std::vector<models::Schedule>> List() override {
        auto rows = db->Query(kAll);
        if (!rows) return FailWrap("failed to list schedules", std::move(rows.error()));
        return ReadAll(*rows, kColumns,
                       {.scanLog = "Error scanning a schedule", .scanWrap = "failed to read schedules"});
    }

    Result<std::optional<models::Schedule>> Get(int64_t id) override {
        models::Schedule schedule;
        if (auto read = db->QueryRow(kOne, {id}).Scan(schedule, kColumns); !read) {
            if (read.error().Is(platform::ErrorCode::NoRows)) return std::nullopt;
            return FailWrap("failed to read the schedule", std::move(read.error()));
        }
        return schedule;
    }

    Result<ScheduleSaved> Create(const models::ScheduleRequest& fields, int64_t createdBy) override {
        // Encoded once, outside the retried function, since they do not depend on the transaction.
        const std::string checklist = JsonList(fields.Checklist);
        const std::string technicians = JsonList(fields.Technicians);
        return RetryOnConflict(*clock, [&]() -> Result<ScheduleSaved> {
            // Each call of this function begins its own transaction, so a repeated attempt redoes
            // the checks as well as the write.
            auto tx = db->Begin(platform::sql::Isolation::ReadCommitted);
            if (!tx) return FailWrap("failed to begin transaction", std::move(tx.error()));
            // The checks run in the same transaction as the insert.
            auto named = CheckNamed(*tx, fields);
            if (!named) return platform::Fail(std::move(named.error()));
            if (*named != Refusal::None) return ScheduleSaved{*named, {}};
            const std::string now = equipment::StoredNow(*clock);
            // A missing Interval is stored as 1 and a missing DaysAhead as 0; EquipmentID and
            // Weekday go through OptionalArg.
            auto inserted =
                tx->Exec(kInsert, {fields.Title, fields.Problem, fields.Priority, OptionalArg(fields.EquipmentID),
                                   fields.Location, checklist, technicians, fields.Recurrence,
                                   fields.Interval.value_or(1), OptionalArg(fields.Weekday), fields.StartDate,
                                   fields.DaysAhead.value_or(0), createdBy, now, now});
            if (!inserted) return FailWrap("failed to insert the schedule", std::move(inserted.error()));
            // lastInsertId locates the new row for ReadBack, which also commits.
            return ReadBack(*tx, inserted->lastInsertId);
        });
    }

    Result<ScheduleSaved> Update(int64_t id, const models::ScheduleRequest& fields) override {
        const std::string checklist = JsonList(fields.Checklist);
        const std::string technicians = JsonList(fields.Technicians);
        return RetryOnConflict(*clock, [&]() -> Result<ScheduleSaved> {
            auto tx = db->Begin(platform::sql::Isolation::ReadCommitted);
            if (!tx) return FailWrap("failed to begin transaction", std::move(tx.error()));
            // Locks the row before checking names, so a concurrent Update of the same id waits.
            auto found = Exists(*tx, kLockOne, id);
            if (!found && !found.error().Is(platform::ErrorCode::NoRows))
                return FailWrap("failed to lock the schedule", std::move(found.error()));
            // Any failure left here is NoRows, meaning no schedule has this id.
            if (!found) return ScheduleSaved{Refusal::ScheduleNotFound, {}};
            auto named = CheckNamed(*tx, fields);
            if (!named) return platform::Fail(std::move(named.error()));
            if (*named != Refusal::None) return ScheduleSaved{*named, {}};
            auto updated =
                tx->Exec(kUpdate, {fields.Title, fields.Problem, fields.Priority, OptionalArg(fields.EquipmentID),
                                   fields.Location, checklist, technicians, fields.Recurrence,
                                   fields.Interval.value_or(1), OptionalArg(fields.Weekday), fields.StartDate,
                                   fields.DaysAhead.value_or(0), equipment::StoredNow(*clock), id});
            if (!updated) return FailWrap("failed to update the schedule", std::move(updated.error()));
            return ReadBack(*tx, id);
        });
    }

    Result<ScheduleSaved> SetPaused(int64_t id, bool paused) override {
        // today is taken once for all attempts, while now is taken afresh on each attempt.
        const std::string today = models::FormatDate(Today(*clock));
        return RetryOnConflict(*clock, [&]() -> Result<ScheduleSaved> {
            auto tx = db->Begin(platform::sql::Isolation::ReadCommitted);
            if (!tx) return FailWrap("failed to begin transaction", std::move(tx.error()));
            const std::string now = equipment::StoredNow(*clock);
            // Neither statement checks that the id exists; when no row is updated, ReadBack
            // answers ScheduleNotFound.
            auto updated = paused ? tx->Exec(kPause, {now, id}) : tx->Exec(kResume, {today, now, id});
            if (!updated) return FailWrap("failed to update the schedule", std::move(updated.error()));
            return ReadBack(*tx, id);
        });
    }

    Result<std::vector<models::DueDate>> Due(int64_t days) override {
        const models::Date today = Today(*clock);
        // The range runs from today through today plus days, both inclusive, so days = 7 covers
        // eight days.
        const models::Date last = today + std::chrono::days(days);
        // One snapshot: the schedules and their runs as of one moment.
        auto tx = db->Begin(platform::sql::Isolation::Snapshot);
        if (!tx) return FailWrap("failed to begin transaction", std::move(tx.error()));
        // Invoked on the spot, so its Result is checked once below.
        auto active = [&]() -> Result<std::vector<models::Schedule>> {
            auto rows = tx->Query(schedules::kActive);
            if (!rows) return FailWrap("failed to list schedules", std::move(rows.error()));
            return ReadAll(*rows, kColumns, {.scanWrap = "failed to read schedules"});
        }();
        if (!active) return platform::Fail(std::move(active.error()));
        std::vector<models::DueDate> due;
        for (const models::Schedule& schedule : *active) {
            auto rule = models::RecurrenceOf(schedule);
            // A schedule whose recurrence cannot be built is skipped rather than failing the
            // listing.
            if (!rule) continue;
            std::optional<std::string> notBefore;
            if (auto read = tx->QueryRow(kNotBefore, {schedule.ID}).Scan(notBefore); !read)
                return FailWrap("failed to read the schedule", std::move(read.error()));
            models::Date from = today;
            // A NotBefore later than today moves the start; a NULL or unparsable one is ignored.
            if (auto resumed = notBefore ? models::ParseDate(*notBefore) : std::nullopt)
                from = std::max(from, *resumed);
            // Marks where this schedule's dates begin, so its runs match only its own entries.
            const size_t first = due.size();
            for (models::Date date : models::DueDatesIn(*rule, from, last))
                due.push_back({schedule.ID, schedule.Title, models::FormatDate(date), 0});
            // A schedule with no dates in range needs no runs query.
            if (due.size() == first) continue;
            auto runs = tx->Query(kRunsBetween, {schedule.ID, models::FormatDate(from), models::FormatDate(last)});
            if (!runs) return FailWrap("failed to read the schedule's orders", std::move(runs.error()));
            for (auto& run : *runs) {
                std::string date;
                int64_t order = 0;
                if (!run.Scan(date, order)) break;
                // Dates are matched as text, so the DATE_FORMAT output and FormatDate must share
                // one layout; a date without a run keeps OrderID 0.
                for (size_t i = first; i < due.size(); ++i)
                    if (due[i].DueOn == date) due[i].OrderID = order;
            }
            if (auto read = runs->Err(); !read)
                return FailWrap("failed to read the schedule's orders", std::move(read.error()));
        }
        // Text order is date order for zero-padded year-month-day; stable_sort keeps schedules due
        // on the same date in the order they were listed.
        std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.DueOn < b.DueOn; });
        return due;
    }

    Result<ScheduleRunReport> RunDue() override { return schedules::RunDue(*db, *clock, history.get()); }

  private:
    std::shared_ptr<platform::sql::DB> db;
    std::shared_ptr<const platform::Clock> clock;
    std::shared_ptr<OrderHistory> history;
};

}  // namespace

// Floors the wall-clock time to whole days since the system clock's epoch.
models::Date Today(const platform::Clock& clock) { return std::chrono::floor<std::chrono::days>(clock.WallNow()); }

std::shared_ptr<ScheduleRepository> NewScheduleRepository(std::shared_ptr<platform::sql::DB> db,
                                                          std::shared_ptr<const platform::Clock> clock,
                                                          std::shared_ptr<OrderHistory> history) {
    return std::make_shared<scheduleRepository>(std::move(db), std::move(clock), std::move(history));
}

std::shared_ptr<TablePresence> NewSchedulesPresence(std::shared_ptr<platform::sql::DB> db,
                                                    std::shared_ptr<const platform::Clock> clock) {
    // The check is on schedule_runs, not on schedules itself.
    return std::make_shared<TablePresence>(
        [db = std::move(db)] { return TableExists(*db, "schedule_runs"); }, std::move(clock), kTableRecheck,
        "Warning: table schedule_runs is missing (run workorder-admin migrate); preventive schedules make no orders "
        "and the /api/schedules routes answer 501");
}

}  // namespace repository
