/*
 * Checks a checklist against the caps the caller passes in: first the item count, then each item's
 * size in bytes, answering only the first cap broken.
 */
#include "controllers/checklist_limits.hpp"

#include <fmt/format.h>

namespace controllers {

std::optional<std::string> OversizedChecklist(const std::vector<std::string>& items, const ChecklistLimits& limits) {
    if (items.size() > limits.maxItems) return fmt::format("Checklist must have at most {} items", limits.maxItems);
    for (const auto& item : items)
        if (item.size() > limits.itemMaxBytes)
            return fmt::format("Checklist items must be at most {} bytes each", limits.itemMaxBytes);
    return std::nullopt;
}

}  // namespace controllers
