// The order lists. Each list costs two statements whatever its length: the
// orders first (the result set is read to the end and released), then the
// executors of all listed orders, so a list never holds two pooled
// connections at once.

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

constexpr std::string_view kAllOrders =
    "SELECT DISTINCT o.ID, o.Priority, o.TimeDisplay, o.Requester, o.Location, o.Device, o.Problem, "
    "o.WorkingHours, o.Status, o.CompletedAt FROM orders o ORDER BY o.ID DESC";
constexpr std::string_view kOrdersOfExecutor =
    "SELECT DISTINCT o.ID, o.Priority, o.TimeDisplay, o.Requester, o.Location, o.Device, o.Problem, "
    "o.WorkingHours, o.Status, o.CompletedAt FROM orders o INNER JOIN executors e ON o.ID = e.ID "
    "WHERE e.Executors = ? ORDER BY o.ID DESC";
// Seq grows with every insert, so (ID, Seq) is each order's insertion order.
constexpr std::string_view kAllExecutors = "SELECT ID, Executors FROM executors ORDER BY ID, Seq";
constexpr std::string_view kExecutorsOfExecutorsOrders =
    "SELECT e.ID, e.Executors FROM executors e WHERE e.ID IN (SELECT ID FROM executors WHERE Executors = ?) "
    "ORDER BY e.ID, e.Seq";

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

// Moves the orders [0, next) past every order whose id is below orderID (the
// list runs from the highest id down); true when orders[next - 1] is orderID.
bool SeekOrder(const std::vector<models::WorkOrder>& orders, size_t& next, int64_t orderID) {
    while (next > 0 && orders[next - 1].ID < orderID) --next;
    return next > 0 && orders[next - 1].ID == orderID;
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
    size_t next = orders.size();
    int64_t orderID = 0;
    int64_t memberID = 0;
    while (rows->Next()) {
        if (auto scanned = rows->Scan(orderID, memberID); !scanned) {
            // Find out which order the unreadable row belongs to: rows of
            // orders that are not listed are never part of the answer.
            int64_t rowOrder = 0;
            std::optional<std::string> member;
            if (rows->Scan(rowOrder, member)) {
                if (!SeekOrder(orders, next, rowOrder)) continue;
                failedOrder = rowOrder;
            } else {
                failedOrder = next > 0 ? orders[next - 1].ID : orders.front().ID;
            }
            return scanned;
        }
        if (!SeekOrder(orders, next, orderID)) continue;
        auto& executors = orders[next - 1].Executors;
        if (!executors) executors.emplace();
        executors->push_back(memberID);
    }
    if (auto iterated = rows->Err(); !iterated) {
        failedOrder = next > 0 ? orders[next - 1].ID : orders.front().ID;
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
