/*
 * Writes JSON answers under one Content-Type, emptying the body for statuses that may not carry
 * one; the shared-body writer falls back to the plain one in that case.
 */
#include "utils/response.hpp"

namespace utils {
namespace {

// 1xx, 204 and 304 answers carry no body in HTTP.
bool AllowsBody(int status) { return !(status >= 100 && status < 200) && status != 204 && status != 304; }

}  // namespace

void WriteJSON(Context& c, int status, std::string body) {
    // Only the body is dropped; the status and content type still go out through c.Data.
    if (!AllowsBody(status)) body.clear();
    c.Data(status, kJSONContentType, std::move(body));
}

void WriteSharedJSON(Context& c, int status, std::shared_ptr<const platform::http::SharedBody> body) {
    // A shared body is never sent with such a status; the empty string path is used instead.
    if (!AllowsBody(status)) return WriteJSON(c, status, {});
    c.SharedData(status, kJSONContentType, std::move(body));
}

void RespondWithMessage(Context& c, int status, std::string_view message) {
    WriteJSON(c, status, platform::json::Encode(platform::json::Map().Set("message", message)));
}

}  // namespace utils
