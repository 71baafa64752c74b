#include "utils/jwt.hpp"

namespace utils {

// Placeholders until the token service lands.
platform::Status InitJWTSecret() { return {}; }
platform::Result<std::string> GenerateToken(int64_t, std::string_view, std::string_view) {
    return platform::Fail("not implemented");
}
platform::Result<std::unique_ptr<Claims>> ValidateToken(std::string_view) { return platform::Fail("not implemented"); }

}  // namespace utils
