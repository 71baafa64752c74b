/*
 * Registers the preventive schedules' routes for Admins, with the authentication gate and then the
 * Admin gate over the whole group. Routes with ":id" go through WithPathID, which answers 400
 * "Invalid Schedule ID" when the segment does not parse.
 */
#include "routes/schedule_routes.hpp"

#include "controllers/schedule_controller.hpp"
#include "middleware/auth.hpp"
#include "routes/adapters.hpp"

namespace routes {
using controllers::ScheduleController;

void RegisterScheduleRoutes(platform::http::RouterGroup& rg, const Services& services) {
    // Without a database handle none of these routes exist.
    if (!services.db) return;
    // The controller gets the checklist limits too, besides the schedules and their presence
    // check.
    auto controller =
        controllers::NewScheduleController(services.schedules, services.scheduleTables, services.checklist);

    auto schedules = rg.Group("/schedules");
    schedules.Use(middleware::AuthMiddleware());
    schedules.Use(middleware::AdminMiddleware());
    schedules.GET("", {Bind(controller, &ScheduleController::ListHandler)});
    schedules.POST("", {Bind(controller, &ScheduleController::CreateHandler)});
    schedules.GET("/due", {Bind(controller, &ScheduleController::DueHandler)});
    // Each ":id" route passes its own refusal message; the id is parsed with the order id parser.
    schedules.GET("/:id", {WithPathID(controller, &ScheduleController::GetHandler, "Invalid Schedule ID")});
    schedules.PUT("/:id", {WithPathID(controller, &ScheduleController::UpdateHandler, "Invalid Schedule ID")});
    schedules.PATCH("/:id/pause", {WithPathID(controller, &ScheduleController::PauseHandler, "Invalid Schedule ID")});
    schedules.PATCH("/:id/resume", {WithPathID(controller, &ScheduleController::ResumeHandler, "Invalid Schedule ID")});
}

}  // namespace routes
