#include "models/working_hours.hpp"

#include <charconv>

#include "platform/json/utf8.hpp"

namespace models {

std::optional<int64_t> ParseWorkingHours(std::string_view text) {
    size_t i = 0;
    // Any Unicode white space, as around names, but a line feed ends the
    // search for the number.
    while (i < text.size() && text[i] != '\n') {
        const size_t n = platform::json::utf8::LeadingSpace(text.substr(i));
        if (n == 0) break;
        i += n;
    }
    const size_t signAt = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const size_t digitsAt = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == digitsAt) return std::nullopt;

    // from_chars takes '-' but not '+'.
    const char* first = text.data() + (text[signAt] == '+' ? digitsAt : signAt);
    int64_t value = 0;
    auto [end, ec] = std::from_chars(first, text.data() + i, value);
    if (ec != std::errc() || end != text.data() + i) return std::nullopt;
    return value;
}

}  // namespace models
