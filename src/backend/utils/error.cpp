#include "utils/error.hpp"

#include "platform/log/log.hpp"

namespace utils {

void RespondErrorWithDetail(Context& c, int status, std::string_view message, std::string_view detail) {
    ErrorResponse response{status, std::string(message), std::string(detail)};
    WriteJSON(c, status, platform::json::Encode(response));
}

void Unauthorized(Context& c, std::string_view message) { RespondError(c, 401, message); }
void Forbidden(Context& c, std::string_view message) { RespondError(c, 403, message); }
void NotFound(Context& c, std::string_view message) { RespondError(c, 404, message); }
void Conflict(Context& c, std::string_view message) { RespondError(c, 409, message); }

void RespondRefusal(Context& c) {
    std::string_view path = c.Path();
    if (path == "/api" || path.starts_with("/api/")) RespondError(c, c.StatusCode(), c.RefusalMessage());
}

void InternalServerError(Context& c, std::string_view message, const platform::Error& err) {
    LogError(message, &err);
    RespondError(c, 500, message);
}

void LogError(std::string_view message, const platform::Error* err) {
    if (err != nullptr)
        platform::log::Printf("[ERROR] {}: {}", message, err->Text());
    else
        platform::log::Printf("[ERROR] {}", message);
}

}  // namespace utils
