// The order lists. Each list costs two statements whatever its length: the
// orders first (the result set is read to the end and released), then the
// executors of all listed orders, so a list never holds two pooled
// connections at once. The statements name only the tables' data columns.

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "platform/log/log.hpp"
#include "repository/working_hours.hpp"
#include "repository/workorder_repository_impl.hpp"

namespace repository {
namespace {

using platform::Error;
using platform::Status;

// The order id is the table's primary key, so neither list needs DISTINCT;
// the Operator list reads its orders through a semi-join, which returns each
// order once without a temporary table over the TEXT columns.
constexpr std::string_view kAllOrders =
    "SELECT o.ID, o.Priority, o.TimeDisplay, o.Requester, o.Location, o.Device, o.Problem, "
    "o.WorkingHours, o.Status, o.CompletedAt FROM orders o ORDER BY o.ID DESC";
constexpr std::string_view kOrdersOfExecutor =
    "SELECT o.ID, o.Priority, o.TimeDisplay, o.Requester, o.Location, o.Device, o.Problem, "
    "o.WorkingHours, o.Status, o.CompletedAt FROM orders o "
    "WHERE o.ID IN (SELECT ID FROM executors WHERE Executors = ?) ORDER BY o.ID DESC";
// Each order's executors come in the order their rows were inserted: both a
// scan of the table and a read through an index on the order id return one
// order's rows in the order of the table's key, which grows with every insert
// (InnoDB's own row id when the table has no key). The rows are sorted into
// their orders here, so the statements need no ordering column.
constexpr std::string_view kAllExecutors = "SELECT ID, Executors FROM executors";
constexpr std::string_view kExecutorsOfExecutorsOrders =
    "SELECT e.ID, e.Executors FROM executors e WHERE e.ID IN (SELECT ID FROM executors WHERE Executors = ?)";

std::string TextOrEmpty(std::optional<std::string>& column) { return column ? std::move(*column) : std::string(); }

Status ScanOrder(platform::sql::Rows& rows, models::WorkOrder& order) {
    std::optional<std::string> priority, timeDisplay, location, device, problem, workingHours, status, completedAt;
    if (auto scanned = rows.Scan(order.ID, priority, timeDisplay, order.Requester, location, device, problem,
                                 workingHours, status, completedAt);
        !scanned)
        return scanned;
    order.Priority = TextOrEmpty(priority);
    order.Time = TextOrEmpty(timeDisplay);
    order.Location = TextOrEmpty(location);
    order.Device = TextOrEmpty(device);
    order.Problem = TextOrEmpty(problem);
    if (workingHours) order.WorkingHours = ParseWorkingHours(*workingHours);
    order.Status = TextOrEmpty(status);
    order.CompletedAt = TextOrEmpty(completedAt);
    return {};
}

// Reads every order row of a list query and releases the result set. A scan
// failure is logged and returned (wrapped when wrapScanError is set); an error
// that ended the iteration is logged and returned unchanged.
platform::Result<std::vector<models::WorkOrder>> ReadOrders(platform::sql::Rows rows, bool wrapScanError) {
    std::vector<models::WorkOrder> orders;
    orders.reserve(rows.RowCount());
    while (rows.Next()) {
        models::WorkOrder& order = orders.emplace_back();
        if (auto scanned = ScanOrder(rows, order); !scanned) {
            platform::log::Printf("Error scanning order row: {}", scanned.error().Text());
            if (wrapScanError) return platform::FailWrap("scanning order row failed", std::move(scanned.error()));
            return platform::Fail(std::move(scanned.error()));
        }
    }
    if (auto iterated = rows.Err(); !iterated) {
        platform::log::Printf("Error iterating rows: {}", iterated.error().Text());
        return platform::Fail(std::move(iterated.error()));
    }
    rows.Close();
    return orders;
}

// The listed order with this id, or null; the list runs from the highest id
// down.
models::WorkOrder* FindOrder(std::vector<models::WorkOrder>& orders, int64_t orderID) {
    auto found = std::lower_bound(orders.begin(), orders.end(), orderID,
                                  [](const models::WorkOrder& order, int64_t id) { return order.ID > id; });
    return found != orders.end() && found->ID == orderID ? &*found : nullptr;
}

}  // namespace

Status workOrderRepository::getOrderExecutors(std::vector<models::WorkOrder>& orders, std::string_view query,
                                              platform::sql::Args args, int64_t& failedOrder) {
    if (orders.empty()) return {};
    auto rows = db->Query(query, args);
    if (!rows) {
        failedOrder = orders.front().ID;
        return platform::Fail(std::move(rows.error()));
    }
    int64_t orderID = 0;
    int64_t memberID = 0;
    while (rows->Next()) {
        if (auto scanned = rows->Scan(orderID, memberID); !scanned) {
            // Find out which order the unreadable row belongs to: rows of
            // orders that are not listed are never part of the answer.
            int64_t rowOrder = 0;
            std::optional<std::string> member;
            const bool known = static_cast<bool>(rows->Scan(rowOrder, member));
            if (known && FindOrder(orders, rowOrder) == nullptr) continue;
            failedOrder = known ? rowOrder : orders.front().ID;
            return scanned;
        }
        models::WorkOrder* order = FindOrder(orders, orderID);
        if (order == nullptr) continue;
        if (!order->Executors) order->Executors.emplace();
        order->Executors->push_back(memberID);
    }
    if (auto iterated = rows->Err(); !iterated) {
        failedOrder = orders.front().ID;
        return iterated;
    }
    return {};
}

platform::Result<WorkOrderList> workOrderRepository::GetAllTasks() {
    auto rows = db->Query(kAllOrders);
    if (!rows) {
        platform::log::Printf("Error querying orders: {}", rows.error().Text());
        return platform::FailWrap("querying orders failed", std::move(rows.error()));
    }
    auto orders = ReadOrders(std::move(*rows), true);
    if (!orders) return platform::Fail(std::move(orders.error()));

    int64_t failedOrder = 0;
    if (auto read = getOrderExecutors(*orders, kAllExecutors, {}, failedOrder); !read) {
        platform::log::Printf("Error getting executors for order {}: {}", failedOrder, read.error().Text());
        return platform::Fail(std::move(read.error()));
    }
    if (orders->empty()) return WorkOrderList();
    return WorkOrderList(std::move(*orders));
}

platform::Result<WorkOrderList> workOrderRepository::GetTasksByExecutor(int64_t executorID) {
    auto rows = db->Query(kOrdersOfExecutor, {executorID});
    if (!rows) {
        platform::log::Printf("Error querying orders by executor: {}", rows.error().Text());
        return platform::FailWrap("querying orders failed", std::move(rows.error()));
    }
    auto orders = ReadOrders(std::move(*rows), false);
    if (!orders) return platform::Fail(std::move(orders.error()));

    int64_t failedOrder = 0;
    if (auto read = getOrderExecutors(*orders, kExecutorsOfExecutorsOrders, {executorID}, failedOrder); !read)
        return platform::Fail(std::move(read.error()));
    if (orders->empty()) return WorkOrderList();
    return WorkOrderList(std::move(*orders));
}

}  // namespace repository
