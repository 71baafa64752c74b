#pragma once
// The work order API's handlers: the order list, creation, taking, completion
// and deletion, the safety checklist and the kaizen summary. One controller
// serves every request and is never changed after it is built.

#include <memory>

#include "platform/http/context.hpp"
#include "repository/member_repository.hpp"
#include "repository/workorder_repository.hpp"

namespace controllers {

struct WorkOrderController {
    std::shared_ptr<repository::WorkOrderRepository> Repo;
    // Used only to check that the caller is one of an order's executors.
    std::shared_ptr<repository::MemberRepository> MemberRepo;
    // True when the database keeps idempotency keys: creates sent with an
    // Idempotency-Key header then happen once per key. Without the table the
    // header is ignored.
    bool IdempotencyKeys = false;

    // GET /api/workorders: every order for an Admin, the caller's own for an Operator.
    void GetTaskListHandler(platform::http::Context& c) const;
    // POST /api/workorders
    void CreateTaskHandler(platform::http::Context& c) const;
    // POST /api/workorders/:id/take
    void TakeOrderHandler(platform::http::Context& c) const;
    // PATCH /api/workorders/:id/complete
    void CompleteOrderHandler(platform::http::Context& c) const;
    // DELETE /api/workorders/:id, behind the Admin gate.
    void DeleteOrderHandler(platform::http::Context& c) const;
    // GET /api/workorders/:id/checklist
    void GetSafetyChecklistHandler(platform::http::Context& c) const;
    // PUT /api/workorders/:id/checklist
    void UpdateSafetyChecklistHandler(platform::http::Context& c) const;
    // GET /api/kaizen
    void GetKaizenHandler(platform::http::Context& c) const;
};

// The member repository is made over the shared handle config::DB.
std::shared_ptr<WorkOrderController> NewWorkOrderController(std::shared_ptr<repository::WorkOrderRepository> repo);

}  // namespace controllers
