#pragma once
// Handlers beside the work order life cycle: an Admin names the executors of
// an order before anyone takes it, and the board reads the checklist counts
// of all its orders in one request.

#include <cstdint>
#include <memory>
#include <optional>

#include "middleware/auth.hpp"
#include "platform/http/context.hpp"
#include "repository/workorder_assignment.hpp"

namespace controllers {

struct AssignmentController {
    std::shared_ptr<repository::AssignmentRepository> Repo;

    // PUT /api/workorders/:id/executors, behind the Admin gate.
    void AssignExecutorsHandler(platform::http::Context& c, int64_t orderID,
                                const std::optional<middleware::Caller>& caller) const;
    // GET /api/workorders/checklists: the counts of the orders the caller lists.
    void GetChecklistCountsHandler(platform::http::Context& c, const std::optional<middleware::Caller>& caller) const;
};

std::shared_ptr<AssignmentController> NewAssignmentController(std::shared_ptr<repository::AssignmentRepository> repo);

}  // namespace controllers
