#include "routes/equipment_routes.hpp"

#include "controllers/equipment_controller.hpp"
#include "controllers/order_id.hpp"
#include "middleware/auth.hpp"
#include "routes/adapters.hpp"

namespace routes {
using controllers::EquipmentController;

void RegisterEquipmentRoutes(platform::http::RouterGroup& rg, const Services& services) {
    if (!services.db) return;
    auto controller = controllers::NewEquipmentController(services.equipment, services.equipmentRegister);

    auto equipment = rg.Group("/equipment");
    equipment.Use(middleware::AuthMiddleware());
    equipment.GET("", {Bind(controller, &EquipmentController::ListHandler)});
    equipment.POST("", {middleware::AdminMiddleware(), Bind(controller, &EquipmentController::CreateHandler)});
    equipment.POST("/import", {middleware::AdminMiddleware(), Bind(controller, &EquipmentController::ImportHandler)});
    equipment.GET("/:id", {WithPathID(controller, &EquipmentController::GetHandler, "Invalid Equipment ID")});
    equipment.PUT("/:id", {middleware::AdminMiddleware(),
                           WithPathID(controller, &EquipmentController::UpdateHandler, "Invalid Equipment ID")});
    equipment.POST("/:id/deactivate",
                   {middleware::AdminMiddleware(),
                    WithPathID(controller, &EquipmentController::DeactivateHandler, "Invalid Equipment ID")});
}

}  // namespace routes
