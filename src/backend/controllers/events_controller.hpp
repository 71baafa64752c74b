#pragma once
// GET /api/events: the events of the orders the caller may see, as they
// commit, in the text/event-stream format.

#include <memory>
#include <optional>

#include "controllers/live_feed.hpp"
#include "middleware/auth.hpp"
#include "platform/http/context.hpp"
#include "repository/order_history.hpp"

namespace controllers {

struct EventsController {
    std::shared_ptr<LiveFeed> Feed;
    std::shared_ptr<repository::OrderHistory> History;

    void StreamEventsHandler(platform::http::Context& c, const std::optional<middleware::Caller>& caller) const;
};

}  // namespace controllers
