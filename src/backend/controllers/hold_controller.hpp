#pragma once
// Orders on hold: POST /api/workorders/:id/hold ({"reason": ..., "text": ...})
// and POST /api/workorders/:id/resume, by the order's executors and Admins.
// Both answer 501 while the database keeps no holds (no order_holds table).

#include <cstdint>
#include <memory>
#include <optional>

#include "middleware/auth.hpp"
#include "platform/http/context.hpp"
#include "repository/order_holds.hpp"

namespace controllers {

struct HoldController {
    std::shared_ptr<repository::HoldRepository> Repo;
    std::shared_ptr<repository::TablePresence> Holds;

    void HoldHandler(platform::http::Context& c, int64_t orderID,
                     const std::optional<middleware::Caller>& caller) const;
    void ResumeHandler(platform::http::Context& c, int64_t orderID,
                       const std::optional<middleware::Caller>& caller) const;
};

}  // namespace controllers
