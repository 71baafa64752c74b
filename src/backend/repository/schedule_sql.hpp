#pragma once
// What the schedules' edits and the scheduler's run share.

#include <string>

#include "models/schedule_struct.hpp"
#include "platform/clock.hpp"
#include "platform/result.hpp"
#include "platform/sql/sql.hpp"
#include "repository/order_history.hpp"
#include "repository/schedule_repository.hpp"

namespace repository::schedules {

inline constexpr auto kColumns = models::ColumnsOf<models::Schedule>();
inline constexpr std::string_view kMemberExists = "SELECT COUNT(*) FROM members WHERE ID = ?";
inline const std::string kActive = platform::sql::Select(kColumns, "FROM schedules WHERE Paused = 0 ORDER BY ID");

// The orders due now for every active schedule (ScheduleRepository::RunDue).
platform::Result<ScheduleRunReport> RunDue(platform::sql::DB& db, const platform::Clock& clock,
                                           const OrderHistory* history);

}  // namespace repository::schedules
