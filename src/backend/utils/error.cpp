#include "utils/error.hpp"

#include "platform/log/log.hpp"

namespace utils {
namespace {

bool AllowsBody(int status) { return !(status >= 100 && status < 200) && status != 204 && status != 304; }

}  // namespace

void WriteJSON(Context& c, int status, std::string body) {
    if (!AllowsBody(status)) body.clear();
    c.Data(status, kJSONContentType, std::move(body));
}

void WriteSharedJSON(Context& c, int status, std::shared_ptr<const platform::http::SharedBody> body) {
    if (!AllowsBody(status)) return WriteJSON(c, status, {});
    c.SharedData(status, kJSONContentType, std::move(body));
}

void RespondErrorWithDetail(Context& c, int status, std::string_view message, std::string_view detail) {
    ErrorResponse response{status, std::string(message), std::string(detail)};
    WriteJSON(c, status, platform::json::Encode(response));
}

void RespondWithMessage(Context& c, int status, std::string_view message) {
    WriteJSON(c, status, platform::json::Encode(platform::json::Map().Set("message", message)));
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
