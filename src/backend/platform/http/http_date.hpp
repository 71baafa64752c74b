#pragma once
// HTTP dates: written as IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT"),
// read in any of the three forms HTTP/1.1 recipients accept.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace platform::http {

std::string FormatHttpDate(std::time_t seconds);

// IMF-fixdate, the obsolete RFC 850 form ("Sunday, 06-Nov-94 08:49:37 GMT")
// or the asctime form ("Sun Nov  6 08:49:37 1994"); nullopt otherwise.
std::optional<std::time_t> ParseHttpDate(std::string_view text);

}  // namespace platform::http
