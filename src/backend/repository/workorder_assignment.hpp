#pragma once
// Naming an order's executors ahead of the take, and the checklist counts
// of many orders at once for the board. Kept apart from the work order
// repository: its interface stays as the lifecycle routes need it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/assignment_struct.hpp"
#include "models/refusal.hpp"
#include "platform/clock.hpp"
#include "platform/result.hpp"
#include "platform/sql/sql.hpp"
#include "repository/order_history.hpp"

namespace repository {

// An assignment's refusal (OrderNotFound, OrderInProgress, UnknownMember or
// UnknownMembers with every listed id without a member, MemberOnJob with the
// name of the first member on a job), or the executors as stored, repeats
// dropped.
struct AssignOutcome {
    models::Refused refused;
    std::vector<int64_t> executors;
};

// Empty (written as null) when no order has an item.
using ChecklistCounts = std::vector<models::ChecklistCount>;

class AssignmentRepository {
  public:
    virtual ~AssignmentRepository() = default;

    // Replaces the order's executor rows with memberIDs (repeats dropped),
    // in one transaction, unless the order does not exist, is in progress,
    // or lists a member who does not exist or is on a job. Member statuses
    // are never changed. The assignment's event (by actorID) is appended to
    // the order's history in the same transaction.
    virtual platform::Result<AssignOutcome> AssignExecutors(int64_t orderID, const std::vector<int64_t>& memberIDs,
                                                            int64_t actorID) = 0;
    // The item count of every order that has items, by ascending order id;
    // with executorID, only the orders that member is an executor of.
    virtual platform::Result<ChecklistCounts> GetChecklistCounts(std::optional<int64_t> executorID) = 0;
};

// The repository shares the handle; it never closes it. Retries of a write
// pause on clock. Without history (null) no events are written.
std::shared_ptr<AssignmentRepository> NewAssignmentRepository(std::shared_ptr<platform::sql::DB> db,
                                                              std::shared_ptr<const platform::Clock> clock,
                                                              std::shared_ptr<OrderHistory> history = nullptr);

}  // namespace repository
