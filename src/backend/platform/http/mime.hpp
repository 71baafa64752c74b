#pragma once
// Content types of served files: by file-name extension, else by the first
// bytes of the content.

#include <cstddef>
#include <string_view>

namespace platform::http {

// How many leading bytes DetectContentType looks at.
inline constexpr std::size_t kSniffLength = 512;

// The type registered for a file name's extension (compared without letter
// case, the dot included: ".html"); empty when the extension is unknown.
std::string_view TypeByExtension(std::string_view extension);

// The extension of the last element of path, with its dot; empty if none.
std::string_view ExtensionOf(std::string_view path);

// The type the content looks like, judged from at most its first
// kSniffLength bytes; "application/octet-stream" when nothing matches and the
// bytes are not text.
std::string_view DetectContentType(std::string_view content);

}  // namespace platform::http
