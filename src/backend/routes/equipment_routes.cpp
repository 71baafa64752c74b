#include "routes/equipment_routes.hpp"

#include "controllers/equipment_controller.hpp"
#include "controllers/order_id.hpp"
#include "middleware/auth.hpp"
#include "routes/adapters.hpp"

namespace routes {
namespace {

using controllers::EquipmentController;

// Runs the handler with the equipment id of the ":id" segment.
Handler WithEquipmentID(std::shared_ptr<EquipmentController> controller,
                        void (EquipmentController::*handler)(Context&, int64_t) const) {
    return [controller, handler](Context& c) {
        auto id = controllers::ParseOrderID(c.Param("id"));
        if (!id) return utils::BadRequest(c, "Invalid Equipment ID");
        ((*controller).*handler)(c, *id);
    };
}

}  // namespace

void RegisterEquipmentRoutes(platform::http::RouterGroup& rg, const Services& services) {
    if (!services.db) return;
    auto controller = controllers::NewEquipmentController(services.equipment, services.equipmentRegister);

    auto equipment = rg.Group("/equipment");
    equipment.Use(middleware::AuthMiddleware());
    equipment.GET("", {Bind(controller, &EquipmentController::ListHandler)});
    equipment.POST("", {middleware::AdminMiddleware(), Bind(controller, &EquipmentController::CreateHandler)});
    equipment.POST("/import", {middleware::AdminMiddleware(), Bind(controller, &EquipmentController::ImportHandler)});
    equipment.GET("/:id", {WithEquipmentID(controller, &EquipmentController::GetHandler)});
    equipment.PUT("/:id",
                  {middleware::AdminMiddleware(), WithEquipmentID(controller, &EquipmentController::UpdateHandler)});
    equipment.POST("/:id/deactivate", {middleware::AdminMiddleware(),
                                       WithEquipmentID(controller, &EquipmentController::DeactivateHandler)});
}

}  // namespace routes
