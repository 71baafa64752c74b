// Each handler checks the body and the caller's role in this order (the
// route adapter has checked the path id), then calls the repository once and
// writes exactly one answer.

#include "controllers/assignment_controller.hpp"

#include <fmt/format.h>

#include "middleware/auth.hpp"
#include "platform/json/json.hpp"
#include "utils/error.hpp"

namespace controllers {

using platform::http::Context;

std::shared_ptr<AssignmentController> NewAssignmentController(std::shared_ptr<repository::AssignmentRepository> repo) {
    auto controller = std::make_shared<AssignmentController>();
    controller->Repo = std::move(repo);
    return controller;
}

void AssignmentController::AssignExecutorsHandler(Context& c, int64_t orderID) const {
    auto req = platform::json::Decode<models::AssignExecutorsRequest>(c.Body());
    if (!req) return utils::BadRequest(c, "Invalid request payload", req.error().Text());
    if (auto valid = platform::json::Validate(*req); !valid)
        return utils::BadRequest(c, "Invalid request payload", valid.error().Text());

    auto outcome = Repo->AssignExecutors(orderID, *req->Executors);
    if (!outcome) return utils::InternalServerError(c, "Failed to assign executors", outcome.error());
    switch (outcome->refusal) {
        case repository::AssignRefusal::OrderNotFound:
            return utils::NotFound(c, "Work order not found");
        case repository::AssignRefusal::OrderInProgress:
            return utils::Conflict(c, "The executors of an order in progress cannot be changed");
        case repository::AssignRefusal::UnknownMembers: {
            const auto& unknown = outcome->unknownMembers;
            return utils::BadRequest(
                c, fmt::format("{} {}", unknown.size() == 1 ? "No member with ID" : "No members with IDs",
                               fmt::join(unknown, ", ")));
        }
        case repository::AssignRefusal::MemberOnJob:
            return utils::Conflict(c, fmt::format("{} is already on another job", outcome->busyMember));
        case repository::AssignRefusal::None:
            break;
    }
    utils::RespondWithMessage(c, 200, "Executors assigned successfully",
                              platform::json::Map().Set("executors", outcome->executors).Set("id", orderID));
}

void AssignmentController::GetChecklistCountsHandler(Context& c,
                                                     const std::optional<middleware::Caller>& caller) const {
    const std::string role = caller ? caller->role : std::string();
    std::optional<int64_t> executor;
    if (role == "Operator") {
        executor = caller->id;
    } else if (role != "Admin") {
        return utils::Forbidden(c, "Invalid role");
    }
    auto counts = Repo->GetChecklistCounts(executor);
    if (!counts) return utils::InternalServerError(c, "Failed to retrieve checklist counts", counts.error());
    utils::RespondSuccess(c, 200, *counts);
}

}  // namespace controllers
