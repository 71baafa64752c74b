#pragma once
// Reading settings from environment variables. An empty value counts as
// unset; an invalid one is an error whose text names the variable, so the
// start can stop with that one line.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace config::env {

// The value, or nullopt when the variable is unset or empty.
std::optional<std::string> Text(const char* name);

// A whole number within [min, max]; fallback when unset.
platform::Result<int64_t> Int(const char* name, int64_t fallback, int64_t min, int64_t max);

// A duration: a whole number followed by "ms", "s", "m" or "h" (a bare
// number is seconds), within [min, max]; fallback when unset.
platform::Result<std::chrono::milliseconds> Duration(const char* name, std::chrono::milliseconds fallback,
                                                     std::chrono::milliseconds min, std::chrono::milliseconds max);

// As Duration, for settings kept in whole seconds ("500ms" is refused).
platform::Result<std::chrono::seconds> Seconds(const char* name, std::chrono::seconds fallback,
                                               std::chrono::seconds min, std::chrono::seconds max);

// "invalid NAME "value": reason" — the one line that stops the start.
platform::Error Invalid(const char* name, std::string_view value, std::string_view reason);

}  // namespace config::env
