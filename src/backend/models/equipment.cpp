/*
 * Parsers for the stored text of an equipment row's parent id and active flag.
 */
#include <charconv>

#include "models/equipment_struct.hpp"

namespace models {

std::optional<int64_t> ParseParentID(std::string_view text) {
    int64_t id = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    // Empty text or a trailing remainder such as "12x" gives nullopt.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return id;
}

// Any text but "0", empty included, counts as active.
bool ParseActiveFlag(std::string_view text) { return text != "0"; }

}  // namespace models
