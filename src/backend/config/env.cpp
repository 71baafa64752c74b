/*
 * Reads typed settings from environment variables and words their errors. Text treats an unset or
 * empty variable alike. Int and Duration parse the text with from_chars, check it against [min,
 * max] and build the error through Invalid. Seconds runs Duration and then also refuses a value
 * that is not a whole number of seconds. An unset variable returns the caller's fallback without
 * any range check.
 */
#include "config/env.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdlib>

namespace config::env {
namespace {

// Requires the whole text to be digits with an optional leading '-'; from_chars takes no '+' or
// spaces, so " 5" and "5x" both give nullopt.
std::optional<int64_t> ParseWhole(std::string_view text) {
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// "1h", "90s", "250ms", "2m", "0".
std::string DurationText(std::chrono::milliseconds d) {
    // Picks the largest unit that divides the value exactly: 90000 ms is not whole hours or whole
    // minutes, so it reads "90s".
    auto ms = d.count();
    if (ms != 0 && ms % 3'600'000 == 0) return fmt::format("{}h", ms / 3'600'000);
    if (ms != 0 && ms % 60'000 == 0) return fmt::format("{}m", ms / 60'000);
    if (ms % 1000 == 0) return fmt::format("{}s", ms / 1000);
    return fmt::format("{}ms", ms);
}

// A whole number followed by "ms", "s", "m" or "h" (a bare number is
// seconds); nullopt when malformed.
std::optional<std::chrono::milliseconds> ParseDuration(std::string_view text) {
    struct Unit {
        std::string_view suffix;
        int64_t ms;
    };
    // "ms" before "m" and "s", so the longest suffix wins.
    static constexpr Unit kUnits[] = {{"ms", 1}, {"h", 3'600'000}, {"m", 60'000}, {"s", 1000}};
    // A bare number keeps this factor, so "5" is 5000 ms.
    int64_t factor = 1000;
    for (const auto& unit : kUnits) {
        // Only the first matching suffix is stripped: "250ms" matches "ms" and leaves "250", while
        // "2m" skips "ms" and "h" and becomes 120000 ms.
        if (text.ends_with(unit.suffix)) {
            text.remove_suffix(unit.suffix.size());
            factor = unit.ms;
            break;
        }
    }
    auto value = ParseWhole(text);
    // Refuses negatives and any value whose product would overflow int64 milliseconds, e.g. an
    // hour count above INT64_MAX / 3600000.
    if (!value || *value < 0 || *value > INT64_MAX / factor) return std::nullopt;
    return std::chrono::milliseconds(*value * factor);
}

}  // namespace

std::optional<std::string> Text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

platform::Error Invalid(const char* name, std::string_view value, std::string_view reason) {
    return platform::Error(fmt::format("invalid {} \"{}\": {}", name, value, reason));
}

platform::Result<int64_t> Int(const char* name, int64_t fallback, int64_t min, int64_t max) {
    auto text = Text(name);
    // The fallback is returned unchecked, so a default outside [min, max] still passes.
    if (!text) return fallback;
    auto value = ParseWhole(*text);
    if (!value || *value < min || *value > max)
        return platform::Fail(Invalid(name, *text, fmt::format("want a whole number from {} to {}", min, max)));
    return *value;
}

platform::Result<std::chrono::milliseconds> Duration(const char* name, std::chrono::milliseconds fallback,
                                                     std::chrono::milliseconds min, std::chrono::milliseconds max) {
    auto text = Text(name);
    if (!text) return fallback;
    auto value = ParseDuration(*text);
    if (!value || *value < min || *value > max)
        return platform::Fail(Invalid(name, *text,
                                      fmt::format("want a duration such as 30s, 500ms, 5m or 1h, from {} to {}",
                                                  DurationText(min), DurationText(max))));
    return *value;
}

platform::Result<std::chrono::seconds> Seconds(const char* name, std::chrono::seconds fallback,
                                               std::chrono::seconds min, std::chrono::seconds max) {
    auto value = Duration(name, fallback, min, max);
    if (!value) return platform::Fail(value.error());
    // "1500ms" passes Duration but is refused here; "2000ms" becomes 2s. The variable is read
    // again only to quote it in the error.
    if (value->count() % 1000 != 0) return platform::Fail(Invalid(name, Text(name).value_or(""), "want whole seconds"));
    return std::chrono::duration_cast<std::chrono::seconds>(*value);
}

}  // namespace config::env
