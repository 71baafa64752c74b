#include "middleware/auth.hpp"

#include <any>
#include <string_view>

#include "utils/error.hpp"
#include "utils/jwt.hpp"

namespace middleware {
namespace {

using platform::http::Context;

// The token of "Bearer <token>": the value must split at single blanks into
// exactly those two parts.
std::optional<std::string_view> BearerToken(std::string_view header) {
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
    c.Set("user_id", (*claims)->ID);
    c.Set("user_name", (*claims)->Name);
    c.Set("user_role", (*claims)->Role);
    c.Next();
}

void RequireAdmin(Context& c) {
    const std::any* role = c.Get("user_role");
    if (role == nullptr) {
        utils::Unauthorized(c, "Missing user role information");
        c.Abort();
        return;
    }
    const auto* text = std::any_cast<std::string>(role);
    if (text == nullptr || *text != "Admin") {
        utils::Forbidden(c, "Admin access required");
        c.Abort();
        return;
    }
    c.Next();
}

}  // namespace

platform::http::Handler AuthMiddleware() { return Authenticate; }
platform::http::Handler AdminMiddleware() { return RequireAdmin; }

int64_t GetUserIDFromContext(const Context& c) {
    const std::any* value = c.Get("user_id");
    const auto* id = value != nullptr ? std::any_cast<int64_t>(value) : nullptr;
    return id != nullptr ? *id : 0;
}

std::string GetUserRoleFromContext(const Context& c) {
    const std::any* value = c.Get("user_role");
    const auto* role = value != nullptr ? std::any_cast<std::string>(value) : nullptr;
    return role != nullptr ? *role : std::string();
}

}  // namespace middleware
