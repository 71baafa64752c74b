#pragma once
// The reads the pages repeat, each a bounded answer with an entity tag: a
// page of the order list or of the checklist counts (GET /api/workorders and
// /api/workorders/checklists with status, q, limit or before), and the order
// counts by group (GET /api/workorders/counts). An Admin reads every order,
// an Operator the orders they are an executor of; any other role is refused.

#include <memory>
#include <optional>

#include "middleware/auth.hpp"
#include "platform/http/context.hpp"
#include "repository/order_counts.hpp"
#include "repository/order_page.hpp"

namespace controllers {

struct OrderPageController {
    std::shared_ptr<repository::OrderPageRepository> Pages;
    std::shared_ptr<repository::OrderCountRepository> Counts;

    // GET /api/workorders with a page parameter.
    void GetOrderPageHandler(platform::http::Context& c, const std::optional<middleware::Caller>& caller) const;
    // GET /api/workorders/checklists with a page parameter.
    void GetChecklistCountPageHandler(platform::http::Context& c,
                                      const std::optional<middleware::Caller>& caller) const;
    // GET /api/workorders/counts
    void GetOrderCountsHandler(platform::http::Context& c, const std::optional<middleware::Caller>& caller) const;
};

std::shared_ptr<OrderPageController> NewOrderPageController(std::shared_ptr<repository::OrderPageRepository> pages,
                                                            std::shared_ptr<repository::OrderCountRepository> counts);

}  // namespace controllers
