#pragma once
// Well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::json::utf8 {

// Length of the well-formed sequence starting at text[at], or 0 when the byte
// there does not begin one.
size_t SequenceLength(std::string_view text, size_t at);

// text with every byte that is not part of well-formed UTF-8 replaced by
// U+FFFD.
std::string Sanitize(std::string_view text);

// Length in bytes of the character with the Unicode White_Space property
// that text begins (LeadingSpace) or ends (TrailingSpace) with, or 0.
size_t LeadingSpace(std::string_view text);
size_t TrailingSpace(std::string_view text);

}  // namespace platform::json::utf8
