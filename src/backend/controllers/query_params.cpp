/*
 * Reads one named value from a raw query string, and percent-encodes values for links built back
 * from it. QueryValue splits on & and =, turns + into spaces, and leaves %XX decoding to
 * DecodePath.
 */
#include "controllers/query_params.hpp"

#include <fmt/format.h>

#include "platform/http/url.hpp"

namespace controllers {

std::optional<std::string> QueryValue(std::string_view rawQuery, std::string_view name) {
    while (!rawQuery.empty()) {
        const size_t end = rawQuery.find('&');
        std::string_view pair = rawQuery.substr(0, end);
        // A pair with no '=' matches by its whole text and gives an empty value.
        rawQuery = end == std::string_view::npos ? std::string_view() : rawQuery.substr(end + 1);
        const size_t eq = pair.find('=');
        if (pair.substr(0, eq) != name) continue;
        std::string value(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
        for (char& ch : value)
            if (ch == '+') ch = ' ';
        return platform::http::DecodePath(value);
    }
    return std::nullopt;
}

std::string EncodeQueryValue(std::string_view value) {
    std::string out;
    for (unsigned char ch : value) {
        const bool unreserved = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                                ch == '-' || ch == '.' || ch == '_' || ch == '~';
        if (unreserved)
            out += static_cast<char>(ch);
        else
            out += fmt::format("%{:02X}", ch);
    }
    return out;
}

}  // namespace controllers
