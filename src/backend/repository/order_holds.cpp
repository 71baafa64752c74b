// Holds are written like the lifecycle's changes (see workorder_lifecycle.cpp):
// one READ COMMITTED transaction, the order's row locked first, then the
// members' rows in ascending id order, the history event last, run again as
// a whole on a lock conflict. The key of order_holds makes a second hold of
// the same order impossible even between instances.

#include "repository/order_holds.hpp"

#include <string>
#include <utility>

#include "models/order_event_struct.hpp"
#include "models/vocabulary.hpp"
#include "platform/json/json.hpp"
#include "repository/read_rows.hpp"
#include "repository/tx_retry.hpp"
#include "repository/workorder_repository_impl.hpp"

namespace repository {
namespace {

using models::Refusal;
using models::Refused;
using platform::FailWrap;
using platform::Result;
using platform::Status;

// Counts the orders with the given status that the member is an executor of; used when holds are
// not kept.
constexpr std::string_view kActiveOrdersOfMember =
    "SELECT COUNT(*) FROM executors e INNER JOIN orders o ON o.ID = e.ID WHERE e.Executors = ? AND "
    "o.Status = ?";
// The same count, leaving out the orders that have a row in order_holds.
constexpr std::string_view kActiveUnheldOrdersOfMember =
    "SELECT COUNT(*) FROM executors e INNER JOIN orders o ON o.ID = e.ID WHERE e.Executors = ? AND "
    "o.Status = ? AND NOT EXISTS (SELECT 1 FROM order_holds h WHERE h.OrderID = o.ID)";
// At most one row per order, because the key of order_holds allows only one hold per order.
constexpr std::string_view kHoldReason = "SELECT Reason FROM order_holds WHERE OrderID = ?";
constexpr std::string_view kDeleteHold = "DELETE FROM order_holds WHERE OrderID = ?";
// A second insert for the same order is refused by the table's key.
constexpr std::string_view kInsertHold =
    "INSERT INTO order_holds (OrderID, Reason, ReasonText, MemberID, At) VALUES (?, ?, ?, ?, ?)";
// Holds are few (orders in progress waiting for something): all of them are
// read and matched to the listed orders.
constexpr std::string_view kAllHolds =
    "SELECT h.OrderID, h.Reason, h.ReasonText, DATE_FORMAT(h.At, '%Y-%m-%dT%H:%i:%s.%fZ'), h.MemberID, m.Name "
    "FROM order_holds h LEFT JOIN members m ON m.ID = h.MemberID";
// The order's row is locked first, before any member's row, in every hold and resume.
constexpr std::string_view kLockOrderStatus = "SELECT Status FROM orders WHERE ID = ? FOR UPDATE";
constexpr std::string_view kIsExecutor = "SELECT COUNT(*) FROM executors WHERE ID = ? AND Executors = ?";
// Executors that are NULL are skipped, so the list holds only member ids, in the order the rows
// come back.
constexpr std::string_view kExecutors = "SELECT Executors FROM executors WHERE ID = ? AND Executors IS NOT NULL";
constexpr std::string_view kSetMemberStatus = "UPDATE members SET Status = ? WHERE ID = ?";

// One row of kAllHolds: the held order's id and the hold that AttachHolds puts on the matching
// listed order.
struct HeldOrder {
    int64_t orderID = 0;
    models::OrderHold hold;
};

// The reason of the order's hold, or nullopt when it is not on hold.
Result<std::optional<std::string>> HoldReason(platform::sql::Tx& tx, int64_t orderID) {
    // A row found means the order is on hold, with that reason; NoRows means it is not on hold,
    // and any other error is a failure.
    std::string reason;
    auto read = tx.QueryRow(kHoldReason, {orderID}).Scan(reason);
    if (read) return std::optional(std::move(reason));
    if (read.error().Is(platform::ErrorCode::NoRows)) return std::nullopt;
    return FailWrap("failed to read the order's hold", std::move(read.error()));
}

// The order's status after locking its row, with the checks both changes
// start with: the order exists, and the actor is an Admin or its executor.
struct LockedOrder {
    // Anything other than None means the fields after it were not filled and the change stops with
    // this refusal.
    Refused refused;
    std::string status;
    // nullopt when the order has no row in order_holds.
    std::optional<std::string> holdReason;
};

// The steps are: lock the order, check that a member who is not an Admin is its executor, then
// read its hold. A missing order or a member who is not an executor comes back as a refusal value,
// not as a failure, and then the hold is not read.
Result<LockedOrder> LockOrderFor(platform::sql::Tx& tx, int64_t orderID, const HoldActor& actor) {
    LockedOrder order;
    std::optional<std::string> status;
    // Status is scanned into an optional so a NULL is not an error; it becomes "" below, which is
    // never in progress, so holdOnce refuses it with NotInProgress.
    if (auto locked = tx.QueryRow(kLockOrderStatus, {orderID}).Scan(status); !locked) {
        if (!locked.error().Is(platform::ErrorCode::NoRows))
            return FailWrap("failed to lock order", std::move(locked.error()));
        order.refused = Refusal::OrderNotFound;
        return order;
    }
    order.status = status.value_or("");
    if (!actor.admin) {
        int64_t rows = 0;
        if (auto read = tx.QueryRow(kIsExecutor, {orderID, actor.memberID}).Scan(rows); !read)
            return FailWrap("failed to check assignment", std::move(read.error()));
        if (rows == 0) {
            order.refused = Refusal::NotAssigned;
            return order;
        }
    }
    auto reason = HoldReason(tx, orderID);
    if (!reason) return platform::Fail(std::move(reason.error()));
    order.holdReason = std::move(*reason);
    return order;
}

// The order's executor ids, read inside the change's transaction after the order's lock.
Result<std::vector<int64_t>> ExecutorsOf(platform::sql::Tx& tx, int64_t orderID) {
    auto rows = tx.Query(kExecutors, {orderID});
    if (!rows) return FailWrap("failed to query executors", std::move(rows.error()));
    return ReadAll<int64_t>(*rows,
                            {.scanWrap = "failed to scan executor ID", .iterationWrap = "failed to query executors"});
}

// Wraps a failed commit; a lock conflict reported here still reaches RetryOnConflict through the
// error.
Status Commit(platform::sql::Tx& tx) {
    if (auto committed = tx.Commit(); !committed)
        return FailWrap("failed to commit transaction", std::move(committed.error()));
    return {};
}

class holdRepository final : public HoldRepository {
  public:
    holdRepository(std::shared_ptr<platform::sql::DB> handle, std::shared_ptr<const platform::Clock> timeSource,
                   std::shared_ptr<OrderHistory> events)
        : db(std::move(handle)), clock(std::move(timeSource)), history(std::move(events)) {}

    Result<Refused> PutOnHold(int64_t orderID, const HoldActor& actor, std::string_view reason,
                              const std::optional<std::string>& text) override;
    Result<Refused> Resume(int64_t orderID, const HoldActor& actor) override;

  private:
    // One attempt in its own transaction; log is made once by the caller, before any retry.
    Result<Refused> holdOnce(int64_t orderID, const HoldActor& actor, std::string_view reason,
                             const std::optional<std::string>& text, const EventLog& log);
    Result<Refused> resumeOnce(int64_t orderID, const HoldActor& actor, const EventLog& log);

    std::shared_ptr<platform::sql::DB> db;
    std::shared_ptr<const platform::Clock> clock;
    std::shared_ptr<OrderHistory> history;
};

// All checks run before the first write. The order: refusal from the lock, not in progress,
// already on hold. Only then are the executors' rows locked, the hold inserted, the executors
// released, the event appended and the transaction committed.
Result<Refused> holdRepository::holdOnce(int64_t orderID, const HoldActor& actor, std::string_view reason,
                                         const std::optional<std::string>& text, const EventLog& log) {
    auto tx = db->Begin(platform::sql::Isolation::ReadCommitted);
    if (!tx) return FailWrap("failed to begin transaction", std::move(tx.error()));
    auto order = LockOrderFor(*tx, orderID, actor);
    if (!order) return platform::Fail(std::move(order.error()));
    if (order->refused.reason != Refusal::None) return order->refused;
    if (order->status != models::kOrderInProgress) return Refused(Refusal::NotInProgress);
    // An existing hold is refused here, before the insert would run into the table's key.
    if (order->holdReason) return Refused(Refusal::OnHold);

    auto executors = ExecutorsOf(*tx, orderID);
    if (!executors) return platform::Fail(std::move(executors.error()));
    auto members = LockMembers(*tx, *executors);
    if (!members) return platform::Fail(std::move(members.error()));
    // A missing text is written as SQL NULL; the string_view points into *text, which lives for
    // the whole call.
    const platform::sql::Arg textArg =
        text ? platform::sql::Arg(std::string_view(*text)) : platform::sql::Arg(std::monostate{});
    // The hold's time is the clock's wall time, in the form DATETIME(6) takes.
    if (auto inserted =
            tx->Exec(kInsertHold, {orderID, reason, textArg, actor.memberID, DatabaseTime(clock->WallNow())});
        !inserted)
        return FailWrap("failed to put the order on hold", std::move(inserted.error()));
    // With the hold written, the order no longer keeps its technicians busy.
    if (auto released = Release(*tx, *members, true); !released) return platform::Fail(std::move(released.error()));
    // The event keeps who executed the order, the reason and the text (which may be absent), so
    // the hold can be read back from history.
    if (auto appended =
            log.Append(*tx, orderID, models::kEventHold,
                       platform::json::Map().Set("executors", *executors).Set("reason", reason).Set("text", text));
        !appended)
        return platform::Fail(std::move(appended.error()));
    if (auto committed = Commit(*tx); !committed) return platform::Fail(std::move(committed.error()));
    return Refused(Refusal::None);
}

// The checks, and the refusal when an executor is on another job, all come before the hold is
// deleted, so a refused resume leaves nothing changed. After the delete, each executor that exists
// is set on job again, and the event records the reason of the hold that ended.
Result<Refused> holdRepository::resumeOnce(int64_t orderID, const HoldActor& actor, const EventLog& log) {
    auto tx = db->Begin(platform::sql::Isolation::ReadCommitted);
    if (!tx) return FailWrap("failed to begin transaction", std::move(tx.error()));
    auto order = LockOrderFor(*tx, orderID, actor);
    if (!order) return platform::Fail(std::move(order.error()));
    if (order->refused.reason != Refusal::None) return order->refused;
    // An order with no hold row is refused NotOnHold, whatever its status.
    if (!order->holdReason) return Refused(Refusal::NotOnHold);

    auto executors = ExecutorsOf(*tx, orderID);
    if (!executors) return platform::Fail(std::move(executors.error()));
    auto members = LockMembers(*tx, *executors);
    if (!members) return platform::Fail(std::move(members.error()));
    // A technician who took another job while this one waited stays there:
    // the order stays on hold until they are free or the order is taken over.
    for (int64_t memberID : *executors) {
        // members maps each executor id to its status, which is empty for an id with no member
        // row.
        const auto& status = members->at(memberID);
        // The first executor found on another job decides the answer, and the transaction stops
        // before any write.
        if (status && *status == models::kMemberOnJob) return OnJob(*tx, memberID);
    }
    if (auto deleted = tx->Exec(kDeleteHold, {orderID}); !deleted)
        return FailWrap("failed to resume the order", std::move(deleted.error()));
    for (int64_t memberID : *executors) {
        if (!members->at(memberID)) continue;  // no such member
        // Executors with no member row are skipped, so only existing members are marked on the
        // job.
        if (auto set = tx->Exec(kSetMemberStatus, {models::kMemberOnJob, memberID}); !set)
            return FailWrap("failed to update member status", std::move(set.error()));
    }
    // The reason recorded is the one read under the order's lock, the hold this resume ends.
    if (auto appended =
            log.Append(*tx, orderID, models::kEventResume,
                       platform::json::Map().Set("executors", *executors).Set("reason", *order->holdReason));
        !appended)
        return platform::Fail(std::move(appended.error()));
    if (auto committed = Commit(*tx); !committed) return platform::Fail(std::move(committed.error()));
    return Refused(Refusal::None);
}

// The log is asked once, before the loop. RetryOnConflict runs holdOnce again as a whole after a
// lock conflict, so no run's partial work is kept.
Result<Refused> holdRepository::PutOnHold(int64_t orderID, const HoldActor& actor, std::string_view reason,
                                          const std::optional<std::string>& text) {
    auto log = LogFor(history.get(), actor.memberID);
    if (!log) return platform::Fail(std::move(log.error()));
    return RetryOnConflict(*clock, [&] { return holdOnce(orderID, actor, reason, text, *log); });
}

Result<Refused> holdRepository::Resume(int64_t orderID, const HoldActor& actor) {
    auto log = LogFor(history.get(), actor.memberID);
    if (!log) return platform::Fail(std::move(log.error()));
    return RetryOnConflict(*clock, [&] { return resumeOnce(orderID, actor, *log); });
}

}  // namespace

// Probes for order_holds through the handle, rechecking at kTableRecheck intervals and warning
// with the given text while the table is missing.
std::shared_ptr<TablePresence> NewHoldsPresence(std::shared_ptr<platform::sql::DB> db,
                                                std::shared_ptr<const platform::Clock> clock) {
    return std::make_shared<TablePresence>(
        [db = std::move(db)] { return TableExists(*db, "order_holds"); }, std::move(clock), kTableRecheck,
        "Warning: table order_holds is missing (run workorder-admin migrate); holds are answered 501");
}

// With no presence check, holds count as not kept, and orders on hold are then counted as active.
Result<bool> HoldsKept(TablePresence* holds) {
    if (holds == nullptr) return false;
    return holds->Present();
}

// For a member executing two orders with the status asked, one of them on hold: with holds kept
// the count is 1, without it is 2.
std::string_view ActiveOrdersOfMember(bool holdsKept) {
    return holdsKept ? kActiveUnheldOrdersOfMember : kActiveOrdersOfMember;
}

// Reads the hold inside tx, so the answer holds as long as tx keeps the order's lock.
Result<bool> IsOnHold(platform::sql::Tx& tx, int64_t orderID) {
    auto reason = HoldReason(tx, orderID);
    if (!reason) return platform::Fail(std::move(reason.error()));
    return reason->has_value();
}

// An order with no hold deletes nothing, and that is not an error.
Status EndHold(platform::sql::Tx& tx, int64_t orderID) {
    if (auto deleted = tx.Exec(kDeleteHold, {orderID}); !deleted)
        return FailWrap("failed to end the order's hold", std::move(deleted.error()));
    return {};
}

// Needs orders sorted by ID from highest to lowest, as the comparator expects. For ids [9, 7, 4],
// a hold of 7 lands on 7 and is attached; a hold of 5 lands on 4 and is skipped, as is any hold of
// an order not in the list. An empty list skips the query.
Status AttachHolds(platform::sql::Tx& tx, std::vector<models::WorkOrder>& orders) {
    if (orders.empty()) return {};
    auto rows = tx.Query(kAllHolds);
    if (!rows) return FailWrap("failed to query holds", std::move(rows.error()));
    auto holds =
        ReadEach<HeldOrder>(*rows, {.scanWrap = "failed to scan hold", .iterationWrap = "failed to query holds"},
                            [](platform::sql::Rows& row, HeldOrder& held) {
                                // Fields are scanned in the SELECT's column order; the LEFT JOIN
                                // keeps a hold whose member row no longer exists.
                                return row.Scan(held.orderID, held.hold.Reason, held.hold.Text, held.hold.Since,
                                                held.hold.ByID, held.hold.By);
                            });
    if (!holds) return platform::Fail(std::move(holds.error()));
    for (auto& held : *holds) {
        auto found = std::lower_bound(orders.begin(), orders.end(), held.orderID,
                                      [](const models::WorkOrder& order, int64_t id) { return order.ID > id; });
        if (found != orders.end() && found->ID == held.orderID) found->Hold = std::move(held.hold);
    }
    return {};
}

// history may be null; LogFor then gives logs that write nothing.
std::shared_ptr<HoldRepository> NewHoldRepository(std::shared_ptr<platform::sql::DB> db,
                                                  std::shared_ptr<const platform::Clock> clock,
                                                  std::shared_ptr<OrderHistory> history) {
    return std::make_shared<holdRepository>(std::move(db), std::move(clock), std::move(history));
}

}  // namespace repository
