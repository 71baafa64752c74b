#pragma once
// The database-backed work order repository, shared by its source files.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/workers/shared_read.hpp"
#include "repository/workorder_repository.hpp"

namespace repository {

class workOrderRepository final : public WorkOrderRepository {
  public:
    workOrderRepository(std::shared_ptr<platform::sql::DB> handle, std::shared_ptr<const platform::Clock> timeSource,
                        std::shared_ptr<OrderHistory> events = nullptr,
                        std::shared_ptr<TablePresence> heldOrders = nullptr)
        : db(std::move(handle)),
          clock(std::move(timeSource)),
          history(std::move(events)),
          holds(std::move(heldOrders)) {}

    LifecycleOutcome CompleteOrder(int64_t orderID, int64_t callerID, const models::CompleteWorkOrder& req,
                                   const std::optional<models::CloseOut>& closeOut) override;
    platform::Result<CreatedOrder> CreateTask(models::WorkOrderRequest task, std::optional<int64_t> recorder,
                                              int64_t actorID) override;
    platform::Result<KeyedCreate> CreateTaskOnce(models::WorkOrderRequest task, std::string_view key,
                                                 std::string_view requestHash, std::optional<int64_t> recorder,
                                                 int64_t actorID) override;
    platform::Result<bool> HasIdempotencyKeys() override;
    platform::Status DeleteOrder(int64_t orderID, int64_t actorID) override;
    platform::Result<WorkOrderList> GetAllTasks() override;
    platform::Result<models::Kaizen> GetKaizenMetrics() override;
    platform::Result<std::optional<ChecklistItems>> GetSafetyChecklist(int64_t orderID) override;
    platform::Result<WorkOrderList> GetTasksByExecutor(int64_t executorID) override;
    platform::Result<WorkOrderList> GetTasksRecordedBy(int64_t memberID) override;
    LifecycleOutcome TakeOrder(int64_t orderID, int64_t callerID, const models::TakeWorkOrder& req) override;
    platform::Result<Refusal> UpdateSafetyChecklist(int64_t orderID, const std::vector<std::string>& items,
                                                    int64_t actorID) override;

  private:
    // One of the order lists: its two statements, read in one snapshot, and
    // how their failures are logged and returned.
    struct OrderList {
        std::string_view orders;
        std::string_view executors;
        std::string_view queryLog;  // "<queryLog>: <error>" when the orders cannot be queried
        bool wrapScanError;         // a row that cannot be read is wrapped
        bool logExecutorError;      // "Error getting executors for order N: ..."
    };
    platform::Result<WorkOrderList> readOrderList(const OrderList& list, platform::sql::Args args);

    // The kaizen counts, read once for all the callers that ask at the same
    // time (each still gets counts read after it asked).
    platform::Result<models::Kaizen> countKaizens();

    std::shared_ptr<platform::sql::DB> db;
    std::shared_ptr<const platform::Clock> clock;
    std::shared_ptr<OrderHistory> history;  // null: no events written
    std::shared_ptr<TablePresence> holds;   // null: no holds kept
    platform::workers::SharedRead<platform::Result<models::Kaizen>> kaizenRead;
};

// A member's status as a locking read found it: the text, or why it could
// not be read (no such member, a NULL status).
using MemberStatuses = std::map<int64_t, platform::Result<std::string>>;

// Locks the members' rows in ascending id order and reads their statuses. A
// lock conflict ends the transaction at once; any other failure to read a
// status is kept for the caller to judge.
platform::Result<MemberStatuses> LockMembers(platform::sql::Tx& tx, std::vector<int64_t> ids);

// The refusal of a change that needs a member who is on a job, naming them.
platform::Result<models::Refused> OnJob(platform::sql::Tx& tx, int64_t memberID);

// Puts each member back on "standby" unless an active order (in progress,
// and not on hold when holdsKept) still lists them. The caller holds the
// members' row locks.
platform::Status Release(platform::sql::Tx& tx, const MemberStatuses& members, bool holdsKept);

// Removes every executor row of an order.
inline constexpr std::string_view kDeleteExecutors = "DELETE FROM executors WHERE ID = ?";

// Replaces the order's executor rows with `members`, in their order. Fails
// with "failed to delete old executors: ..." or "failed to insert executor: ...".
platform::Status ReplaceExecutors(platform::sql::Tx& tx, int64_t orderID, const std::vector<int64_t>& members);

// "SELECT <the order columns, alias o> " followed by fromAndAfter.
std::string SelectOrders(std::string_view fromAndAfter);

// Reads every order row of a statement made with SelectOrders and frees the
// result. A scan failure is logged and returned (wrapped when wrapScanError
// is set); an error that ended the iteration is logged and returned.
platform::Result<std::vector<models::WorkOrder>> ReadOrders(platform::sql::Rows rows, bool wrapScanError);

// Fills the executors of `orders` (highest id first) from query, which
// yields (order id, member id) rows, each order's rows in insertion order;
// rows of no listed order are skipped and counted in orphans. On failure,
// failedOrder names the order whose executors could not be read.
platform::Status ReadOrderExecutors(platform::sql::Tx& tx, std::vector<models::WorkOrder>& orders,
                                    std::string_view query, platform::sql::Args args, int64_t& failedOrder,
                                    size_t& orphans);

// Inserts a new order's row, with a recorder the row naming who recorded
// it, with an equipment id the order's link, and the create's event in log;
// answers the order's id, or the refusal of its equipment.
platform::Result<CreatedOrder> InsertOrder(platform::sql::Tx& tx, const models::WorkOrderRequest& task,
                                           std::optional<int64_t> recorder, const EventLog& log);

// Inserts an order's checklist items with as few statements as the count
// allows (rows in batches of powers of two, so each connection prepares at
// most a handful of statement shapes); a failure is wrapped with what.
platform::Status InsertChecklistItems(platform::sql::Tx& tx, int64_t orderID, const std::vector<std::string>& items,
                                      std::string_view what);

}  // namespace repository
