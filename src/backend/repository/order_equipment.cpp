/*
 * Links orders to equipment and reads each piece of equipment's orders and figures. SetLink
 * changes one order's link in a ReadCommitted transaction that is retried on conflict. It locks
 * the order, reads the old link, checks the equipment, writes or deletes the link, and appends a
 * history event before committing. OrdersOf pages through open orders first and then completed
 * ones, inside one Snapshot transaction steered by a cursor. FiguresOf runs a single query whose
 * columns depend on which optional tables exist, and derives counts, minutes, and the mean times
 * to repair and between failures. LockEquipmentForOrder and WriteEquipmentLink serve other
 * transactions as well.
 */
#include "repository/order_equipment.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "models/vocabulary.hpp"
#include "platform/json/json.hpp"
#include "platform/log/log.hpp"
#include "repository/read_rows.hpp"
#include "repository/tx_retry.hpp"
#include "repository/workorder_repository_impl.hpp"

namespace repository {
namespace {

using models::Refusal;
using platform::FailWrap;
using platform::Result;
using platform::sql::Arg;

// The shared lock keeps the equipment row from changing or being deleted until the linking
// transaction ends.
constexpr std::string_view kLockEquipment = "SELECT Name, Active FROM equipment WHERE ID = ? LOCK IN SHARE MODE";
// The ON DUPLICATE KEY clause replaces the equipment of a link that is already stored for the
// order, instead of failing the insert.
constexpr std::string_view kWriteLink =
    "INSERT INTO order_equipment (OrderID, EquipmentID) VALUES (?, ?) "
    "ON DUPLICATE KEY UPDATE EquipmentID = VALUES(EquipmentID)";
constexpr std::string_view kDeleteLink = "DELETE FROM order_equipment WHERE OrderID = ?";
// FOR UPDATE makes concurrent SetLink calls on one order run one after another, so each reads the
// previous link that the other left.
constexpr std::string_view kLockOrder = "SELECT ID FROM orders WHERE ID = ? FOR UPDATE";
constexpr std::string_view kLinkOf = "SELECT EquipmentID FROM order_equipment WHERE OrderID = ? FOR UPDATE";
// Bounding the IDs to one page's range keeps the executors query to the rows the page shows.
constexpr std::string_view kExecutorsOfEquipment =
    "SELECT e.ID, e.Executors FROM executors e WHERE e.ID IN (SELECT l.OrderID FROM order_equipment l WHERE "
    "l.EquipmentID = ?) AND e.ID BETWEEN ? AND ?";
// Seconds since 1970 of a DATETIME in UTC, without the session's time zone.
constexpr std::string_view kRecordedAt =
    "(SELECT TIMESTAMPDIFF(SECOND, '1970-01-01', MIN(e.At)) FROM order_events e WHERE e.OrderID = l.OrderID AND "
    "e.Kind = ?)";
// MAX takes the last completion when an order was completed more than once, while kRecordedAt
// takes the earliest create event.
constexpr std::string_view kCompletedAt =
    "(SELECT TIMESTAMPDIFF(SECOND, '1970-01-01', MAX(e.At)) FROM order_events e WHERE e.OrderID = l.OrderID AND "
    "e.Kind = ?)";
// Gives NULL for an order that has no close-out row.
constexpr std::string_view kActualMinutes =
    "(SELECT c.ActualMinutes FROM order_closeouts c WHERE c.OrderID = l.OrderID)";
// An order a schedule made is preventive: planned work, not a breakdown.
constexpr std::string_view kPreventive = "EXISTS (SELECT 1 FROM schedule_runs r WHERE r.OrderID = l.OrderID)";

// The order's link as it was, for the history of its change.
Result<std::optional<int64_t>> LinkedEquipment(platform::sql::Tx& tx, int64_t orderID) {
    // No link row (NoRows) gives nullopt rather than an error.
    int64_t equipmentID = 0;
    auto read = tx.QueryRow(kLinkOf, {orderID}).Scan(equipmentID);
    if (!read && read.error().Is(platform::ErrorCode::NoRows)) return std::nullopt;
    if (!read) return FailWrap("failed to read the order's equipment", std::move(read.error()));
    return equipmentID;
}

// The open part or the history of the equipment's orders, from the cursor,
// one row more than the limit. Only fixed texts and "?" go into it.
std::string PartStatement(const EquipmentOrdersQuery& query, bool history) {
    // The open part uses the null-safe "NOT (o.Status <=> ?)", so an order with a NULL status
    // counts as open instead of dropping out of both parts.
    std::string where = "FROM order_equipment l INNER JOIN orders o ON o.ID = l.OrderID WHERE l.EquipmentID = ? AND ";
    where += history ? "o.Status = ?" : "NOT (o.Status <=> ?)";
    // The cursor's bound applies only to the part the cursor points into. With cursor {history =
    // true, before = 120}, only the history part gets "o.ID < 120".
    if (history == query.from.history && query.from.before) where += " AND o.ID < ?";
    if (query.executor) where += " AND o.ID IN (SELECT ID FROM executors WHERE Executors = ?)";
    // The placeholders run equipment id, completed status, optional cursor id, optional executor,
    // then limit; readPart binds in exactly this order.
    return SelectOrders(where + " ORDER BY o.ID DESC LIMIT ?");
}

class orderEquipmentRepository final : public OrderEquipmentRepository {
  public:
    orderEquipmentRepository(std::shared_ptr<platform::sql::DB> handle, std::shared_ptr<const platform::Clock> time,
                             std::shared_ptr<OrderHistory> events, std::shared_ptr<TablePresence> closeOutTable,
                             std::shared_ptr<TablePresence> scheduleRunTable)
        : db(std::move(handle)),
          clock(std::move(time)),
          history(std::move(events)),
          closeOuts(std::move(closeOutTable)),
          scheduleRuns(std::move(scheduleRunTable)) {}

    Result<models::Refused> SetLink(int64_t orderID, std::optional<int64_t> equipmentID, int64_t actorID) override;
    Result<EquipmentOrdersPage> OrdersOf(const EquipmentOrdersQuery& query) override;
    Result<EquipmentFigures> FiguresOf(int64_t equipmentID) override;

  private:
    // Up to `limit` + 1 orders of one part, each with its executors.
    Result<WorkOrderList> readPart(platform::sql::Tx& tx, const EquipmentOrdersQuery& query, bool completed,
                                   size_t limit);

    std::shared_ptr<platform::sql::DB> db;
    std::shared_ptr<const platform::Clock> clock;
    std::shared_ptr<OrderHistory> history;
    std::shared_ptr<TablePresence> closeOuts;
    std::shared_ptr<TablePresence> scheduleRuns;
};

Result<models::Refused> orderEquipmentRepository::SetLink(int64_t orderID, std::optional<int64_t> equipmentID,
                                                          int64_t actorID) {
    // The history log is looked up once, outside the retry loop, so a failure here returns before
    // any transaction starts.
    auto log = LogFor(history.get(), actorID);
    if (!log) return platform::Fail(std::move(log.error()));
    // RetryOnConflict reruns the whole lambda, and every attempt begins its own transaction and
    // reads everything again.
    return RetryOnConflict(*clock, [&]() -> Result<models::Refused> {
        auto tx = db->Begin(platform::sql::Isolation::ReadCommitted);
        if (!tx) return FailWrap("failed to begin transaction", std::move(tx.error()));
        int64_t found = 0;
        auto locked = tx->QueryRow(kLockOrder, {orderID}).Scan(found);
        // A missing order is a refusal, not an error, so the caller can answer "not found".
        if (!locked && locked.error().Is(platform::ErrorCode::NoRows)) return models::Refused(Refusal::OrderNotFound);
        if (!locked) return FailWrap("failed to lock the order", std::move(locked.error()));
        auto previous = LinkedEquipment(*tx, orderID);
        if (!previous) return platform::Fail(std::move(previous.error()));
        if (equipmentID) {
            auto equipment = LockEquipmentForOrder(*tx, *equipmentID);
            if (!equipment) return platform::Fail(std::move(equipment.error()));
            // Missing or inactive equipment is returned as a refusal before anything is written.
            if (equipment->refused.reason != Refusal::None) return equipment->refused;
            if (auto written = WriteEquipmentLink(*tx, orderID, *equipmentID); !written)
                return platform::Fail(std::move(written.error()));
        } else if (auto removed = tx->Exec(kDeleteLink, {orderID}); !removed) {
            return FailWrap("failed to remove the order's equipment", std::move(removed.error()));
        }
        // Both the new and the previous equipment may be absent; the event records each of them as
        // it is.
        const auto details =
            platform::json::Map().Set("equipmentId", equipmentID).Set("previousEquipmentId", *previous);
        // Appended inside the same transaction, so the link and its history event commit together
        // or not at all.
        if (auto appended = log->Append(*tx, orderID, models::kEventEquipment, details); !appended)
            return platform::Fail(std::move(appended.error()));
        if (auto committed = tx->Commit(); !committed) return platform::Fail(std::move(committed.error()));
        // A default Refused carries no reason, which means the link was set.
        return models::Refused();
    });
}

Result<WorkOrderList> orderEquipmentRepository::readPart(platform::sql::Tx& tx, const EquipmentOrdersQuery& query,
                                                         bool completed, size_t limit) {
    // Bound in the order of PartStatement's placeholders; the cursor bound is added only for the
    // part the cursor points into.
    std::vector<Arg> args{query.equipmentID, models::kOrderCompleted};
    if (completed == query.from.history && query.from.before) args.emplace_back(*query.from.before);
    if (query.executor) args.emplace_back(*query.executor);
    // One extra row shows whether more orders follow, without a separate count.
    args.emplace_back(static_cast<int64_t>(limit + 1));
    auto rows = tx.Query(PartStatement(query, completed), std::span<const Arg>(args));
    if (!rows) return FailWrap("querying orders failed", std::move(rows.error()));
    auto orders = ReadOrders(std::move(*rows), true);
    // An empty part needs no executors query.
    if (!orders || orders->empty()) return orders;
    int64_t failedOrder = 0;
    size_t orphans = 0;
    // The orders come in descending ID order, so back() is the lowest ID and front() the highest.
    // Orders 90, 75 and 60 give "BETWEEN 60 AND 90".
    if (auto read =
            ReadOrderExecutors(tx, *orders, kExecutorsOfEquipment,
                               {query.equipmentID, orders->back().ID, orders->front().ID}, failedOrder, orphans);
        !read) {
        platform::log::Printf("Error getting executors for order {}: {}", failedOrder, read.error().Text());
        return platform::Fail(std::move(read.error()));
    }
    return orders;
}

Result<EquipmentOrdersPage> orderEquipmentRepository::OrdersOf(const EquipmentOrdersQuery& query) {
    // A snapshot makes the open part and the history part read the same state of the database.
    auto tx = db->Begin(platform::sql::Isolation::Snapshot);
    if (!tx) return FailWrap("querying orders failed", std::move(tx.error()));
    EquipmentOrdersPage page;
    // A cursor that points into the history skips the open part entirely.
    if (!query.from.history) {
        auto open = readPart(*tx, query, false, query.limit);
        if (!open) return platform::Fail(std::move(open.error()));
        // More open orders than the limit means the page is full. For example, with limit 20 and
        // 21 rows read, 20 are kept, the cursor stays in the open part after the 20th ID, and the
        // history is not read.
        if (open->size() > query.limit) {
            open->resize(query.limit);
            page.next = EquipmentOrdersCursor{.history = false, .before = open->back().ID};
            (void)tx->Commit();
            page.items = std::move(*open);
            return page;
        }
        page.items = std::move(*open);
    }
    // The rest of the page comes from the history; with no room left, one
    // row tells whether the history has any.
    const size_t room = query.limit - page.items.size();
    auto done = readPart(*tx, query, true, room);
    if (!done) return platform::Fail(std::move(done.error()));
    (void)tx->Commit();
    // With limit 20 and 15 open orders, room is 5 and 6 rows are asked for. If 6 come back, 5 are
    // kept and the cursor starts after the 5th ID. With room 0, the cursor has no bound and starts
    // the history from the top.
    if (done->size() > room) {
        done->resize(room);
        page.next = EquipmentOrdersCursor{.history = true};
        if (!done->empty()) page.next->before = done->back().ID;
    }
    page.items.insert(page.items.end(), std::make_move_iterator(done->begin()), std::make_move_iterator(done->end()));
    return page;
}

Result<EquipmentFigures> orderEquipmentRepository::FiguresOf(int64_t equipmentID) {
    // Actor 0 is used only to learn whether order events are kept; no event is written here.
    auto eventsKept = LogFor(history.get(), 0);
    if (!eventsKept) return platform::Fail(std::move(eventsKept.error()));
    // A missing presence object counts as a missing table.
    auto closeOutsKept = closeOuts ? closeOuts->Present() : Result<bool>(false);
    if (!closeOutsKept) return platform::Fail(std::move(closeOutsKept.error()));
    auto runsKept = scheduleRuns ? scheduleRuns->Present() : Result<bool>(false);
    if (!runsKept) return platform::Fail(std::move(runsKept.error()));
    const bool events = eventsKept->Kept();

    std::string statement = "SELECT o.Status, ";
    std::vector<Arg> args;
    // Without events, both time columns are NULL, so neither mean time can be worked out.
    if (events) {
        statement += std::string(kRecordedAt) + ", " + std::string(kCompletedAt) + ", ";
        // The two event kinds precede the equipment id because their placeholders come first in
        // the statement.
        args = {models::kEventCreate, models::kEventComplete};
    } else {
        statement += "NULL, NULL, ";
    }
    statement += *closeOutsKept ? kActualMinutes : "NULL";
    statement += ", ";
    statement += *runsKept ? kPreventive : "0";
    statement += " FROM order_equipment l INNER JOIN orders o ON o.ID = l.OrderID WHERE l.EquipmentID = ?";
    args.emplace_back(equipmentID);

    auto rows = db->Query(statement, std::span<const Arg>(args));
    if (!rows) return FailWrap("failed to read the equipment's orders", std::move(rows.error()));
    EquipmentFigures figures;
    // Starts at 0 only when close-outs are kept, so a missing table reads as "no value", not as
    // zero minutes.
    if (*closeOutsKept) figures.actualMinutes = 0;
    std::vector<int64_t> recorded;
    int64_t repairSeconds = 0;
    int64_t repairs = 0;
    for (auto& row : *rows) {
        std::optional<std::string> status, recordedAt, completedAt, minutes;
        int64_t preventive = 0;
        if (!row.Scan(status, recordedAt, completedAt, minutes, preventive)) break;
        ++figures.orders;
        const bool completed = status == models::kOrderCompleted;
        // An order whose status is NULL or anything other than completed counts as open.
        ++(completed ? figures.completedOrders : figures.openOrders);
        // Orders without a close-out, or whose minutes IntegerOf cannot read as a number, add
        // nothing.
        if (auto spent = IntegerOf(minutes); spent && figures.actualMinutes) *figures.actualMinutes += *spent;
        auto from = IntegerOf(recordedAt);
        // Planned work is neither a breakdown nor a repair: a schedule's order
        // is made days before it is due, which would stretch the time to fix.
        if (!from || preventive != 0) continue;
        // The creation times of every order that is not preventive, open or completed; these are
        // the failures the mean time between failures spans.
        recorded.push_back(*from);
        // Only completed orders with a completion time add to the repair time.
        if (auto to = IntegerOf(completedAt); completed && to) {
            repairSeconds += *to - *from;
            ++repairs;
        }
    }
    if (auto read = rows->Err(); !read)
        return FailWrap("failed to read the equipment's orders", std::move(read.error()));
    constexpr int64_t kMinute = 60;
    // Rounded to the nearest minute.
    auto minutesOf = [](int64_t seconds, int64_t count) { return (seconds + count * kMinute / 2) / (count * kMinute); };
    if (repairs > 0) figures.meanTimeToRepairMinutes = minutesOf(repairSeconds, repairs);
    // The span from the first failure to the last, divided by the gaps between failures. Failures
    // at 0, 3600 and 10800 s give (10800 + 60) / 120 = 90 minutes.
    if (recorded.size() >= 2) {
        const auto [first, last] = std::minmax_element(recorded.begin(), recorded.end());
        figures.meanTimeBetweenFailuresMinutes = minutesOf(*last - *first, static_cast<int64_t>(recorded.size()) - 1);
    }
    return figures;
}

}  // namespace

// A missing piece of equipment gives a result that carries only an EquipmentNotFound refusal.
// Inactive equipment keeps its name and carries EquipmentInactive. Callers must check refused
// before using the result.
Result<EquipmentForOrder> LockEquipmentForOrder(platform::sql::Tx& tx, int64_t equipmentID) {
    EquipmentForOrder found;
    int64_t active = 0;
    auto read = tx.QueryRow(kLockEquipment, {equipmentID}).Scan(found.name, active);
    if (!read && read.error().Is(platform::ErrorCode::NoRows))
        return EquipmentForOrder{.refused = {Refusal::EquipmentNotFound, std::to_string(equipmentID)}};
    if (!read) return FailWrap("failed to read the equipment", std::move(read.error()));
    // Any nonzero Active counts as active.
    if (active == 0) found.refused = {Refusal::EquipmentInactive, std::to_string(equipmentID)};
    return found;
}

platform::Status WriteEquipmentLink(platform::sql::Tx& tx, int64_t orderID, int64_t equipmentID) {
    if (auto written = tx.Exec(kWriteLink, {orderID, equipmentID}); !written)
        return FailWrap("failed to link the order to its equipment", std::move(written.error()));
    return {};
}

std::shared_ptr<OrderEquipmentRepository> NewOrderEquipmentRepository(std::shared_ptr<platform::sql::DB> db,
                                                                      std::shared_ptr<const platform::Clock> clock,
                                                                      std::shared_ptr<OrderHistory> history,
                                                                      std::shared_ptr<TablePresence> closeOuts,
                                                                      std::shared_ptr<TablePresence> scheduleRuns) {
    return std::make_shared<orderEquipmentRepository>(std::move(db), std::move(clock), std::move(history),
                                                      std::move(closeOuts), std::move(scheduleRuns));
}

// The lambda keeps the DB alive and looks for order_equipment only when the presence checks again
// at kTableRecheck.
std::shared_ptr<TablePresence> NewOrderEquipmentPresence(std::shared_ptr<platform::sql::DB> db,
                                                         std::shared_ptr<const platform::Clock> clock) {
    return std::make_shared<TablePresence>(
        [db = std::move(db)] { return TableExists(*db, "order_equipment"); }, std::move(clock), kTableRecheck,
        "Warning: table order_equipment is missing (run workorder-admin migrate); orders cannot name their "
        "equipment");
}

}  // namespace repository
