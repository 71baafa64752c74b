#pragma once
// Work orders in the database: the two order lists, the lifecycle writes
// (create, take, complete, delete), the safety checklist and the kaizen counts.
// All statements run on the shared pooled handle; every multi-statement write
// runs in one transaction.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/closeout_struct.hpp"
#include "models/kaizen_struct.hpp"
#include "models/refusal.hpp"
#include "models/workorder_struct.hpp"
#include "platform/result.hpp"
#include "platform/sql/sql.hpp"
#include "repository/order_history.hpp"
#include "repository/table_presence.hpp"

namespace repository {

// Lists may be empty; the JSON writer writes an empty list as null.
using WorkOrderList = std::vector<models::WorkOrder>;
using ChecklistItems = std::vector<std::string>;

// What a create under an idempotency key did: created the order, found the
// key's earlier request (same request hash) and its answer, or found the key
// used with another request.
struct KeyedCreate {
    enum class Outcome { Created, Repeated, Mismatch };
    Outcome outcome = Outcome::Created;
    int status = 0;
    int64_t orderID = 0;
    models::Refused refused;  // nothing created: the named equipment may not be used
};

// A create's refusal (EquipmentNotFound, EquipmentInactive: the equipment
// the order names may not be used), or the new order's id.
struct CreatedOrder {
    models::Refused refused;
    int64_t id = 0;
};

// Why a lifecycle write was not made, found inside its transaction with the
// order's row locked; None when it was made.
using models::Refusal;
using models::Refused;

// The part of a take or completion whose statement failed: the check of the
// caller's assignment (the order's lock included), the checklist check, or
// the writes.
enum class FailedStep { Assignment, Checklist, Write };

struct StepFailure {
    FailedStep step = FailedStep::Write;
    platform::Error error;
    bool Is(platform::ErrorCode code) const { return error.Is(code); }
};

using LifecycleOutcome = std::expected<Refused, StepFailure>;

class WorkOrderRepository {
  public:
    virtual ~WorkOrderRepository() = default;

    // Every write below that changes an order appends the change's event to
    // the order's history in its own transaction, as made by the caller
    // (callerID, actorID), when the database keeps history.

    // Completes the order when it exists, callerID is one of its executors
    // and it has a checklist item (OrderNotFound, NotAssigned, ChecklistEmpty);
    // with a close-out, stores it too (order_closeouts must be there).
    virtual LifecycleOutcome CompleteOrder(int64_t orderID, int64_t callerID, const models::CompleteWorkOrder& req,
                                           const std::optional<models::CloseOut>& closeOut) = 0;
    // Creates the order; with a recorder, also the row naming the member who
    // recorded it, and with an equipment id the order's link to it (an empty
    // device is filled with the equipment's name), in the same transaction.
    virtual platform::Result<CreatedOrder> CreateTask(models::WorkOrderRequest task, std::optional<int64_t> recorder,
                                                      int64_t actorID) = 0;
    // Creates the order (and its recorder's row and equipment link) and records the key with
    // the answer (status 201, the new id) in one transaction, unless the key
    // is recorded already.
    virtual platform::Result<KeyedCreate> CreateTaskOnce(models::WorkOrderRequest task, std::string_view key,
                                                         std::string_view requestHash, std::optional<int64_t> recorder,
                                                         int64_t actorID) = 0;
    // True when the database holds the table of idempotency keys.
    virtual platform::Result<bool> HasIdempotencyKeys() = 0;
    // Deletes the order and every row of it but its history; an id without
    // an order removes what rows still carry it, records nothing and
    // succeeds.
    virtual platform::Status DeleteOrder(int64_t orderID, int64_t actorID) = 0;
    virtual platform::Result<WorkOrderList> GetAllTasks() = 0;
    virtual platform::Result<models::Kaizen> GetKaizenMetrics() = 0;
    // The order's items, sorted by text; nullopt when no order has the id.
    virtual platform::Result<std::optional<ChecklistItems>> GetSafetyChecklist(int64_t orderID) = 0;
    virtual platform::Result<WorkOrderList> GetTasksByExecutor(int64_t executorID) = 0;
    // Takes the order when it exists, callerID is one of its executors and
    // every listed executor exists and is free (OrderNotFound, NotAssigned,
    // UnknownMember with the member's id, MemberOnJob with the member's name).
    virtual LifecycleOutcome TakeOrder(int64_t orderID, int64_t callerID, const models::TakeWorkOrder& req) = 0;
    // The orders the member recorded, as the other lists give them; needs
    // the table of recorders.
    virtual platform::Result<WorkOrderList> GetTasksRecordedBy(int64_t memberID) = 0;
    // Replaces the order's checklist; OrderNotFound (nothing written) when no
    // order has the id.
    virtual platform::Result<Refusal> UpdateSafetyChecklist(int64_t orderID, const std::vector<std::string>& items,
                                                            int64_t actorID) = 0;
};

// The repository shares the handle; it never closes it. Retries of a write
// pause on clock. Without history (null) no events are written.
std::shared_ptr<WorkOrderRepository> NewWorkOrderRepository(std::shared_ptr<platform::sql::DB> db,
                                                            std::shared_ptr<const platform::Clock> clock,
                                                            std::shared_ptr<OrderHistory> history = nullptr,
                                                            std::shared_ptr<TablePresence> holds = nullptr);

// Whether the database keeps idempotency keys, asked on the handle when
// first needed; a missing table is warned of once ("run workorder-admin
// migrate") and looked for again every kTableRecheck.
std::shared_ptr<TablePresence> NewIdempotencyKeysPresence(std::shared_ptr<platform::sql::DB> db,
                                                          std::shared_ptr<const platform::Clock> clock);

// Whether the database keeps who recorded each order (order_recorders),
// asked and warned of the same way.
std::shared_ptr<TablePresence> NewOrderRecordersPresence(std::shared_ptr<platform::sql::DB> db,
                                                         std::shared_ptr<const platform::Clock> clock);

}  // namespace repository
