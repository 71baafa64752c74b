#pragma once
// The order id in a route's ":id" segment.

#include <cstdint>
#include <optional>
#include <string_view>

namespace controllers {

// A base-10 signed 64-bit integer: an optional sign and one or more digits,
// nothing else; leading zeros are allowed. Empty for anything else.
std::optional<int64_t> ParseOrderID(std::string_view segment);

}  // namespace controllers
