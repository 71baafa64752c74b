#pragma once
// Request gates. The authentication gate admits requests that carry
// "Authorization: Bearer <valid token>" and records the caller in the request
// context ("user_id" int64_t, "user_name" and "user_role" std::string); the
// role gate admits only callers whose recorded role is "Admin". A refusing
// gate answers with an error envelope and stops the chain.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/http/context.hpp"

namespace middleware {

platform::http::Handler AuthMiddleware();
platform::http::Handler AdminMiddleware();

// The caller as the authentication gate recorded it.
struct Caller {
    int64_t id = 0;
    std::string name;  // empty when not recorded as a text
    std::string role;  // empty when not recorded as a text
};

// The recorded caller; nullopt unless an id is recorded as an integer.
std::optional<Caller> ReadCaller(const platform::http::Context& c);

// The caller's id; 0 when absent or not an integer.
int64_t GetUserIDFromContext(const platform::http::Context& c);
// The caller's role; empty when absent or not a text.
std::string GetUserRoleFromContext(const platform::http::Context& c);

}  // namespace middleware
