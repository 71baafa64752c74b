#pragma once
// Preventive schedules in the database (tables schedules and schedule_runs,
// migration 0011): the Admins' list and edits, the look ahead of what falls
// due, and the scheduler's run, which makes each due order exactly once
// however many servers run it at the same moment.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/recurrence.hpp"
#include "models/refusal.hpp"
#include "models/schedule_struct.hpp"
#include "platform/clock.hpp"
#include "platform/result.hpp"
#include "platform/sql/sql.hpp"
#include "repository/order_history.hpp"
#include "repository/table_presence.hpp"

namespace repository {

// A write's refusal (ScheduleNotFound; EquipmentNotFound with the id;
// UnknownMember or UnknownMembers with the ids), or the schedule as stored.
struct ScheduleSaved {
    models::Refused refused;
    models::Schedule schedule;
};

// What one run of the scheduler did.
struct ScheduleRunReport {
    struct Made {
        int64_t scheduleID = 0;
        std::string dueDate;
        int64_t orderID = 0;
        std::string missedFrom;  // a catch-up order: the first due date it covers
    };
    std::vector<Made> made;
    // Due dates whose order another run had made (the unique row was there).
    int64_t alreadyMade = 0;
    // One line per schedule whose order could not be made, for the log.
    std::vector<std::string> failures;
};

class ScheduleRepository {
  public:
    virtual ~ScheduleRepository() = default;

    virtual platform::Result<std::vector<models::Schedule>> List() = 0;
    virtual platform::Result<std::optional<models::Schedule>> Get(int64_t id) = 0;
    // fields have passed the field rules; the equipment and the technicians
    // must exist.
    virtual platform::Result<ScheduleSaved> Create(const models::ScheduleRequest& fields, int64_t createdBy) = 0;
    virtual platform::Result<ScheduleSaved> Update(int64_t id, const models::ScheduleRequest& fields) = 0;
    // Resuming starts from today: the dates of the pause are not made up for.
    virtual platform::Result<ScheduleSaved> SetPaused(int64_t id, bool paused) = 0;
    // The due dates of the active schedules from today to today + days,
    // computed (nothing is made), with the orders already made for them.
    virtual platform::Result<std::vector<models::DueDate>> Due(int64_t days) = 0;
    // Makes the orders due now (the clock's date, UTC) for every active
    // schedule: one for the due dates missed since its last order, and one
    // for each due date from today to its days ahead.
    virtual platform::Result<ScheduleRunReport> RunDue() = 0;
};

// Times and today's date come from clock; retries of a write pause on it.
// Orders made write their history event through history (null: none).
std::shared_ptr<ScheduleRepository> NewScheduleRepository(std::shared_ptr<platform::sql::DB> db,
                                                          std::shared_ptr<const platform::Clock> clock,
                                                          std::shared_ptr<OrderHistory> history);

// Whether the database has the schedules' tables; a missing table is warned
// of once and looked for again every kTableRecheck.
std::shared_ptr<TablePresence> NewSchedulesPresence(std::shared_ptr<platform::sql::DB> db,
                                                    std::shared_ptr<const platform::Clock> clock);

// Today's date in UTC on clock.
models::Date Today(const platform::Clock& clock);

}  // namespace repository
