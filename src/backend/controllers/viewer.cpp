/*
 * Turns a caller into the viewer the order history is read with, or nothing when the caller's role
 * may read none.
 */
#include "controllers/viewer.hpp"

#include "models/vocabulary.hpp"

namespace controllers {

std::optional<repository::Viewer> ViewerOf(const std::optional<middleware::Caller>& caller) {
    if (!caller) return std::nullopt;
    if (caller->role == models::kRoleAdmin) return repository::Viewer{caller->id, true};
    if (caller->role == models::kRoleOperator) return repository::Viewer{caller->id, false};
    return std::nullopt;
}

}  // namespace controllers
