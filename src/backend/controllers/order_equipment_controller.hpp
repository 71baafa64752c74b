#pragma once
// Orders and their equipment: an Admin sets or clears which piece of
// equipment an order is about; every member reads a piece of equipment's
// orders (Operators only those they may list) and the figures of its
// repairs. Without the register's or the links' table these routes answer
// 501; the other routes work as before.

#include <cstdint>
#include <memory>
#include <optional>

#include "middleware/auth.hpp"
#include "platform/http/context.hpp"
#include "repository/equipment_repository.hpp"
#include "repository/order_equipment.hpp"
#include "repository/table_presence.hpp"

namespace controllers {

struct OrderEquipmentController {
    std::shared_ptr<repository::OrderEquipmentRepository> Links;
    std::shared_ptr<repository::EquipmentRepository> Equipment;
    std::shared_ptr<repository::TablePresence> Register;
    std::shared_ptr<repository::TablePresence> LinkTable;

    // PUT /api/workorders/:id/equipment, behind the Admin gate.
    void SetLinkHandler(platform::http::Context& c, int64_t orderID,
                        const std::optional<middleware::Caller>& caller) const;
    // GET /api/equipment/:id/orders?limit=&before=&part=
    void OrdersHandler(platform::http::Context& c, int64_t equipmentID,
                       const std::optional<middleware::Caller>& caller) const;
    // GET /api/equipment/:id/figures
    void FiguresHandler(platform::http::Context& c, int64_t equipmentID) const;

  private:
    // False (the answer written) when the tables are missing or the
    // equipment does not exist.
    bool Ready(platform::http::Context& c) const;
    bool EquipmentExists(platform::http::Context& c, int64_t equipmentID) const;
};

std::shared_ptr<OrderEquipmentController> NewOrderEquipmentController(
    std::shared_ptr<repository::OrderEquipmentRepository> links,
    std::shared_ptr<repository::EquipmentRepository> equipment, std::shared_ptr<repository::TablePresence> registry,
    std::shared_ptr<repository::TablePresence> linkTable);

// Whether the database keeps the register and the links: the answer to a
// request that names equipment. False (the answer written: 501, or 500 when
// the database cannot tell) when it does not.
bool EquipmentLinksKept(platform::http::Context& c, repository::TablePresence* registry,
                        repository::TablePresence* linkTable);

}  // namespace controllers
