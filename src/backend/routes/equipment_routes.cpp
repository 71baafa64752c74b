/*
 * Registers the equipment register's routes behind the authentication gate, with writes and
 * imports also behind the Admin gate. Routes carrying ":id" go through WithEquipmentID, which
 * parses the segment and answers 400 "Invalid Equipment ID" before any controller runs. Two
 * controllers share the one group: the equipment controller, and the order-equipment controller
 * for the orders and figures of one piece of equipment.
 */
#include "routes/equipment_routes.hpp"

#include "controllers/equipment_controller.hpp"
#include "controllers/order_equipment_controller.hpp"
#include "controllers/order_id.hpp"
#include "middleware/auth.hpp"
#include "routes/adapters.hpp"

namespace routes {
namespace {

using controllers::EquipmentController;
using controllers::OrderEquipmentController;

// Runs handle with the equipment id of the ":id" segment.
template <class Handle>
Handler WithEquipmentID(Handle handle) {
    return [handle = std::move(handle)](Context& c) {
        // The segment is read with the order id parser, so an equipment id is accepted exactly
        // when an order id would be.
        auto id = controllers::ParseOrderID(c.Param("id"));
        if (!id) return utils::BadRequest(c, "Invalid Equipment ID");
        handle(c, *id);
    };
}

// Adapts a controller method taking the id into a route handler; the controller is held by
// shared_ptr so it lives as long as the route.
template <class C>
Handler WithEquipmentID(std::shared_ptr<C> controller, void (C::*handler)(Context&, int64_t) const) {
    return WithEquipmentID([controller, handler](Context& c, int64_t id) { ((*controller).*handler)(c, id); });
}

// Same as above for methods that also take the caller, which is read from what the authentication
// gate recorded, after the id has parsed.
template <class C>
Handler WithEquipmentID(std::shared_ptr<C> controller, void (C::*handler)(Context&, int64_t, CallerArg) const) {
    return WithEquipmentID(
        [controller, handler](Context& c, int64_t id) { ((*controller).*handler)(c, id, middleware::ReadCaller(c)); });
}

}  // namespace

void RegisterEquipmentRoutes(platform::http::RouterGroup& rg, const Services& services) {
    // Without a database handle no equipment route is registered at all, so these paths answer as
    // unknown routes.
    if (!services.db) return;
    auto controller = controllers::NewEquipmentController(services.equipment, services.equipmentRegister);

    auto equipment = rg.Group("/equipment");
    // The gate is set on the group before any route, so it runs first for every route below.
    equipment.Use(middleware::AuthMiddleware());
    equipment.GET("", {Bind(controller, &EquipmentController::ListHandler)});
    // The Admin gate comes before the handler in the chain, so only an Admin caller reaches
    // CreateHandler.
    equipment.POST("", {middleware::AdminMiddleware(), Bind(controller, &EquipmentController::CreateHandler)});
    equipment.POST("/import", {middleware::AdminMiddleware(), Bind(controller, &EquipmentController::ImportHandler)});
    equipment.GET("/:id", {WithEquipmentID(controller, &EquipmentController::GetHandler)});
    equipment.PUT("/:id",
                  {middleware::AdminMiddleware(), WithEquipmentID(controller, &EquipmentController::UpdateHandler)});
    equipment.POST("/:id/deactivate", {middleware::AdminMiddleware(),
                                       WithEquipmentID(controller, &EquipmentController::DeactivateHandler)});

    // Built over the same register and presence checks as the controller above, plus the
    // order-equipment repository and the link presence.
    auto orders = controllers::NewOrderEquipmentController(services.orderEquipment, services.equipment,
                                                           services.equipmentRegister, services.orderEquipmentLinks);
    equipment.GET("/:id/orders", {WithEquipmentID(orders, &OrderEquipmentController::OrdersHandler)});
    equipment.GET("/:id/figures", {WithEquipmentID(orders, &OrderEquipmentController::FiguresHandler)});
}

}  // namespace routes
