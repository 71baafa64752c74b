/*
 * Runs the scheduler on a background thread and logs what each run made or failed to make;
 * RunSchedulesOnce can also be called on its own.
 */
#include "controllers/schedule_timer.hpp"

#include <utility>

#include "platform/log/log.hpp"

namespace controllers {

bool RunSchedulesOnce(repository::ScheduleRepository& repo) {
    auto report = repo.RunDue();
    if (!report) {
        platform::log::Printf("[ERROR] Preventive schedules could not run: {}", report.error().Text());
        return false;
    }
    for (const auto& made : report->made)
        platform::log::Printf("Preventive schedule {}: work order {} made for {}", made.scheduleID, made.orderID,
                              made.dueDate);
    for (const auto& failure : report->failures)
        platform::log::Printf("[ERROR] Preventive schedule could not make its order: {}", failure);
    return true;
}

ScheduleTimer::ScheduleTimer(std::shared_ptr<repository::ScheduleRepository> repo,
                             std::shared_ptr<repository::TablePresence> tables, std::chrono::seconds interval)
    : repo_(std::move(repo)), tables_(std::move(tables)), interval_(interval) {
    // No thread starts for a zero or negative interval or a missing pointer, so the destructor
    // finds nothing to join.
    if (interval_.count() > 0 && repo_ && tables_) thread_ = std::thread([this] { Loop(); });
}

ScheduleTimer::~ScheduleTimer() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so Loop cannot check stopping_ and then sleep past the notify.
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ScheduleTimer::Loop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // The lock is released for the run so the destructor can set stopping_ in the meantime,
        // and the first run happens before any wait.
        lock.unlock();
        // Without the tables (or without an answer) there is nothing to run;
        // the presence check warns once and asks again later.
        if (auto present = tables_->Present(); present && *present) (void)RunSchedulesOnce(*repo_);
        lock.lock();
        // The predicate ends the wait at once on stop and ignores spurious wakeups.
        wake_.wait_for(lock, interval_, [this] { return stopping_; });
    }
}

}  // namespace controllers
