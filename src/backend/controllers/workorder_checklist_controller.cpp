// The safety checklist handlers of the work order controller.

#include "controllers/checklist_limits.hpp"
#include "controllers/refusal_answers.hpp"
#include "controllers/workorder_controller.hpp"
#include "platform/json/json.hpp"
#include "utils/error.hpp"
#include "utils/response.hpp"

namespace controllers {

using platform::http::Context;

namespace {

// The only refusal the checklist update answers: an unknown order becomes 404.
constexpr RefusalAnswer kChecklistRefusals[] = {
    {models::Refusal::OrderNotFound, 404, "Work order not found"},
};

}  // namespace

void WorkOrderController::GetSafetyChecklistHandler(Context& c, int64_t orderID) const {
    // The result nests two layers: a failed read is a server error, and an empty inner optional
    // means there is no such order.
    auto items = Repo->GetSafetyChecklist(orderID);
    if (!items) return utils::InternalServerError(c, "Failed to retrieve safety checklist", items.error());
    if (!*items) return utils::NotFound(c, "Work order not found");
    utils::RespondSuccess(c, 200, platform::json::Map().Set("checklist", **items));
}

void WorkOrderController::UpdateSafetyChecklistHandler(Context& c, int64_t orderID,
                                                       const std::optional<middleware::Caller>& caller) const {
    auto req = platform::json::Decode<models::ChecklistUpdateRequest>(c.Body());
    if (!req) return utils::BadRequest(c, "Invalid request payload", req.error().Text());
    if (auto valid = platform::json::Validate(*req); !valid)
        return utils::BadRequest(c, "Invalid request payload", valid.error().Text());
    const auto& items = req->ChecklistItems;
    // A missing list and an empty one are both refused, so the repository never receives an empty
    // checklist.
    if (!items || items->empty()) return utils::BadRequest(c, "Checklist items cannot be empty");
    // The item count and each item's size are checked against the controller's limits before any
    // database write.
    if (auto tooLong = OversizedChecklist(*items, Checklist)) return utils::BadRequest(c, *tooLong);

    // A caller without an identity is recorded as member 0.
    auto updated = Repo->UpdateSafetyChecklist(orderID, *items, caller ? caller->id : 0);
    if (!updated) return utils::InternalServerError(c, "Failed to update safety checklist", updated.error());
    // A refused update, such as one for an unknown order, is answered here and stops the handler
    // before the success message.
    if (AnswerRefusal(c, kChecklistRefusals, *updated)) return;
    utils::RespondWithMessage(c, 200, "Safety checklist updated successfully");
}

}  // namespace controllers
