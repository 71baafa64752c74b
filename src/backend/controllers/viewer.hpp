#pragma once
// Who may read the history of orders, and what is answered while the
// database keeps none: shared by the history route and the live events.

#include <optional>
#include <string_view>

#include "middleware/auth.hpp"
#include "repository/order_history.hpp"

namespace controllers {

inline constexpr std::string_view kNotKept = "This server does not keep the history of work orders";

// Admins read every order; Operators the orders they may list; other roles
// nothing.
std::optional<repository::Viewer> ViewerOf(const std::optional<middleware::Caller>& caller);

}  // namespace controllers
