#pragma once
// Signed bearer tokens: JSON Web Tokens in compact form, issued with HS256
// under the process-wide key from JWT_SECRET, valid for 24 hours. Verification
// also accepts HS384 and HS512 under the same key; every other algorithm,
// "none" included, is refused.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/json/fields.hpp"
#include "platform/result.hpp"

namespace utils {

// The token's payload. Registered claims sit beside "id", "name" and "role"
// and are left out when empty; times are whole seconds since the epoch (read
// back from any JSON number, the fraction cut off).
struct Claims {
    int64_t ID = 0;
    std::string Name;
    std::string Role;
    std::string Issuer;                                // "iss"
    std::string Subject;                               // "sub"
    std::optional<std::vector<std::string>> Audience;  // "aud"
    std::optional<int64_t> ExpiresAt;                  // "exp"
    std::optional<int64_t> NotBefore;                  // "nbf"
    std::optional<int64_t> IssuedAt;                   // "iat"
    std::string TokenID;                               // "jti"
};

constexpr auto JsonFields(std::type_identity<Claims>) {
    using namespace platform::json;
    return Table<Claims>(
        "Claims", Field("id", &Claims::ID), Field("name", &Claims::Name), Field("role", &Claims::Role),
        Field("iss", &Claims::Issuer, kOmitEmpty), Field("sub", &Claims::Subject, kOmitEmpty),
        Field("aud", &Claims::Audience, kOmitEmpty), Field("exp", &Claims::ExpiresAt, kOmitEmpty | kAnyNumber),
        Field("nbf", &Claims::NotBefore, kOmitEmpty | kAnyNumber),
        Field("iat", &Claims::IssuedAt, kOmitEmpty | kAnyNumber), Field("jti", &Claims::TokenID, kOmitEmpty));
}

inline constexpr int64_t kTokenLifetimeSeconds = int64_t{24} * 60 * 60;

// Reads the signing key from JWT_SECRET (its bytes as they stand). Fails,
// with one line that says how to set it, when the variable is unset or empty:
// the server refuses to start without a key. Call before serving; the key is
// only read afterwards.
platform::Status InitJWTSecret();

// A token for the member, issued now and expiring 24 hours later.
platform::Result<std::string> GenerateToken(int64_t id, std::string_view name, std::string_view role);

// The token's claims when its signature and times are valid now; otherwise an
// error "invalid token: <cause>".
platform::Result<Claims> ValidateToken(std::string_view tokenString);

// The same two operations with the clock given (tests, tools).
platform::Result<std::string> GenerateTokenAt(int64_t id, std::string_view name, std::string_view role,
                                              std::chrono::system_clock::time_point now);
platform::Result<Claims> ValidateTokenAt(std::string_view tokenString, std::chrono::system_clock::time_point now);

}  // namespace utils
