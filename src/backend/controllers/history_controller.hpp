#pragma once
// An order's history and its comments: GET /api/workorders/:id/history and
// POST /api/workorders/:id/comments. Both answer 501 while the database
// keeps no history (no order_events table).

#include <cstdint>
#include <memory>
#include <optional>

#include "middleware/auth.hpp"
#include "platform/http/context.hpp"
#include "repository/order_history.hpp"

namespace controllers {

struct HistoryController {
    std::shared_ptr<repository::HistoryRepository> Repo;
    std::shared_ptr<repository::OrderHistory> History;

    // GET /api/workorders/:id/history: the order's events, oldest first.
    void GetHistoryHandler(platform::http::Context& c, int64_t orderID,
                           const std::optional<middleware::Caller>& caller) const;
    // POST /api/workorders/:id/comments: {"text": "..."}, 1 to 2000 characters.
    void AddCommentHandler(platform::http::Context& c, int64_t orderID,
                           const std::optional<middleware::Caller>& caller) const;
};

std::shared_ptr<HistoryController> NewHistoryController(std::shared_ptr<repository::HistoryRepository> repo,
                                                        std::shared_ptr<repository::OrderHistory> history);

}  // namespace controllers
