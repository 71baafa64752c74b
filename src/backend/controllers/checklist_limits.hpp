#pragma once
// The checklist caps (CHECKLIST_MAX_ITEMS, CHECKLIST_ITEM_MAX_BYTES), checked
// before any write so that a long checklist is a client's mistake (400). The
// stored fields' own limits come with their records (models/record.hpp).

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace controllers {

struct ChecklistLimits {
    size_t maxItems = 200;
    size_t itemMaxBytes = 1000;
};

// The message when a checklist is longer than the caps allow.
std::optional<std::string> OversizedChecklist(const std::vector<std::string>& items, const ChecklistLimits& limits);

}  // namespace controllers
