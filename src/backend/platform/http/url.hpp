#pragma once
// Percent-encoding of URL paths.

#include <optional>
#include <string>
#include <string_view>

namespace platform::http {

// Decodes %XX escapes ("+" stays as it is); empty on a malformed escape.
std::optional<std::string> DecodePath(std::string_view raw);

// Escapes every byte that may not stand as is in a URL path, so the result
// is safe in a Location header.
std::string EscapePath(std::string_view path);

// Replaces the characters that are markup in HTML text and attribute values
// (& < > " ') with their character references.
std::string EscapeHTML(std::string_view text);

}  // namespace platform::http
