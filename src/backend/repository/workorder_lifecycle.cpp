// Creating, taking, completing and deleting orders, and replacing an order's
// checklist. Each runs in one transaction, which the Tx object rolls back on
// every return before the commit.

#include <fmt/format.h>

#include <string>
#include <utility>

#include "repository/workorder_repository_impl.hpp"

namespace repository {
namespace {

using platform::FailWrap;
using platform::Status;

constexpr std::string_view kInsertOrder =
    "INSERT INTO orders (Priority, TimeDisplay, TimeSort, Requester, Location, Device, Problem, WorkingHours, "
    "Status) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";
// Locks the member's row until the take commits, so two takes cannot both
// find the same member free.
constexpr std::string_view kLockMemberStatus = "SELECT Status FROM members WHERE ID = ? FOR UPDATE";
constexpr std::string_view kStartOrder = "UPDATE orders SET Status = ?, TimeSort = NOW() WHERE ID = ?";
constexpr std::string_view kDeleteExecutors = "DELETE FROM executors WHERE ID = ?";
constexpr std::string_view kInsertExecutor = "INSERT INTO executors (ID, Executors) VALUES (?, ?)";
constexpr std::string_view kMemberOnJob = "UPDATE members SET Status = 'onjob' WHERE ID = ?";
constexpr std::string_view kDeleteChecklist = "DELETE FROM safetychecklist WHERE ID = ?";
constexpr std::string_view kFinishOrder = "UPDATE orders SET Status = ?, CompletedAt = ? WHERE ID = ?";
constexpr std::string_view kOrderExecutors = "SELECT Executors FROM executors WHERE ID = ?";
constexpr std::string_view kMemberStandby = "UPDATE members SET Status = 'standby' WHERE ID = ?";
constexpr std::string_view kDeleteOrder = "DELETE FROM orders WHERE ID = ?";

// Runs one statement of a transaction, wrapping its failure with `what`.
Status Run(platform::sql::Tx& tx, std::string_view what, std::string_view query, platform::sql::Args args) {
    if (auto done = tx.Exec(query, args); !done) return FailWrap(what, std::move(done.error()));
    return {};
}

// Fails when a listed member does not exist or is already on a job; the
// locking reads keep the members' rows until the transaction ends.
Status LockFreeExecutors(platform::sql::Tx& tx, const std::vector<int64_t>& executors) {
    for (int64_t memberID : executors) {
        std::string status;
        if (auto read = tx.QueryRow(kLockMemberStatus, {memberID}).Scan(status); !read) {
            if (read.error().Is(platform::ErrorCode::NoRows))
                return platform::Fail(fmt::format("executor with ID {} not found", memberID));
            return FailWrap("failed to query executor status", std::move(read.error()));
        }
        if (status == "onjob")
            return platform::Fail(fmt::format("executor with ID {} is already on another job", memberID));
    }
    return {};
}

}  // namespace

platform::Result<int64_t> workOrderRepository::CreateTask(models::WorkOrderRequest task) {
    auto tx = db->Begin();
    if (!tx) return platform::Fail(std::move(tx.error()));
    auto inserted = tx->Exec(kInsertOrder, {task.Priority, task.TimeDisplay, task.TimeSort, task.Requester,
                                            task.Location, task.Device, task.Problem, task.WorkingHours, task.Status});
    if (!inserted) return platform::Fail(std::move(inserted.error()));
    if (auto committed = tx->Commit(); !committed) return platform::Fail(std::move(committed.error()));
    return inserted->lastInsertId;
}

Status workOrderRepository::TakeOrder(int64_t orderID, const models::TakeWorkOrder& req) {
    static const std::vector<int64_t> kNone;
    static const std::vector<std::string> kNoItems;
    const auto& executors = req.Executors ? *req.Executors : kNone;
    const auto& items = req.SafetyChecklistItems ? *req.SafetyChecklistItems : kNoItems;

    auto tx = db->Begin();
    if (!tx) return FailWrap("failed to begin transaction", std::move(tx.error()));
    if (auto free = LockFreeExecutors(*tx, executors); !free) return free;

    if (auto s = Run(*tx, "failed to update order status", kStartOrder, {req.Status, orderID}); !s) return s;
    if (auto s = Run(*tx, "failed to delete old executors", kDeleteExecutors, {orderID}); !s) return s;
    for (int64_t memberID : executors) {
        if (auto s = Run(*tx, "failed to insert executor", kInsertExecutor, {orderID, memberID}); !s) return s;
        if (auto s = Run(*tx, "failed to update member status", kMemberOnJob, {memberID}); !s) return s;
    }
    if (auto s = Run(*tx, "failed to delete old safety checklist", kDeleteChecklist, {orderID}); !s) return s;
    if (auto s = InsertChecklistItems(*tx, orderID, items, "failed to insert safety checklist item"); !s) return s;
    return tx->Commit();
}

Status workOrderRepository::CompleteOrder(int64_t orderID, const models::CompleteWorkOrder& req) {
    auto tx = db->Begin();
    if (!tx) return FailWrap("failed to begin transaction", std::move(tx.error()));
    if (auto s =
            Run(*tx, "failed to update order completion", kFinishOrder, {req.Status, req.CompletedAtDisplay, orderID});
        !s)
        return s;

    std::vector<int64_t> executors;
    {
        auto rows = tx->Query(kOrderExecutors, {orderID});
        if (!rows) return FailWrap("failed to query executors for order completion", std::move(rows.error()));
        int64_t memberID = 0;
        while (rows->Next()) {
            if (auto scanned = rows->Scan(memberID); !scanned)
                return FailWrap("failed to scan executor ID", std::move(scanned.error()));
            executors.push_back(memberID);
        }
        // A read cut short must not leave some of the order's members on the job.
        if (auto iterated = rows->Err(); !iterated)
            return FailWrap("failed to query executors for order completion", std::move(iterated.error()));
        rows->Close();
    }
    for (int64_t memberID : executors) {
        if (auto s = Run(*tx, "failed to update member status to standby", kMemberStandby, {memberID}); !s) return s;
    }
    return tx->Commit();
}

Status workOrderRepository::DeleteOrder(int64_t orderID) {
    auto tx = db->Begin();
    if (!tx) return FailWrap("failed to begin transaction", std::move(tx.error()));
    if (auto s = Run(*tx, "failed to delete from executors", kDeleteExecutors, {orderID}); !s) return s;
    if (auto s = Run(*tx, "failed to delete from safetychecklist", kDeleteChecklist, {orderID}); !s) return s;
    if (auto s = Run(*tx, "failed to delete from orders", kDeleteOrder, {orderID}); !s) return s;
    return tx->Commit();
}

Status workOrderRepository::UpdateSafetyChecklist(int64_t orderID, const std::vector<std::string>& items) {
    auto tx = db->Begin();
    if (!tx) return FailWrap("failed to begin transaction", std::move(tx.error()));
    if (auto s = Run(*tx, "failed to delete existing checklist", kDeleteChecklist, {orderID}); !s) return s;
    if (auto s = InsertChecklistItems(*tx, orderID, items, "failed to insert checklist item"); !s) return s;
    if (auto committed = tx->Commit(); !committed)
        return FailWrap("failed to commit transaction", std::move(committed.error()));
    return {};
}

}  // namespace repository
