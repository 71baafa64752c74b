#include "routes/workorder_routes.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "config/db.hpp"
#include "controllers/assignment_controller.hpp"
#include "controllers/order_id.hpp"
#include "controllers/user_controller.hpp"
#include "controllers/workorder_controller.hpp"
#include "middleware/auth.hpp"
#include "platform/log/log.hpp"
#include "repository/member_repository.hpp"
#include "repository/workorder_assignment.hpp"
#include "repository/workorder_repository.hpp"
#include "utils/error.hpp"

namespace routes {
namespace {

using controllers::AssignmentController;
using controllers::WorkOrderController;
using platform::http::Context;
using platform::http::Handler;
using CallerArg = const std::optional<middleware::Caller>&;

// Route adapters: each binds a handler to its one shared controller and
// hands it what the route carries. Routes with ":id" parse it first and
// answer 400 "Invalid Order ID" when it is no order id; the caller is read
// from what the authentication gate recorded.
template <class C>
Handler Bind(std::shared_ptr<C> controller, void (C::*handler)(Context&, CallerArg) const) {
    return [controller, handler](Context& c) { ((*controller).*handler)(c, middleware::ReadCaller(c)); };
}

template <class C>
Handler Bind(std::shared_ptr<C> controller, void (C::*handler)(Context&) const) {
    return [controller, handler](Context& c) { ((*controller).*handler)(c); };
}

// Runs handle with the order id of the ":id" segment.
template <class Handle>
Handler WithOrderID(Handle handle) {
    return [handle = std::move(handle)](Context& c) {
        auto orderID = controllers::ParseOrderID(c.Param("id"));
        if (!orderID) return utils::BadRequest(c, "Invalid Order ID");
        handle(c, *orderID);
    };
}

template <class C>
Handler Bind(std::shared_ptr<C> controller, void (C::*handler)(Context&, int64_t) const) {
    return WithOrderID([controller, handler](Context& c, int64_t id) { ((*controller).*handler)(c, id); });
}

template <class C>
Handler Bind(std::shared_ptr<C> controller, void (C::*handler)(Context&, int64_t, CallerArg) const) {
    return WithOrderID(
        [controller, handler](Context& c, int64_t id) { ((*controller).*handler)(c, id, middleware::ReadCaller(c)); });
}

}  // namespace

void RegisterWorkorderRoutes(platform::http::RouterGroup& rg) {
    if (!config::DB) {
        platform::log::Line("ERROR: Database connection required for API routes.");
        return;
    }
    auto controller = controllers::NewWorkOrderController(repository::NewWorkOrderRepository(config::DB),
                                                          repository::NewMemberRepository(config::DB));
    auto keys = controller->Repo->HasIdempotencyKeys();
    controller->IdempotencyKeys = keys && *keys;
    if (!controller->IdempotencyKeys)
        platform::log::Line(
            "Warning: table idempotency_keys is missing (run workorder-admin migrate); repeated creates sent with "
            "an Idempotency-Key cannot be detected");

    rg.GET("/members", {controllers::GetMembersHandler});

    auto authorized = rg.Group("");
    authorized.Use(middleware::AuthMiddleware());
    authorized.GET("/kaizen", {Bind(controller, &WorkOrderController::GetKaizenHandler)});

    auto workorders = authorized.Group("/workorders");
    workorders.POST("", {Bind(controller, &WorkOrderController::CreateTaskHandler)});
    workorders.GET("", {Bind(controller, &WorkOrderController::GetTaskListHandler)});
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
