#include "routes/workorder_routes.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "config/db.hpp"
#include "controllers/assignment_controller.hpp"
#include "controllers/user_controller.hpp"
#include "controllers/workorder_controller.hpp"
#include "middleware/auth.hpp"
#include "platform/log/log.hpp"
#include "repository/member_repository.hpp"
#include "repository/workorder_assignment.hpp"
#include "repository/workorder_repository.hpp"
#include "routes/adapters.hpp"

namespace routes {
namespace {

using controllers::AssignmentController;
using controllers::UserController;
using controllers::WorkOrderController;

}  // namespace

void RegisterWorkorderRoutes(platform::http::RouterGroup& rg, const Services& services) {
    if (!config::DB) {
        platform::log::Line("ERROR: Database connection required for API routes.");
        return;
    }
    // Nothing here asks the database: what its tables hold is learned while
    // serving (see repository/table_presence.hpp).
    auto members = repository::NewMemberRepository(config::DB);
    auto controller = controllers::NewWorkOrderController({.repo = repository::NewWorkOrderRepository(config::DB),
                                                           .idempotencyKeys = services.idempotencyKeys,
                                                           .recorders = services.orderRecorders,
                                                           .requireChecklistAtTake = services.requireChecklistAtTake});

    rg.GET("/members",
           {Bind(controllers::NewUserController(members, services.hasher, services.throttle, services.proxies),
                 &UserController::GetMembersHandler)});

    auto authorized = rg.Group("");
    authorized.Use(middleware::AuthMiddleware());
    authorized.GET("/kaizen", {Bind(controller, &WorkOrderController::GetKaizenHandler)});

    auto workorders = authorized.Group("/workorders");
    workorders.POST("", {Bind(controller, &WorkOrderController::CreateTaskHandler)});
    workorders.GET("", {Bind(controller, &WorkOrderController::GetTaskListHandler)});
    workorders.GET("/recorded", {Bind(controller, &WorkOrderController::GetRecordedTasksHandler)});
    workorders.POST("/:id/take", {Bind(controller, &WorkOrderController::TakeOrderHandler)});
    workorders.PATCH("/:id/complete", {Bind(controller, &WorkOrderController::CompleteOrderHandler)});
    workorders.DELETE("/:id",
                      {middleware::AdminMiddleware(), Bind(controller, &WorkOrderController::DeleteOrderHandler)});
    workorders.GET("/:id/checklist", {Bind(controller, &WorkOrderController::GetSafetyChecklistHandler)});
    workorders.PUT("/:id/checklist", {Bind(controller, &WorkOrderController::UpdateSafetyChecklistHandler)});

    // Routes beyond the life cycle above; none of them changes what another
    // route answers.
    auto assignments = controllers::NewAssignmentController(repository::NewAssignmentRepository(config::DB));
    workorders.PUT("/:id/executors",
                   {middleware::AdminMiddleware(), Bind(assignments, &AssignmentController::AssignExecutorsHandler)});
    workorders.GET("/checklists", {Bind(assignments, &AssignmentController::GetChecklistCountsHandler)});
}

}  // namespace routes
