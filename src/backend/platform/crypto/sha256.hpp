#pragma once
// SHA-256 digests.

#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace platform::crypto {

// The SHA-256 digest of data as 64 lower-case hex digits.
Result<std::string> Sha256Hex(std::string_view data);

}  // namespace platform::crypto
