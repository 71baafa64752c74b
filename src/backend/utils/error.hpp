#pragma once
// The API's error answers and the server-side error log. A handler or gate
// answers through exactly one of these operations (or one of utils/response.hpp)
// and returns; 500 answers carry only the caller's fixed message, the
// underlying error goes only to the log.
//
// Shape: the error envelope ErrorResponse {"code","message"[,"details"]}.

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/http/context.hpp"
#include "platform/json/json.hpp"
#include "platform/log/line_limiter.hpp"
#include "platform/result.hpp"
#include "utils/response.hpp"

namespace utils {

using platform::http::Context;

struct ErrorResponse {
    int64_t Code = 0;
    std::string Message;
    std::string Details;  // the first detail; left out when empty
};

constexpr auto JsonFields(std::type_identity<ErrorResponse>) {
    using namespace platform::json;
    return Table<ErrorResponse>("ErrorResponse", Field("code", &ErrorResponse::Code),
                                Field("message", &ErrorResponse::Message),
                                Field("details", &ErrorResponse::Details, kOmitEmpty));
}

void RespondErrorWithDetail(Context& c, int status, std::string_view message, std::string_view detail);

// Status `status`, body ErrorResponse{status, message, first detail}; details
// after the first are ignored.
template <class... Details>
requires(std::convertible_to<const Details&, std::string_view>&&...) void RespondError(Context& c, int status,
                                                                                       std::string_view message,
                                                                                       const Details&... details) {
    std::string_view first;
    (void)((first = details, true) || ...);  // || stops after the first
    RespondErrorWithDetail(c, status, message, first);
}

template <class... Details>
requires(std::convertible_to<const Details&, std::string_view>&&...) void BadRequest(Context& c,
                                                                                     std::string_view message,
                                                                                     const Details&... details) {
    RespondError(c, 400, message, details...);
}
void Unauthorized(Context& c, std::string_view message);
void Forbidden(Context& c, std::string_view message);
void NotFound(Context& c, std::string_view message);
void Conflict(Context& c, std::string_view message);

// The answer to a request the server refused before routing it (too
// large, malformed, no worker free): under /api the error envelope with the
// refusal's status and text; elsewhere nothing, which leaves the engine's
// plain-text answer.
void RespondRefusal(Context& c);

// Logs "[ERROR] <message>: <error text>", then answers 500 with the message
// alone; the error's text never reaches the client. With a limiter set
// (SetErrorLogLimiter), lines of one client and message beyond its limits
// are held back and counted: the next line written tells how many with
// " (N more like it from <client> held back)", and once the client has been
// quiet a while a line of its own does ("[ERROR] <message>: N more like it
// from <client> held back").
void InternalServerError(Context& c, std::string_view message, const platform::Error& err);

// The limiter of InternalServerError's lines; none (every line written)
// until set, once, at start.
void SetErrorLogLimiter(std::shared_ptr<platform::log::LineLimiter> limiter);

// "[ERROR] <message>: <error text>", or "[ERROR] <message>" when err is null.
void LogError(std::string_view message, const platform::Error* err = nullptr);

}  // namespace utils
