#pragma once
// Base64url (URL-safe alphabet) without "=" padding.

#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace platform::crypto {

std::string Base64URLEncode(std::string_view bytes);

// Fails on "=", on any character outside A-Z a-z 0-9 - _, and on a length
// that no encoding produces (one character left over).
Result<std::string> Base64URLDecode(std::string_view text);

}  // namespace platform::crypto
