// The safety checklist and kaizen handlers of the work order controller.

#include "controllers/field_limits.hpp"
#include "controllers/workorder_controller.hpp"
#include "platform/json/json.hpp"
#include "utils/error.hpp"

namespace controllers {

using platform::http::Context;

void WorkOrderController::GetSafetyChecklistHandler(Context& c, int64_t orderID) const {
    auto items = Repo->GetSafetyChecklist(orderID);
    if (!items) return utils::InternalServerError(c, "Failed to retrieve safety checklist", items.error());
    if (!*items) return utils::NotFound(c, "Work order not found");
    utils::RespondSuccess(c, 200, platform::json::Map().Set("checklist", **items));
}

void WorkOrderController::UpdateSafetyChecklistHandler(Context& c, int64_t orderID) const {
    auto req = platform::json::Decode<models::ChecklistUpdateRequest>(c.Body());
    if (!req) return utils::BadRequest(c, "Invalid request payload", req.error().Text());
    if (auto valid = platform::json::Validate(*req); !valid)
        return utils::BadRequest(c, "Invalid request payload", valid.error().Text());
    const auto& items = req->ChecklistItems;
    if (!items || items->empty()) return utils::BadRequest(c, "Checklist items cannot be empty");
    if (auto tooLong = OversizedChecklist(*items)) return utils::BadRequest(c, *tooLong);

    auto updated = Repo->UpdateSafetyChecklist(orderID, *items);
    if (!updated) return utils::InternalServerError(c, "Failed to update safety checklist", updated.error());
    if (*updated == repository::Refusal::OrderNotFound) return utils::NotFound(c, "Work order not found");
    utils::RespondWithMessage(c, 200, "Safety checklist updated successfully");
}

void WorkOrderController::GetKaizenHandler(Context& c) const {
    auto kaizen = Repo->GetKaizenMetrics();
    if (!kaizen) return utils::InternalServerError(c, "Failed to retrieve kaizen metrics", kaizen.error());
    utils::RespondSuccess(c, 200, *kaizen);
}

}  // namespace controllers
