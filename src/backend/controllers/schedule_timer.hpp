#pragma once
// Runs the preventive schedules' scheduler on a thread of its own: at once,
// then every interval, until destroyed. Every server instance may run one;
// the schedules' unique run rows make each order once among them. What a
// run made and why a schedule failed go to the log.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "repository/schedule_repository.hpp"
#include "repository/table_presence.hpp"

namespace controllers {

class ScheduleTimer {
  public:
    // Does nothing when interval is zero.
    ScheduleTimer(std::shared_ptr<repository::ScheduleRepository> repo,
                  std::shared_ptr<repository::TablePresence> tables, std::chrono::seconds interval);
    // Waits for a run in progress to end.
    ~ScheduleTimer();
    ScheduleTimer(const ScheduleTimer&) = delete;
    ScheduleTimer& operator=(const ScheduleTimer&) = delete;

  private:
    void Loop();

    const std::shared_ptr<repository::ScheduleRepository> repo_;
    const std::shared_ptr<repository::TablePresence> tables_;
    const std::chrono::seconds interval_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

// Runs the scheduler once and logs what it made and what failed; answers
// false when the run could not be made at all (the reason logged).
bool RunSchedulesOnce(repository::ScheduleRepository& repo);

}  // namespace controllers
