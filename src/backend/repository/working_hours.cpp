/*
 * Parses a whole number from text: leading blanks other than a newline are skipped, one sign may
 * come first, and nullopt comes back when no digit follows or the value overflows int64_t.
 */
#include "repository/working_hours.hpp"

#include <charconv>

namespace repository {

std::optional<int64_t> ParseWorkingHours(std::string_view text) {
    size_t i = 0;
    while (i < text.size() &&
           (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\v' || text[i] == '\f'))
        ++i;
    const size_t signAt = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const size_t digitsAt = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    // Only the run of digits is parsed, so "12h" gives 12.
    if (i == digitsAt) return std::nullopt;

    // from_chars takes '-' but not '+'.
    const char* first = text.data() + (text[signAt] == '+' ? digitsAt : signAt);
    int64_t value = 0;
    auto [end, ec] = std::from_chars(first, text.data() + i, value);
    if (ec != std::errc() || end != text.data() + i) return std::nullopt;
    return value;
}

}  // namespace repository
