#pragma once
// The work order API's handlers: the order list, creation, taking, completion
// and deletion, the safety checklist and the kaizen summary. One controller
// serves every request and is never changed after it is built. The route
// adapters (routes/) parse a route's ":id" (answering 400 "Invalid Order ID"
// when it is none) and read the caller before a handler runs; each handler
// decides and writes exactly one answer.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "controllers/checklist_limits.hpp"
#include "middleware/auth.hpp"
#include "platform/http/context.hpp"
#include "platform/workers/admission.hpp"
#include "platform/workers/shared_read.hpp"
#include "repository/table_presence.hpp"
#include "repository/workorder_repository.hpp"

namespace controllers {

struct WorkOrderController {
    std::shared_ptr<repository::WorkOrderRepository> Repo;
    // Whether the database keeps idempotency keys, asked when a create
    // carries an Idempotency-Key header: with the table such creates happen
    // once per key; without it the header is ignored.
    std::shared_ptr<repository::TablePresence> IdempotencyKeys;
    ChecklistLimits Checklist;
    // Whether the database keeps who recorded each order: with the table a
    // create stores its caller, and the caller's recorded orders can be
    // listed; without it creates work as before and the list answers 501.
    std::shared_ptr<repository::TablePresence> Recorders;
    // A take must carry at least one safety check (REQUIRE_CHECKLIST_AT_TAKE).
    bool RequireChecklistAtTake = false;
    // Whether the database keeps close-outs: without the table a completion
    // that carries one is answered 501, and one without works as before.
    std::shared_ptr<repository::TablePresence> CloseOuts;
    // Whether the database keeps the equipment register and the orders'
    // links to it: without them a create that names equipment answers 501,
    // and one without works as before.
    std::shared_ptr<repository::TablePresence> EquipmentRegister;
    std::shared_ptr<repository::TablePresence> EquipmentLinks;
    // The Admin list's answer, read and encoded once for the Admins who ask
    // at the same moment, who then send the same bytes; each still gets a
    // list read after it asked.
    using SharedList = platform::Result<std::shared_ptr<const platform::http::SharedBody>>;
    std::shared_ptr<platform::workers::SharedRead<SharedList>> AllOrders =
        std::make_shared<platform::workers::SharedRead<SharedList>>();
    // Whole lists being built at once (the Admins' shared read counts once):
    // each holds its orders and their encoding in memory. Null: no bound.
    std::shared_ptr<platform::workers::Admission> WholeLists;

    // GET /api/workorders: every order for an Admin, the caller's own for an Operator.
    void GetTaskListHandler(platform::http::Context& c, const std::optional<middleware::Caller>& caller) const;
    // GET /api/workorders/recorded: the orders the caller recorded.
    void GetRecordedTasksHandler(platform::http::Context& c, const std::optional<middleware::Caller>& caller) const;
    // POST /api/workorders
    void CreateTaskHandler(platform::http::Context& c, const std::optional<middleware::Caller>& caller) const;
    // POST /api/workorders/:id/take
    void TakeOrderHandler(platform::http::Context& c, int64_t orderID,
                          const std::optional<middleware::Caller>& caller) const;
    // PATCH /api/workorders/:id/complete
    void CompleteOrderHandler(platform::http::Context& c, int64_t orderID,
                              const std::optional<middleware::Caller>& caller) const;
    // DELETE /api/workorders/:id, behind the Admin gate.
    void DeleteOrderHandler(platform::http::Context& c, int64_t orderID,
                            const std::optional<middleware::Caller>& caller) const;
    // GET /api/workorders/:id/checklist
    void GetSafetyChecklistHandler(platform::http::Context& c, int64_t orderID) const;
    // PUT /api/workorders/:id/checklist
    void UpdateSafetyChecklistHandler(platform::http::Context& c, int64_t orderID,
                                      const std::optional<middleware::Caller>& caller) const;
    // GET /api/kaizen
    void GetKaizenHandler(platform::http::Context& c) const;
};

struct WorkOrderDependencies {
    std::shared_ptr<repository::WorkOrderRepository> repo;
    std::shared_ptr<repository::TablePresence> idempotencyKeys;
    std::shared_ptr<repository::TablePresence> recorders;
    ChecklistLimits checklist;
    bool requireChecklistAtTake = false;
    std::shared_ptr<platform::workers::Admission> wholeLists;
    std::shared_ptr<repository::TablePresence> closeOuts;
    std::shared_ptr<repository::TablePresence> equipmentRegister;
    std::shared_ptr<repository::TablePresence> equipmentLinks;
};

std::shared_ptr<WorkOrderController> NewWorkOrderController(WorkOrderDependencies deps);

}  // namespace controllers
