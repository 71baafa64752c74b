#pragma once
// Cross-origin resource sharing: the response headers that let browser
// scripts of other origins call the server, and the answer to preflights.

#include <chrono>
#include <string>
#include <vector>

#include "platform/http/context.hpp"

namespace platform::http {

struct CorsConfig {
    // "*" admits every origin (the answer then carries "*", never the
    // request's Origin); otherwise exact origins.
    std::vector<std::string> AllowOrigins;
    std::vector<std::string> AllowMethods;
    std::vector<std::string> AllowHeaders;
    std::vector<std::string> ExposeHeaders;
    bool AllowCredentials = false;
    std::chrono::seconds MaxAge{0};
};

// The header sets are derived once here; the handler only copies them.
// Requests without Origin, or whose Origin is "http://" or "https://" plus
// their own Host, pass untouched. A cross-origin OPTIONS request is answered
// 204 with the preflight set and ends the chain; other cross-origin requests
// get the ordinary set and go on. An origin outside a non-wildcard list is
// refused with 403. A request the server refused (Context::IsRefused) only
// gets the ordinary set, when its origin is admitted.
Handler Cors(const CorsConfig& config);

// Lower-cased, trimmed, de-duplicated (first kept) list, for the derivation.
std::vector<std::string> NormalizeList(const std::vector<std::string>& items);
// "content-type" -> "Content-Type".
std::string CanonicalHeaderName(std::string_view name);

}  // namespace platform::http
