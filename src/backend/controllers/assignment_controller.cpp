// Each handler checks the body and the caller's role in this order (the
// route adapter has checked the path id), then calls the repository once and
// writes exactly one answer.

#include "controllers/assignment_controller.hpp"

#include "controllers/refusal_answers.hpp"
#include "middleware/auth.hpp"
#include "models/vocabulary.hpp"
#include "platform/json/json.hpp"
#include "utils/error.hpp"
#include "utils/response.hpp"

namespace controllers {

using platform::http::Context;

namespace {

using models::Refusal;

// Rows for AnswerRefusal: each refusal the repository can report in outcome->refused, paired with
// the HTTP status and message that answer it.
constexpr RefusalAnswer kAssignRefusals[] = {
    {Refusal::OrderNotFound, 404, "Work order not found"},
    {Refusal::OrderInProgress, 409, "The executors of an order in progress cannot be changed"},
    {Refusal::UnknownMember, 400, "No member with ID {}"},
    {Refusal::UnknownMembers, 400, "No members with IDs {}"},
    {Refusal::MemberOnJob, 409, "{} is already on another job"},
};

}  // namespace

std::shared_ptr<AssignmentController> NewAssignmentController(std::shared_ptr<repository::AssignmentRepository> repo) {
    auto controller = std::make_shared<AssignmentController>();
    controller->Repo = std::move(repo);
    return controller;
}

void AssignmentController::AssignExecutorsHandler(Context& c, int64_t orderID,
                                                  const std::optional<middleware::Caller>& caller) const {
    // Decoding and validation are separate steps, so a body that parses but breaks a field rule
    // also answers 400, with the validator's text as the detail.
    auto req = platform::json::Decode<models::AssignExecutorsRequest>(c.Body());
    if (!req) return utils::BadRequest(c, "Invalid request payload", req.error().Text());
    if (auto valid = platform::json::Validate(*req); !valid)
        return utils::BadRequest(c, "Invalid request payload", valid.error().Text());

    // *req->Executors is read only after Validate has passed. A missing caller is passed to the
    // repository as member id 0.
    auto outcome = Repo->AssignExecutors(orderID, *req->Executors, caller ? caller->id : 0);
    // A failed call answers 500, and a refusal answers through kAssignRefusals. Only when neither
    // happens is 200 written, with the stored executors and the order id.
    if (!outcome) return utils::InternalServerError(c, "Failed to assign executors", outcome.error());
    if (AnswerRefusal(c, kAssignRefusals, outcome->refused)) return;
    utils::RespondWithMessage(c, 200, "Executors assigned successfully",
                              platform::json::Map().Set("executors", outcome->executors).Set("id", orderID));
}

void AssignmentController::GetChecklistCountsHandler(Context& c,
                                                     const std::optional<middleware::Caller>& caller) const {
    // An absent caller yields an empty role and gets 403, so caller is present wherever caller->id
    // is read. Operators are limited to their own id as executor, while Admins pass no executor
    // filter.
    const std::string role = caller ? caller->role : std::string();
    std::optional<int64_t> executor;
    if (role == models::kRoleOperator) {
        executor = caller->id;
    } else if (role != models::kRoleAdmin) {
        return utils::Forbidden(c, "Invalid role");
    }
    auto counts = Repo->GetChecklistCounts(executor);
    if (!counts) return utils::InternalServerError(c, "Failed to retrieve checklist counts", counts.error());
    utils::RespondSuccess(c, 200, *counts);
}

}  // namespace controllers
