// The kaizen handler of the work order controller.

#include "controllers/workorder_controller.hpp"
#include "utils/error.hpp"
#include "utils/response.hpp"

namespace controllers {

using platform::http::Context;

void WorkOrderController::GetKaizenHandler(Context& c) const {
    auto kaizen = Repo->GetKaizenMetrics();
    if (!kaizen) return utils::InternalServerError(c, "Failed to retrieve kaizen metrics", kaizen.error());
    utils::RespondSuccess(c, 200, *kaizen);
}

}  // namespace controllers
