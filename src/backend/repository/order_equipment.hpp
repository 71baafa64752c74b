#pragma once
// Which piece of equipment each order is about (table order_equipment): the
// link written inside the transaction of a create or of an Admin's change,
// a piece of equipment's orders (open ones first, then its history, paged)
// and the figures of its repairs.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "models/refusal.hpp"
#include "platform/clock.hpp"
#include "platform/result.hpp"
#include "platform/sql/sql.hpp"
#include "repository/order_history.hpp"
#include "repository/table_presence.hpp"
#include "repository/workorder_repository.hpp"

namespace repository {

// The equipment an order may name: its name, or why it may not be named
// (EquipmentNotFound, EquipmentInactive).
struct EquipmentForOrder {
    models::Refused refused;
    std::string name;
};

// Reads the equipment under a shared lock, so that a deactivation waits for
// the transaction that links an order to it, and the link for it.
platform::Result<EquipmentForOrder> LockEquipmentForOrder(platform::sql::Tx& tx, int64_t equipmentID);

// Links the order to the equipment, replacing an earlier link.
platform::Status WriteEquipmentLink(platform::sql::Tx& tx, int64_t orderID, int64_t equipmentID);

// Where a page of an equipment's orders starts: in its open orders or in its
// history, below an order id or from the newest.
struct EquipmentOrdersCursor {
    bool history = false;
    std::optional<int64_t> before;
};

struct EquipmentOrdersQuery {
    int64_t equipmentID = 0;
    EquipmentOrdersCursor from;
    std::optional<int64_t> executor;  // only orders this member is an executor of
    size_t limit = 50;
};

struct EquipmentOrdersPage {
    WorkOrderList items;
    std::optional<EquipmentOrdersCursor> next;  // where the next page starts, when there is one
};

// Figures over the equipment's orders that still exist. Times come from the
// orders' history (recorded: the create event; completed: the latest
// completion event); an order without them is left out of the means, and so
// is an order a preventive schedule made (counted in the hours and the
// counts only).
struct EquipmentFigures {
    int64_t orders = 0;
    int64_t openOrders = 0;
    int64_t completedOrders = 0;
    std::optional<int64_t> actualMinutes;                   // none: close-outs not kept
    std::optional<int64_t> meanTimeToRepairMinutes;         // none: no completed order with both times
    std::optional<int64_t> meanTimeBetweenFailuresMinutes;  // none: fewer than two corrective orders
};

class OrderEquipmentRepository {
  public:
    virtual ~OrderEquipmentRepository() = default;
    // Links the order to the equipment, or with nullopt removes its link,
    // and records the change in the order's history, in one transaction
    // (OrderNotFound, EquipmentNotFound, EquipmentInactive).
    virtual platform::Result<models::Refused> SetLink(int64_t orderID, std::optional<int64_t> equipmentID,
                                                      int64_t actorID) = 0;
    // A page of the equipment's orders: open ones first, newest first, then
    // the completed ones, newest first; read in one snapshot.
    virtual platform::Result<EquipmentOrdersPage> OrdersOf(const EquipmentOrdersQuery& query) = 0;
    virtual platform::Result<EquipmentFigures> FiguresOf(int64_t equipmentID) = 0;
};

// closeOuts: whether order_closeouts is there; history: whether order_events
// is; scheduleRuns: whether schedule_runs is (which orders are preventive).
std::shared_ptr<OrderEquipmentRepository> NewOrderEquipmentRepository(std::shared_ptr<platform::sql::DB> db,
                                                                      std::shared_ptr<const platform::Clock> clock,
                                                                      std::shared_ptr<OrderHistory> history,
                                                                      std::shared_ptr<TablePresence> closeOuts,
                                                                      std::shared_ptr<TablePresence> scheduleRuns);

// Whether the database keeps the links (order_equipment), asked and warned
// of like the other optional tables.
std::shared_ptr<TablePresence> NewOrderEquipmentPresence(std::shared_ptr<platform::sql::DB> db,
                                                         std::shared_ptr<const platform::Clock> clock);

}  // namespace repository
