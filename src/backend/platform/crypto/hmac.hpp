#pragma once
// HMAC with SHA-256, SHA-384 or SHA-512, and a constant-time comparison.

#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace platform::crypto {

enum class Hash { SHA256, SHA384, SHA512 };

// The raw MAC bytes of data under key.
Result<std::string> Hmac(Hash hash, std::string_view key, std::string_view data);

// Equal contents, in time that does not depend on where they differ.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

}  // namespace platform::crypto
