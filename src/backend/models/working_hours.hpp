#pragma once
// Working hours are stored as the client's text; lists show the leading
// integer of that text, or nothing when it has none.

#include <cstdint>
#include <optional>
#include <string_view>

namespace models {

// Skips leading white space other than a line break, then reads an optional
// sign and the decimal digits that follow; the rest of the text is ignored.
// Empty when no digit comes, a line break comes first, or the number does not
// fit in 64 bits.
std::optional<int64_t> ParseWorkingHours(std::string_view text);

}  // namespace models
