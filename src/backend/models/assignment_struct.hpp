#pragma once
// The records of assigning executors and of the board's checklist counts.

#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

#include "models/record.hpp"

namespace models {

// The members who are to carry out an order. An empty list leaves the order
// without executors; the key itself is required.
struct AssignExecutorsRequest {
    std::optional<std::vector<int64_t>> Executors;
};

constexpr auto Describe(std::type_identity<AssignExecutorsRequest>) {
    return UnnamedRecord<AssignExecutorsRequest>(
        "AssignExecutorsRequest", Required("Executors", "executors", &AssignExecutorsRequest::Executors));
}

// How many safety checklist items one order has.
struct ChecklistCount {
    int64_t ID = 0;
    int64_t Items = 0;
};

// Read per order from the checklist table: the order's id and COUNT(*).
constexpr auto Describe(std::type_identity<ChecklistCount>) {
    return Record<ChecklistCount>("ChecklistCount", "safetychecklist", Key("id", "ID", &ChecklistCount::ID),
                                  Computed("items", "COUNT(*)", &ChecklistCount::Items));
}

}  // namespace models
