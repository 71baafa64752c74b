/*
 * Two request gates and helpers that read back what the first gate records. Authenticate turns a
 * valid bearer token into three context entries and passes the request on. RequireAdmin reads the
 * recorded role, so it must run after Authenticate in the chain. The readers give defaults for
 * absent or mistyped entries.
 */
#include "middleware/auth.hpp"

#include <any>
#include <string_view>

#include "models/vocabulary.hpp"
#include "utils/error.hpp"
#include "utils/jwt.hpp"

namespace middleware {
namespace {

using platform::http::Context;

// The value stored under key when it is a T; null when absent or another type.
template <class T>
const T* Stored(const Context& c, std::string_view key) {
    const std::any* value = c.Get(key);
    // std::any_cast on a pointer yields null when the held type differs, so a mistyped entry reads
    // as absent.
    return value != nullptr ? std::any_cast<T>(value) : nullptr;
}

// The token of "Bearer <token>": the value must split at single blanks into
// exactly those two parts.
std::optional<std::string_view> BearerToken(std::string_view header) {
    // For "Bearer abc", blank is 6 and the token is "abc"; "bearer abc" fails the case-sensitive
    // prefix, and "Bearer  abc" leaves " abc", which has a blank and fails.
    const size_t blank = header.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    if (header.substr(0, blank) != "Bearer") return std::nullopt;
    std::string_view token = header.substr(blank + 1);
    if (token.find(' ') != std::string_view::npos) return std::nullopt;
    return token;
}

void Authenticate(Context& c) {
    std::string_view header = c.GetHeader("Authorization");
    if (header.empty()) {
        utils::Unauthorized(c, "Missing authorization header");
        // Abort after the error answer keeps later handlers from running for a refused request.
        c.Abort();
        return;
    }
    auto token = BearerToken(header);
    if (!token) {
        utils::Unauthorized(c, "Invalid authorization header format");
        c.Abort();
        return;
    }
    auto claims = utils::ValidateToken(*token);
    if (!claims) {
        utils::Unauthorized(c, "Invalid or expired token");
        c.Abort();
        return;
    }
    // These keys are the ones RequireAdmin and the readers below look up.
    c.Set("user_id", claims->ID);
    c.Set("user_name", claims->Name);
    c.Set("user_role", claims->Role);
    c.Next();
}

void RequireAdmin(Context& c) {
    // A missing role means no authentication ran and gets 401; a present but non-admin role gets
    // 403.
    if (c.Get("user_role") == nullptr) {
        utils::Unauthorized(c, "Missing user role information");
        c.Abort();
        return;
    }
    const auto* role = Stored<std::string>(c, "user_role");
    if (role == nullptr || *role != models::kRoleAdmin) {
        utils::Forbidden(c, "Admin access required");
        c.Abort();
        return;
    }
    c.Next();
}

}  // namespace

platform::http::Handler AuthMiddleware() { return Authenticate; }
platform::http::Handler AdminMiddleware() { return RequireAdmin; }

std::optional<Caller> ReadCaller(const Context& c) {
    const auto* id = Stored<int64_t>(c, "user_id");
    if (id == nullptr) return std::nullopt;
    const auto* name = Stored<std::string>(c, "user_name");
    const auto* role = Stored<std::string>(c, "user_role");
    // Only the id is required; a missing or mistyped name or role becomes an empty string.
    return Caller{*id, name != nullptr ? *name : std::string(), role != nullptr ? *role : std::string()};
}

int64_t GetUserIDFromContext(const Context& c) {
    const auto* id = Stored<int64_t>(c, "user_id");
    // With no integer id recorded, 0 comes back, so callers cannot tell that from a real id of 0.
    return id != nullptr ? *id : 0;
}

std::string GetUserRoleFromContext(const Context& c) {
    const auto* role = Stored<std::string>(c, "user_role");
    return role != nullptr ? *role : std::string();
}

}  // namespace middleware
