#pragma once
// Work orders in the database: the two order lists, the lifecycle writes
// (create, take, complete, delete), the safety checklist and the kaizen counts.
// All statements run on the shared pooled handle; every multi-statement write
// runs in one transaction.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/workorder_struct.hpp"
#include "platform/result.hpp"
#include "platform/sql/sql.hpp"

namespace repository {

// Lists are absent (nullopt) when they have no element, so they encode as null.
using WorkOrderList = std::optional<std::vector<models::WorkOrder>>;
using ChecklistItems = std::optional<std::vector<std::string>>;

class WorkOrderRepository {
  public:
    virtual ~WorkOrderRepository() = default;

    virtual platform::Status CompleteOrder(int64_t orderID, const models::CompleteWorkOrder& req) = 0;
    virtual platform::Result<int64_t> CreateTask(models::WorkOrderRequest task) = 0;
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
