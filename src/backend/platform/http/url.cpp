/*
 * Converts URL paths between raw and percent-escaped form and escapes HTML text; each function is
 * one pass over the input bytes into a string reserved to the input's size.
 */
#include "platform/http/url.hpp"

#include <cstring>

namespace platform::http {
namespace {

// Value of one hex digit in either case, or -1 for any other character so the caller can reject
// the escape.
int HexValue(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

bool StaysInPath(unsigned char ch) {
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) return true;
    // strchr also matches the terminating NUL of the set, so byte 0 is excluded here and ends up
    // escaped.
    return ch != 0 && std::strchr("-._~!$&'()*+,;=:@/", ch) != nullptr;
}

}  // namespace

std::optional<std::string> DecodePath(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            out.push_back(raw[i]);
            continue;
        }
        // A '%' needs two more bytes: "/a%4" fails, "/a%41" gives "/aA", and "%2F" becomes a plain
        // '/' in the result.
        if (i + 2 >= raw.size()) return std::nullopt;
        int hi = HexValue(raw[i + 1]);
        int lo = HexValue(raw[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

std::string EscapePath(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (char ch : path) {
        auto byte = static_cast<unsigned char>(ch);
        if (StaysInPath(byte)) {
            out.push_back(ch);
        } else {
            // High nibble then low nibble, uppercase: a space becomes "%20", byte 0xE9 becomes
            // "%E9".
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 15]);
        }
    }
    return out;
}

std::string EscapeHTML(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        switch (ch) {
            case '&':
                out.append("&amp;");
                break;
            case '<':
                out.append("&lt;");
                break;
            case '>':
                out.append("&gt;");
                break;
            case '"':
                out.append("&#34;");
                break;
            case '\'':
                out.append("&#39;");
                break;
            default:
                out.push_back(ch);
        }
    }
    return out;
}

}  // namespace platform::http
