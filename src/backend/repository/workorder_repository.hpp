#pragma once
// Work orders in the database: the two order lists, the lifecycle writes
// (create, take, complete, delete), the safety checklist and the kaizen counts.
// All statements run on the shared pooled handle; every multi-statement write
// runs in one transaction.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/workorder_struct.hpp"
#include "platform/result.hpp"
#include "platform/sql/sql.hpp"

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
};

class WorkOrderRepository {
  public:
    virtual ~WorkOrderRepository() = default;

    virtual platform::Status CompleteOrder(int64_t orderID, const models::CompleteWorkOrder& req) = 0;
    virtual platform::Result<int64_t> CreateTask(models::WorkOrderRequest task) = 0;
    // Creates the order and records the key with the answer (status 201, the
    // new id) in one transaction, unless the key is recorded already.
    virtual platform::Result<KeyedCreate> CreateTaskOnce(models::WorkOrderRequest task, std::string_view key,
                                                         std::string_view requestHash) = 0;
    // True when the database holds the table of idempotency keys.
    virtual platform::Result<bool> HasIdempotencyKeys() = 0;
    virtual platform::Status DeleteOrder(int64_t orderID) = 0;
    virtual platform::Result<WorkOrderList> GetAllTasks() = 0;
    virtual platform::Result<models::Kaizen> GetKaizenMetrics() = 0;
    virtual platform::Result<ChecklistItems> GetSafetyChecklist(int64_t orderID) = 0;
    virtual platform::Result<WorkOrderList> GetTasksByExecutor(int64_t executorID) = 0;
    virtual platform::Result<bool> IsSafetyChecklistFulfilled(int64_t orderID) = 0;
    virtual platform::Status TakeOrder(int64_t orderID, const models::TakeWorkOrder& req) = 0;
    virtual platform::Status UpdateSafetyChecklist(int64_t orderID, const std::vector<std::string>& items) = 0;
};

// The repository shares the handle; it never closes it.
std::shared_ptr<WorkOrderRepository> NewWorkOrderRepository(std::shared_ptr<platform::sql::DB> db);

}  // namespace repository
