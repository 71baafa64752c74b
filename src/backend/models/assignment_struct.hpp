#pragma once
// The records of assigning executors and of the board's checklist counts.

#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

#include "platform/json/fields.hpp"

namespace models {

// The members who are to carry out an order. An empty list leaves the order
// without executors; the key itself is required.
struct AssignExecutorsRequest {
    std::optional<std::vector<int64_t>> Executors;
};

constexpr auto JsonFields(std::type_identity<AssignExecutorsRequest>) {
    using namespace platform::json;
    return UnnamedTable<AssignExecutorsRequest>("AssignExecutorsRequest",
                                                Required("Executors", "executors", &AssignExecutorsRequest::Executors));
}

// How many safety checklist items one order has.
struct ChecklistCount {
    int64_t ID = 0;
    int64_t Items = 0;
};

constexpr auto JsonFields(std::type_identity<ChecklistCount>) {
    using namespace platform::json;
    return Table<ChecklistCount>("ChecklistCount", Field("id", &ChecklistCount::ID),
                                 Field("items", &ChecklistCount::Items));
}

}  // namespace models
