// Creating, taking, completing and deleting orders, and replacing an order's
// checklist. Each runs in one READ COMMITTED transaction, which the Tx object
// rolls back on every return before the commit, and runs again as a whole when
// the database refuses it for a lock conflict.
//
// Lock order, the same in every write (the assignment of executors too):
//   1. the order's row (SELECT ... FOR UPDATE, or the UPDATE/DELETE of it),
//   2. the members' rows, in ascending id order.
// Two writes therefore never wait for each other in a circle, and READ
// COMMITTED takes no locks on the gaps between index entries, so writes of
// different orders never meet at all. Whatever a write decides from (the
// order's existence, the caller's executor row, the checklist) is read after
// the order's lock, so a delete or a reassignment of the same order is either
// wholly before it or wholly after it.
//
// A member is "onjob" exactly while an order in progress that is not on hold
// lists them: a member whom completion, deletion or a new take releases from
// an order goes back to "standby" only when no other such order lists them.
//
// Each write appends its event to the order's history just before its commit
// (after the order's lock, so one order's events are timed in the order they
// were made); whether history is kept is asked once, before the first run.

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "models/vocabulary.hpp"
#include "platform/json/json.hpp"
#include "platform/log/log.hpp"
#include "repository/order_closeouts.hpp"
#include "repository/order_equipment.hpp"
#include "repository/order_holds.hpp"
#include "repository/read_rows.hpp"
#include "repository/tx_retry.hpp"
#include "repository/workorder_repository_impl.hpp"

namespace repository {
namespace {

using platform::Error;
using platform::FailWrap;
using platform::Result;
using platform::Status;
using platform::sql::Isolation;

constexpr std::string_view kInsertExecutor = "INSERT INTO executors (ID, Executors) VALUES (?, ?)";
const std::string kInsertOrder = models::InsertInto<models::WorkOrderRequest>();
constexpr std::string_view kLockOrder = "SELECT ID FROM orders WHERE ID = ? FOR UPDATE";
constexpr std::string_view kLockMemberStatus = "SELECT Status FROM members WHERE ID = ? FOR UPDATE";
constexpr std::string_view kMemberName = "SELECT Name FROM members WHERE ID = ?";
// A row left by a deleted order whose id came back (an id counter reset by
// hand) belongs to that old order: the new order's recorder replaces it.
constexpr std::string_view kInsertRecorder =
    "INSERT INTO order_recorders (OrderID, MemberID) VALUES (?, ?) ON DUPLICATE KEY UPDATE MemberID = VALUES(MemberID)";
constexpr std::string_view kStartOrder = "UPDATE orders SET Status = ?, TimeSort = NOW() WHERE ID = ?";
constexpr std::string_view kSetMemberStatus = "UPDATE members SET Status = ? WHERE ID = ?";
constexpr std::string_view kDeleteChecklist = "DELETE FROM safetychecklist WHERE ID = ?";
const std::string kFinishOrder = models::UpdateOf<models::CompleteWorkOrder>("WHERE ID = ?");
constexpr std::string_view kOrderExecutors = "SELECT Executors FROM executors WHERE ID = ?";
// Rows without a member id name nobody to release; deleting the order's rows
// removes them anyway.
constexpr std::string_view kReadableOrderExecutors =
    "SELECT Executors FROM executors WHERE ID = ? AND Executors IS NOT NULL";
constexpr std::string_view kCallerAssigned = "SELECT COUNT(*) FROM executors WHERE ID = ? AND Executors = ?";
constexpr std::string_view kChecklistCount = "SELECT COUNT(*) FROM safetychecklist WHERE ID = ?";
constexpr std::string_view kDeleteOrder = "DELETE FROM orders WHERE ID = ?";
constexpr auto kOrderColumns = models::ColumnsOf<models::WorkOrder>();
// The order as it was, for the history of its deletion; locks its row.
const std::string kLockOrderAsItWas = platform::sql::Select(kOrderColumns, "FROM orders WHERE ID = ? FOR UPDATE");

// Runs one statement of a transaction, wrapping its failure with `what`.
Status Run(platform::sql::Tx& tx, std::string_view what, std::string_view query, platform::sql::Args args) {
    if (auto done = tx.Exec(query, args); !done) return FailWrap(what, std::move(done.error()));
    return {};
}

// What a new order was recorded with.
platform::json::Map CreatedDetails(const models::WorkOrderRequest& task) {
    auto details = platform::json::Map()
                       .Set("priority", task.Priority)
                       .Set("requester", task.Requester)
                       .Set("location", task.Location)
                       .Set("device", task.Device)
                       .Set("problem", task.Problem)
                       .Set("status", task.Status);
    if (task.EquipmentID) details.Set("equipmentId", *task.EquipmentID);
    return details;
}

// Appends the change's event; a Status for the writes' chains.
Status AppendEvent(platform::sql::Tx& tx, const EventLog& log, int64_t orderID, std::string_view kind,
                   const platform::json::Map& details) {
    if (auto appended = log.Append(tx, orderID, kind, details); !appended)
        return platform::Fail(std::move(appended.error()));
    return {};
}

// Begins a READ COMMITTED transaction: every statement sees the latest
// committed rows, so the releases below count the orders as they are now.
Result<platform::sql::Tx> BeginWrite(platform::sql::DB& db) { return db.Begin(Isolation::ReadCommitted); }

// The member ids of the order's executor rows (through `query`), in the
// order they are read.
Result<std::vector<int64_t>> ReadExecutors(platform::sql::Tx& tx, std::string_view query, int64_t orderID,
                                           std::string_view queryFailed, std::string_view scanFailed) {
    auto rows = tx.Query(query, {orderID});
    if (!rows) return FailWrap(queryFailed, std::move(rows.error()));
    // A read cut short must not leave some of the order's members behind.
    return ReadAll<int64_t>(*rows, {.scanWrap = scanFailed, .iterationWrap = queryFailed});
}

// Locks the order's row; false when no order has the id.
Result<bool> LockOrder(platform::sql::Tx& tx, int64_t orderID) {
    int64_t lockedID = 0;
    auto locked = tx.QueryRow(kLockOrder, {orderID}).Scan(lockedID);
    if (locked) return true;
    if (locked.error().Is(platform::ErrorCode::NoRows)) return false;
    return FailWrap("failed to lock order", std::move(locked.error()));
}

// Whether the caller has an executor row of the order; a failure comes back
// as the database gave it (the answer names the step).
Result<bool> CallerAssigned(platform::sql::Tx& tx, int64_t orderID, int64_t callerID) {
    int64_t count = 0;
    if (auto read = tx.QueryRow(kCallerAssigned, {orderID, callerID}).Scan(count); !read)
        return platform::Fail(std::move(read.error()));
    return count > 0;
}

// Locks the order's row and checks that it exists and lists the caller:
// None when the write may go ahead.
LifecycleOutcome CheckOrderAndCaller(platform::sql::Tx& tx, int64_t orderID, int64_t callerID) {
    auto found = LockOrder(tx, orderID);
    if (!found) return std::unexpected(StepFailure{FailedStep::Assignment, std::move(found.error())});
    if (!*found) return Refusal::OrderNotFound;
    auto assigned = CallerAssigned(tx, orderID, callerID);
    if (!assigned) return std::unexpected(StepFailure{FailedStep::Assignment, std::move(assigned.error())});
    if (!*assigned) return Refusal::NotAssigned;
    return Refusal::None;
}

std::unexpected<StepFailure> WriteFailed(platform::Error error) {
    return std::unexpected(StepFailure{FailedStep::Write, std::move(error)});
}

// The refusal for the first listed member, in list order, that does not
// exist (with its id) or is already on a job (with its name); None when all
// are free.
Result<Refused> CheckFree(platform::sql::Tx& tx, const std::vector<int64_t>& executors,
                          const MemberStatuses& statuses) {
    for (int64_t memberID : executors) {
        const Result<std::string>& status = statuses.at(memberID);
        if (!status) {
            if (status.error().Is(platform::ErrorCode::NoRows))
                return Refused(Refusal::UnknownMember, std::to_string(memberID));
            return FailWrap("failed to query executor status", status.error());
        }
        if (*status == models::kMemberOnJob) return OnJob(tx, memberID);
    }
    return Refusal::None;
}

}  // namespace

Result<MemberStatuses> LockMembers(platform::sql::Tx& tx, std::vector<int64_t> ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    MemberStatuses statuses;
    for (int64_t memberID : ids) {
        std::string status;
        auto read = tx.QueryRow(kLockMemberStatus, {memberID}).Scan(status);
        if (!read && read.error().Is(platform::ErrorCode::TxConflict))
            return FailWrap("failed to query executor status", std::move(read.error()));
        if (read)
            statuses.emplace(memberID, std::move(status));
        else
            statuses.emplace(memberID, platform::Fail(std::move(read.error())));
    }
    return statuses;
}

Result<Refused> OnJob(platform::sql::Tx& tx, int64_t memberID) {
    std::optional<std::string> name;
    if (auto read = tx.QueryRow(kMemberName, {memberID}).Scan(name); !read)
        return FailWrap("failed to read the name of a member on a job", std::move(read.error()));
    return Refused(Refusal::MemberOnJob, name ? *name : fmt::format("member {}", memberID));
}

Status Release(platform::sql::Tx& tx, const MemberStatuses& members, bool holdsKept) {
    for (const auto& [memberID, status] : members) {
        if (!status && status.error().Is(platform::ErrorCode::NoRows)) continue;  // no such member
        int64_t inProgress = 0;
        if (auto read =
                tx.QueryRow(ActiveOrdersOfMember(holdsKept), {memberID, models::kOrderInProgress}).Scan(inProgress);
            !read)
            return FailWrap("failed to count the member's orders in progress", std::move(read.error()));
        if (inProgress > 0) continue;
        if (auto s = Run(tx, "failed to update member status to standby", kSetMemberStatus,
                         {models::kMemberStandby, memberID});
            !s)
            return s;
    }
    return {};
}

Status ReplaceExecutors(platform::sql::Tx& tx, int64_t orderID, const std::vector<int64_t>& members) {
    if (auto s = Run(tx, "failed to delete old executors", kDeleteExecutors, {orderID}); !s) return s;
    for (int64_t memberID : members) {
        if (auto s = Run(tx, "failed to insert executor", kInsertExecutor, {orderID, memberID}); !s) return s;
    }
    return {};
}

Result<CreatedOrder> InsertOrder(platform::sql::Tx& tx, const models::WorkOrderRequest& task,
                                 std::optional<int64_t> recorder, const EventLog& log) {
    const models::WorkOrderRequest* row = &task;
    models::WorkOrderRequest named;
    if (task.EquipmentID) {
        auto equipment = LockEquipmentForOrder(tx, *task.EquipmentID);
        if (!equipment) return platform::Fail(std::move(equipment.error()));
        if (equipment->refused.reason != models::Refusal::None) return CreatedOrder{.refused = equipment->refused};
        if (task.Device.empty()) {
            named = task;
            named.Device = std::move(equipment->name);
            row = &named;
        }
    }
    const auto values = models::ValuesOf(*row);
    auto inserted = tx.Exec(kInsertOrder, std::span<const platform::sql::Arg>(values));
    if (!inserted) return platform::Fail(std::move(inserted.error()));
    const int64_t orderID = inserted->lastInsertId;
    if (recorder) {
        if (auto kept = tx.Exec(kInsertRecorder, {orderID, *recorder}); !kept)
            return FailWrap("failed to record who recorded the order", std::move(kept.error()));
    }
    if (task.EquipmentID)
        if (auto linked = WriteEquipmentLink(tx, orderID, *task.EquipmentID); !linked)
            return platform::Fail(std::move(linked.error()));
    if (auto st = AppendEvent(tx, log, orderID, models::kEventCreate, CreatedDetails(*row)); !st)
        return platform::Fail(std::move(st.error()));
    return CreatedOrder{.id = orderID};
}

platform::Result<CreatedOrder> workOrderRepository::CreateTask(models::WorkOrderRequest task,
                                                               std::optional<int64_t> recorder, int64_t actorID) {
    auto log = LogFor(history.get(), actorID);
    if (!log) return platform::Fail(std::move(log.error()));
    return RetryOnConflict(*clock, [&]() -> Result<CreatedOrder> {
        auto tx = db->Begin();
        if (!tx) return platform::Fail(std::move(tx.error()));
        auto inserted = InsertOrder(*tx, task, recorder, *log);
        if (!inserted || inserted->refused.reason != models::Refusal::None) return inserted;
        if (auto committed = tx->Commit(); !committed) return platform::Fail(std::move(committed.error()));
        return inserted;
    });
}

LifecycleOutcome workOrderRepository::TakeOrder(int64_t orderID, int64_t callerID, const models::TakeWorkOrder& req) {
    static const std::vector<int64_t> kNone;
    static const std::vector<std::string> kNoItems;
    const auto& executors = req.Executors ? *req.Executors : kNone;
    const auto& items = req.SafetyChecklistItems ? *req.SafetyChecklistItems : kNoItems;
    auto log = LogFor(history.get(), callerID);
    if (!log) return WriteFailed(std::move(log.error()));
    auto holdsKept = HoldsKept(holds.get());
    if (!holdsKept) return WriteFailed(std::move(holdsKept.error()));

    return RetryOnConflict(*clock, [&]() -> LifecycleOutcome {
        auto tx = BeginWrite(*db);
        if (!tx)
            return std::unexpected(
                StepFailure{FailedStep::Assignment, Error::Wrap("failed to begin transaction", std::move(tx.error()))});
        auto checked = CheckOrderAndCaller(*tx, orderID, callerID);
        if (!checked) return std::unexpected(std::move(checked.error()));
        if (*checked != Refusal::None) return *checked;
        // A held order's technicians may be on other jobs now: its resume
        // decides whether they can come back to it.
        if (*holdsKept) {
            auto held = IsOnHold(*tx, orderID);
            if (!held) return WriteFailed(std::move(held.error()));
            if (*held) return Refusal::OnHold;
        }

        auto previous = ReadExecutors(*tx, kReadableOrderExecutors, orderID, "failed to query old executors",
                                      "failed to scan executor ID");
        if (!previous) return WriteFailed(std::move(previous.error()));
        // The new executors are checked; those the take drops are locked too,
        // to be released below.
        std::vector<int64_t> involved = executors;
        involved.insert(involved.end(), previous->begin(), previous->end());
        auto members = LockMembers(*tx, std::move(involved));
        if (!members) return WriteFailed(std::move(members.error()));
        auto free = CheckFree(*tx, executors, *members);
        if (!free) return WriteFailed(std::move(free.error()));
        if (*free != Refusal::None) return *free;

        auto write = [&]() -> Status {
            if (auto st = Run(*tx, "failed to update order status", kStartOrder, {req.Status, orderID}); !st) return st;
            if (auto st = ReplaceExecutors(*tx, orderID, executors); !st) return st;
            for (int64_t memberID : executors) {
                if (auto st =
                        Run(*tx, "failed to update member status", kSetMemberStatus, {models::kMemberOnJob, memberID});
                    !st)
                    return st;
            }
            if (auto st = Run(*tx, "failed to delete old safety checklist", kDeleteChecklist, {orderID}); !st)
                return st;
            if (auto st = InsertChecklistItems(*tx, orderID, items, "failed to insert safety checklist item"); !st)
                return st;
            for (int64_t memberID : executors) members->erase(memberID);
            if (auto st = Release(*tx, *members, *holdsKept); !st) return st;
            if (auto st = AppendEvent(*tx, *log, orderID, models::kEventTake,
                                      platform::json::Map()
                                          .Set("checklist", items)
                                          .Set("executors", executors)
                                          .Set("executorsBefore", *previous)
                                          .Set("status", req.Status));
                !st)
                return st;
            return tx->Commit();
        };
        if (auto written = write(); !written) return WriteFailed(std::move(written.error()));
        return Refusal::None;
    });
}

LifecycleOutcome workOrderRepository::CompleteOrder(int64_t orderID, int64_t callerID,
                                                    const models::CompleteWorkOrder& req,
                                                    const std::optional<models::CloseOut>& closeOut) {
    auto log = LogFor(history.get(), callerID);
    if (!log) return WriteFailed(std::move(log.error()));
    auto holdsKept = HoldsKept(holds.get());
    if (!holdsKept) return WriteFailed(std::move(holdsKept.error()));
    return RetryOnConflict(*clock, [&]() -> LifecycleOutcome {
        auto tx = BeginWrite(*db);
        if (!tx)
            return std::unexpected(
                StepFailure{FailedStep::Assignment, Error::Wrap("failed to begin transaction", std::move(tx.error()))});
        if (auto checked = CheckOrderAndCaller(*tx, orderID, callerID); !checked || *checked != Refusal::None)
            return checked;

        int64_t items = 0;
        if (auto read = tx->QueryRow(kChecklistCount, {orderID}).Scan(items); !read) {
            platform::log::Printf("Error checking safety checklist count: {}", read.error().Text());
            return std::unexpected(StepFailure{FailedStep::Checklist, std::move(read.error())});
        }
        if (items == 0) return Refusal::ChecklistEmpty;

        auto write = [&]() -> Status {
            const auto values = models::ValuesOf(req, orderID);
            if (auto st = Run(*tx, "failed to update order completion", kFinishOrder,
                              std::span<const platform::sql::Arg>(values));
                !st)
                return st;
            auto executors =
                ReadExecutors(*tx, kOrderExecutors, orderID, "failed to query executors for order completion",
                              "failed to scan executor ID");
            if (!executors) return platform::Fail(std::move(executors.error()));
            auto details = platform::json::Map()
                               .Set("completedAt", req.CompletedAtDisplay)
                               .Set("executors", *executors)
                               .Set("status", req.Status);
            if (closeOut) {
                if (auto st = WriteCloseOut(*tx, orderID, callerID, *closeOut, DatabaseTime(clock->WallNow())); !st)
                    return st;
                details.Set("closeout", CloseOutDetails(*closeOut));
            }
            // A completion ends the order's hold.
            if (*holdsKept)
                if (auto st = EndHold(*tx, orderID); !st) return st;
            auto members = LockMembers(*tx, std::move(*executors));
            if (!members) return platform::Fail(std::move(members.error()));
            if (auto st = Release(*tx, *members, *holdsKept); !st) return st;
            if (auto st = AppendEvent(*tx, *log, orderID, models::kEventComplete, details); !st) return st;
            return tx->Commit();
        };
        if (auto written = write(); !written) return WriteFailed(std::move(written.error()));
        return Refusal::None;
    });
}

Status workOrderRepository::DeleteOrder(int64_t orderID, int64_t actorID) {
    auto log = LogFor(history.get(), actorID);
    if (!log) return platform::Fail(std::move(log.error()));
    auto holdsKept = HoldsKept(holds.get());
    if (!holdsKept) return platform::Fail(std::move(holdsKept.error()));
    return RetryOnConflict(*clock, [&]() -> Status {
        auto tx = BeginWrite(*db);
        if (!tx) return FailWrap("failed to begin transaction", std::move(tx.error()));
        models::WorkOrder order;
        auto locked = tx->QueryRow(kLockOrderAsItWas, {orderID}).Scan(order, kOrderColumns);
        if (!locked && !locked.error().Is(platform::ErrorCode::NoRows))
            return FailWrap("failed to lock order", std::move(locked.error()));
        auto executors = ReadExecutors(*tx, kReadableOrderExecutors, orderID, "failed to query executors of the order",
                                       "failed to scan executor ID");
        if (!executors) return platform::Fail(std::move(executors.error()));
        auto members = LockMembers(*tx, *executors);
        if (!members) return platform::Fail(std::move(members.error()));

        if (auto s = Run(*tx, "failed to delete from executors", kDeleteExecutors, {orderID}); !s) return s;
        if (auto s = Run(*tx, "failed to delete from safetychecklist", kDeleteChecklist, {orderID}); !s) return s;
        if (auto s = Run(*tx, "failed to delete from orders", kDeleteOrder, {orderID}); !s) return s;
        if (*holdsKept)
            if (auto s = EndHold(*tx, orderID); !s) return s;
        if (auto s = Release(*tx, *members, *holdsKept); !s) return s;
        // Rows left without an order are no change anyone made to an order.
        if (locked) {
            order.Executors = *executors;
            if (auto s =
                    AppendEvent(*tx, *log, orderID, models::kEventDelete, platform::json::Map().Set("order", order));
                !s)
                return s;
        }
        return tx->Commit();
    });
}

Result<Refusal> workOrderRepository::UpdateSafetyChecklist(int64_t orderID, const std::vector<std::string>& items,
                                                           int64_t actorID) {
    auto log = LogFor(history.get(), actorID);
    if (!log) return platform::Fail(std::move(log.error()));
    return RetryOnConflict(*clock, [&]() -> Result<Refusal> {
        auto tx = BeginWrite(*db);
        if (!tx) return FailWrap("failed to begin transaction", std::move(tx.error()));
        // Replacements of one order (here or by a take) run one after the
        // other, and none outlives a delete of the order.
        auto found = LockOrder(*tx, orderID);
        if (!found) return platform::Fail(std::move(found.error()));
        if (!*found) return Refusal::OrderNotFound;
        if (auto s = Run(*tx, "failed to delete existing checklist", kDeleteChecklist, {orderID}); !s)
            return platform::Fail(std::move(s.error()));
        if (auto s = InsertChecklistItems(*tx, orderID, items, "failed to insert checklist item"); !s)
            return platform::Fail(std::move(s.error()));
        if (auto s =
                AppendEvent(*tx, *log, orderID, models::kEventChecklist, platform::json::Map().Set("checklist", items));
            !s)
            return platform::Fail(std::move(s.error()));
        if (auto committed = tx->Commit(); !committed)
            return FailWrap("failed to commit transaction", std::move(committed.error()));
        return Refusal::None;
    });
}

}  // namespace repository
