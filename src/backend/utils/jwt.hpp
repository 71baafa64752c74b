#pragma once
// Signed bearer tokens (JSON Web Tokens, HS256, valid for 24 hours).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace utils {

struct Claims {
    int64_t ID = 0;
    std::string Name;
    std::string Role;
    std::string Issuer;                     // "iss"
    std::string Subject;                    // "sub"
    std::optional<std::vector<std::string>> Audience;  // "aud"
    std::optional<int64_t> ExpiresAt;       // "exp", seconds since the epoch
    std::optional<int64_t> NotBefore;       // "nbf"
    std::optional<int64_t> IssuedAt;        // "iat"
    std::string TokenID;                    // "jti"
};

// Reads JWT_SECRET once; fails when it is unset or empty.
platform::Status InitJWTSecret();

platform::Result<std::string> GenerateToken(int64_t id, std::string_view name, std::string_view role);
platform::Result<std::unique_ptr<Claims>> ValidateToken(std::string_view tokenString);

}  // namespace utils
