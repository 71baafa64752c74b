/*
 * Parses an id from a route segment by first checking for an optional sign and at least one digit
 * by hand, then letting from_chars convert it and refuse values outside int64_t.
 */
#include "controllers/order_id.hpp"

#include <algorithm>
#include <charconv>

namespace controllers {

std::optional<int64_t> ParseOrderID(std::string_view segment) {
    std::string_view digits = segment;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() || !std::ranges::all_of(digits, [](char ch) { return ch >= '0' && ch <= '9'; }))
        return std::nullopt;

    // from_chars takes '-' but not '+'.
    std::string_view number = segment.front() == '-' ? segment : digits;
    int64_t id = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), id);
    // A value past the int64_t range, such as 9223372036854775808, fails here with
    // result_out_of_range.
    if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return id;
}

}  // namespace controllers
