/*
 * Registers the work order API, the kaizen summary and the live event stream, all behind the
 * authentication gate. It builds one controller per concern (orders, pages and counts,
 * assignments, history, holds, photos, equipment links, events) from the shared Services and binds
 * their methods through the adapters. Some routes add the Admin gate in front of their handler.
 * Whole-list routes fall back from paged handlers through PageOrWhole.
 */
#include "routes/workorder_routes.hpp"

#include "controllers/assignment_controller.hpp"
#include "controllers/events_controller.hpp"
#include "controllers/history_controller.hpp"
#include "controllers/hold_controller.hpp"
#include "controllers/order_equipment_controller.hpp"
#include "controllers/order_page_controller.hpp"
#include "controllers/photo_controller.hpp"
#include "controllers/workorder_controller.hpp"
#include "middleware/auth.hpp"
#include "models/photo.hpp"
#include "platform/log/log.hpp"
#include "routes/adapters.hpp"
#include "routes/page_adapter.hpp"

namespace routes {
namespace {

using controllers::AssignmentController;
using controllers::HistoryController;
using controllers::OrderEquipmentController;
using controllers::OrderPageController;
using controllers::PhotoController;
using controllers::WorkOrderController;

}  // namespace

void RegisterWorkorderRoutes(platform::http::RouterGroup& rg, const Services& services) {
    // Without a database handle every repository is null, so nothing is registered and the reason
    // is logged once.
    if (!services.db) {
        platform::log::Line("ERROR: Database connection required for API routes.");
        return;
    }
    // Nothing here asks the database: what its tables hold is learned while
    // serving (see repository/table_presence.hpp).
    auto controller = controllers::NewWorkOrderController({.repo = services.workOrders,
                                                           .idempotencyKeys = services.idempotencyKeys,
                                                           .recorders = services.orderRecorders,
                                                           .checklist = services.checklist,
                                                           .requireChecklistAtTake = services.requireChecklistAtTake,
                                                           .wholeLists = services.wholeLists,
                                                           .closeOuts = services.closeOuts,
                                                           .equipmentRegister = services.equipmentRegister,
                                                           .equipmentLinks = services.orderEquipmentLinks});
    // Pages and counts: what the board and the summary read again and again.
    auto pages = controllers::NewOrderPageController(services.orderPages, services.orderCounts);

    // The gate sits on a sub-group so that routes on rg itself stay open.
    auto authorized = rg.Group("");
    authorized.Use(middleware::AuthMiddleware());
    // Registered directly under the authorized group, not under /workorders.
    authorized.GET("/kaizen", {Bind(controller, &WorkOrderController::GetKaizenHandler)});

    // Inherits the authentication gate from its parent group.
    auto workorders = authorized.Group("/workorders");
    workorders.POST("", {Bind(controller, &WorkOrderController::CreateTaskHandler)});
    // A request whose query carries status, q, limit or before gets a page; any other gets the
    // whole list.
    workorders.GET("", {PageOrWhole(Bind(pages, &OrderPageController::GetOrderPageHandler),
                                    Bind(controller, &WorkOrderController::GetTaskListHandler))});
    workorders.GET("/recorded", {Bind(controller, &WorkOrderController::GetRecordedTasksHandler)});
    workorders.GET("/counts", {Bind(pages, &OrderPageController::GetOrderCountsHandler)});
    // Bind picks its overload by the handler's signature; methods taking an int64_t get the ":id"
    // parsed first and answer 400 "Invalid Order ID" when it is no order id.
    workorders.POST("/:id/take", {Bind(controller, &WorkOrderController::TakeOrderHandler)});
    workorders.PATCH("/:id/complete", {Bind(controller, &WorkOrderController::CompleteOrderHandler)});
    // Only Admins delete; the Admin gate runs after the authentication gate inherited from the
    // group.
    workorders.DELETE("/:id",
                      {middleware::AdminMiddleware(), Bind(controller, &WorkOrderController::DeleteOrderHandler)});
    workorders.GET("/:id/checklist", {Bind(controller, &WorkOrderController::GetSafetyChecklistHandler)});
    workorders.PUT("/:id/checklist", {Bind(controller, &WorkOrderController::UpdateSafetyChecklistHandler)});

    // Only this route and /checklists use the assignment controller.
    auto assignments = controllers::NewAssignmentController(services.assignments);
    workorders.PUT("/:id/executors",
                   {middleware::AdminMiddleware(), Bind(assignments, &AssignmentController::AssignExecutorsHandler)});
    // Paged or whole by the same query test as the order list, each side from a different
    // controller.
    workorders.GET("/checklists", {PageOrWhole(Bind(pages, &OrderPageController::GetChecklistCountPageHandler),
                                               Bind(assignments, &AssignmentController::GetChecklistCountsHandler))});

    // History reads go through both the history repository and the order history it is built on.
    auto history = controllers::NewHistoryController(services.history, services.orderHistory);
    workorders.GET("/:id/history", {Bind(history, &HistoryController::GetHistoryHandler)});
    workorders.POST("/:id/comments", {Bind(history, &HistoryController::AddCommentHandler)});

    // Built as an aggregate and shared, since Bind captures a shared_ptr to the controller.
    auto holds = std::make_shared<controllers::HoldController>(
        controllers::HoldController{.Repo = services.holdRepository, .Holds = services.holds});
    workorders.POST("/:id/hold", {Bind(holds, &controllers::HoldController::HoldHandler)});
    workorders.POST("/:id/resume", {Bind(holds, &controllers::HoldController::ResumeHandler)});
    auto photos =
        std::make_shared<PhotoController>(PhotoController{.Repo = services.photos, .Kept = services.orderPhotos});
    // A photo may be larger than other requests; one larger still is
    // refused before its body is read.
    workorders.AllowBody("POST", "/:id/photos",
                         {.limit = models::kPhotoMaxBytes, .tooLarge = {413, controllers::kPhotoTooLarge}});
    workorders.POST("/:id/photos", {Bind(photos, &PhotoController::AddPhotoHandler)});
    workorders.GET("/:id/photos/:photoId", {Bind(photos, &PhotoController::GetPhotoHandler)});
    workorders.GET("/:id/photos/:photoId/thumbnail", {Bind(photos, &PhotoController::GetThumbnailHandler)});
    workorders.PUT("/:id/photos/:photoId/thumbnail", {Bind(photos, &PhotoController::SetThumbnailHandler)});

    auto equipment = controllers::NewOrderEquipmentController(services.orderEquipment, services.equipment,
                                                              services.equipmentRegister, services.orderEquipmentLinks);
    // Linking an order to equipment is for Admins only.
    workorders.PUT("/:id/equipment",
                   {middleware::AdminMiddleware(), Bind(equipment, &OrderEquipmentController::SetLinkHandler)});

    auto events = std::make_shared<controllers::EventsController>(
        controllers::EventsController{.Feed = services.liveEvents, .History = services.orderHistory});
    // On the authorized group, so the stream is at /events rather than under /workorders.
    authorized.GET("/events", {Bind(events, &controllers::EventsController::StreamEventsHandler)});
}

}  // namespace routes
