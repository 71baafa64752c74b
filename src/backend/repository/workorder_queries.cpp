// The order lists. Each list costs two statements whatever its length: the
// orders first, then the executors of all listed orders, both in one
// read-only snapshot on one connection, so the executors are those of the
// orders as listed and a list never holds two pooled connections at once.
// The statements name only the tables' data columns.

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <utility>

#include "platform/log/log.hpp"
#include "repository/order_holds.hpp"
#include "repository/read_rows.hpp"
#include "repository/workorder_repository_impl.hpp"

namespace repository {
namespace {

using platform::Status;

// An order row, as the record's description reads it.
constexpr auto kOrderColumns = models::ColumnsOf<models::WorkOrder>();

// The order id is the table's primary key, so neither list needs DISTINCT;
// the Operator list reads its orders through a semi-join, which returns each
// order once without a temporary table over the TEXT columns.
const std::string kAllOrders = platform::sql::Select(kOrderColumns, "FROM orders o ORDER BY o.ID DESC");
const std::string kOrdersOfExecutor = platform::sql::Select(
    kOrderColumns, "FROM orders o WHERE o.ID IN (SELECT ID FROM executors WHERE Executors = ?) ORDER BY o.ID DESC");
// Each order's executors come in the order their rows were inserted: both a
// scan of the table and a read through an index on the order id return one
// order's rows in the order of the table's key, which grows with every insert
// (InnoDB's own row id when the table has no key). The rows are sorted into
// their orders here, so the statements need no ordering column.
constexpr std::string_view kAllExecutors = "SELECT ID, Executors FROM executors";
constexpr std::string_view kExecutorsOfExecutorsOrders =
    "SELECT e.ID, e.Executors FROM executors e WHERE e.ID IN (SELECT ID FROM executors WHERE Executors = ?)";
// The orders a member recorded (order_recorders), and their executors.
const std::string kOrdersOfRecorder = platform::sql::Select(
    kOrderColumns,
    "FROM orders o WHERE o.ID IN (SELECT OrderID FROM order_recorders WHERE MemberID = ?) ORDER BY o.ID DESC");
constexpr std::string_view kExecutorsOfRecordersOrders =
    "SELECT e.ID, e.Executors FROM executors e WHERE e.ID IN (SELECT OrderID FROM order_recorders WHERE MemberID = ?)";

// The listed order with this id, or null; the list runs from the highest id
// down.
models::WorkOrder* FindOrder(std::vector<models::WorkOrder>& orders, int64_t orderID) {
    auto found = std::lower_bound(orders.begin(), orders.end(), orderID,
                                  [](const models::WorkOrder& order, int64_t id) { return order.ID > id; });
    return found != orders.end() && found->ID == orderID ? &*found : nullptr;
}

}  // namespace

std::string SelectOrders(std::string_view fromAndAfter) { return platform::sql::Select(kOrderColumns, fromAndAfter); }

// Reads every order row of a list query and frees the result. A scan failure is logged and
// returned (wrapped when wrapScanError is set); an error that ended the
// iteration is logged and returned unchanged.
platform::Result<std::vector<models::WorkOrder>> ReadOrders(platform::sql::Rows rows, bool wrapScanError) {
    return ReadAll(rows, kOrderColumns,
                   {.scanLog = "Error scanning order row",
                    .scanWrap = wrapScanError ? "scanning order row failed" : "",
                    .logIteration = true});
}

// Fills the executors of `orders` (highest id first) from one statement
// that yields (order id, member id) rows, each order's rows in insertion
// order. Read in the orders' snapshot, a row of no listed order belongs to
// no order at all (its order id is NULL or names no order): such rows are
// skipped and counted in `orphans`. On failure, failedOrder names the order
// whose executors could not be read.
Status ReadOrderExecutors(platform::sql::Tx& tx, std::vector<models::WorkOrder>& orders, std::string_view query,
                          platform::sql::Args args, int64_t& failedOrder, size_t& orphans) {
    if (orders.empty()) return {};
    // Blamed unless the unreadable row is one of a listed order.
    failedOrder = orders.front().ID;
    auto rows = tx.Query(query, args);
    if (!rows) return platform::Fail(std::move(rows.error()));
    for (auto& row : *rows) {
        std::optional<std::string_view> orderText;
        int64_t orderID = 0;
        if (!row.ScanColumn(0, orderText)) break;
        models::WorkOrder* order = nullptr;
        if (orderText &&
            std::from_chars(orderText->data(), orderText->data() + orderText->size(), orderID).ec == std::errc())
            order = FindOrder(orders, orderID);
        if (order == nullptr) {
            ++orphans;
            continue;
        }
        int64_t memberID = 0;
        if (!row.ScanColumn(1, memberID)) {
            failedOrder = orderID;
            break;
        }
        order->Executors.push_back(memberID);
    }
    return rows->Err();
}

platform::Result<WorkOrderList> workOrderRepository::readOrderList(const OrderList& list, platform::sql::Args args) {
    auto holdsKept = HoldsKept(holds.get());
    if (!holdsKept) {
        platform::log::Printf("{}: {}", list.queryLog, holdsKept.error().Text());
        return platform::FailWrap("querying orders failed", std::move(holdsKept.error()));
    }
    auto tx = db->Begin(platform::sql::Isolation::Snapshot);
    if (!tx) {
        platform::log::Printf("{}: {}", list.queryLog, tx.error().Text());
        return platform::FailWrap("querying orders failed", std::move(tx.error()));
    }
    auto rows = tx->Query(list.orders, args);
    if (!rows) {
        platform::log::Printf("{}: {}", list.queryLog, rows.error().Text());
        return platform::FailWrap("querying orders failed", std::move(rows.error()));
    }
    auto orders = ReadOrders(std::move(*rows), list.wrapScanError);
    if (!orders) return platform::Fail(std::move(orders.error()));

    int64_t failedOrder = 0;
    size_t orphans = 0;
    if (auto read = ReadOrderExecutors(*tx, *orders, list.executors, args, failedOrder, orphans); !read) {
        if (list.logExecutorError)
            platform::log::Printf("Error getting executors for order {}: {}", failedOrder, read.error().Text());
        return platform::Fail(std::move(read.error()));
    }
    if (orphans > 0)
        platform::log::Printf("Warning: {} executor rows belong to no order and were left out of the list", orphans);
    if (*holdsKept)
        if (auto read = AttachHolds(*tx, *orders); !read) {
            platform::log::Printf("{}: {}", list.queryLog, read.error().Text());
            return platform::FailWrap("querying orders failed", std::move(read.error()));
        }
    // Nothing was written: the end of the snapshot cannot change the answer.
    (void)tx->Commit();
    return orders;
}

platform::Result<WorkOrderList> workOrderRepository::GetAllTasks() {
    return readOrderList({.orders = kAllOrders,
                          .executors = kAllExecutors,
                          .queryLog = "Error querying orders",
                          .wrapScanError = true,
                          .logExecutorError = true},
                         {});
}

platform::Result<WorkOrderList> workOrderRepository::GetTasksByExecutor(int64_t executorID) {
    return readOrderList({.orders = kOrdersOfExecutor,
                          .executors = kExecutorsOfExecutorsOrders,
                          .queryLog = "Error querying orders by executor",
                          .wrapScanError = false,
                          .logExecutorError = false},
                         {executorID});
}

platform::Result<WorkOrderList> workOrderRepository::GetTasksRecordedBy(int64_t memberID) {
    return readOrderList({.orders = kOrdersOfRecorder,
                          .executors = kExecutorsOfRecordersOrders,
                          .queryLog = "Error querying orders by recorder",
                          .wrapScanError = true,
                          .logExecutorError = true},
                         {memberID});
}

}  // namespace repository
