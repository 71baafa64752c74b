#pragma once
// The API's success answers: a bare body (RespondSuccess) or the message
// envelope {["data",]"message"}, and the writing of encoded JSON that every
// answer shares.

#include <memory>
#include <string>
#include <string_view>

#include "platform/http/context.hpp"
#include "platform/json/json.hpp"

namespace utils {

using platform::http::Context;

inline constexpr std::string_view kJSONContentType = "application/json; charset=utf-8";

// Writes status and an already encoded JSON body.
void WriteJSON(Context& c, int status, std::string body);
// The same with an encoded body that other answers send too.
void WriteSharedJSON(Context& c, int status, std::shared_ptr<const platform::http::SharedBody> body);

// 204: the status alone, no body and no Content-Type. Otherwise `data`
// itself as the body.
template <class T>
void RespondSuccess(Context& c, int status, const T& data) {
    if (status == 204) {
        c.StatusOnly(204);
        return;
    }
    WriteJSON(c, status, platform::json::Encode(data));
}

// {"message": message}
void RespondWithMessage(Context& c, int status, std::string_view message);

// {"data": data, "message": message}; "data" is written even when it encodes
// as null.
template <class T>
void RespondWithMessage(Context& c, int status, std::string_view message, const T& data) {
    WriteJSON(c, status, platform::json::Encode(platform::json::Map().Set("data", data).Set("message", message)));
}

}  // namespace utils
