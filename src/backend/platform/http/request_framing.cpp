/*
 * Validates the syntax of a Host value and tallies the codings of Transfer-Encoding fields for the
 * request parser. IsValidHost separates a bracketed IP literal or a name from an optional port and
 * checks each part character by character. TransferCodings::Add splits one field value on commas
 * and counts chunked and other codings. The counts accumulate across calls, so several fields are
 * judged together by the header's query methods.
 */
#include "platform/http/request_framing.hpp"

#include <strings.h>

namespace platform::http {
namespace {

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }
bool IsHexDigit(char ch) { return IsDigit(ch) || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'); }
bool IsAlpha(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }

// unreserved / sub-delims of a URI's reg-name, and '%' of pct-encoded.
bool IsRegNameChar(char ch) {
    if (IsAlpha(ch) || IsDigit(ch)) return true;
    switch (ch) {
        case '-':
        case '.':
        case '_':
        case '~':
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case ';':
        case '=':
        case '%':
            return true;
        default:
            return false;
    }
}

bool IsRegName(std::string_view name) {
    for (size_t i = 0; i < name.size(); ++i) {
        if (!IsRegNameChar(name[i])) return false;
        // A '%' needs two hex digits after it: "a%41" passes, while "a%4" fails because i + 2
        // reaches the end.
        if (name[i] == '%' && (i + 2 >= name.size() || !IsHexDigit(name[i + 1]) || !IsHexDigit(name[i + 2])))
            return false;
    }
    return true;
}

// The characters of an IPv6 address or an IPvFuture literal between the
// brackets; nothing here reads the address itself.
bool IsIpLiteral(std::string_view inside) {
    if (inside.empty()) return false;
    for (char ch : inside)
        if (ch == '%' || (!IsRegNameChar(ch) && ch != ':')) return false;
    return true;
}

// An empty port passes, since the loop finds no non-digit.
bool IsPort(std::string_view port) {
    for (char ch : port)
        if (!IsDigit(ch)) return false;
    return true;
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

bool IsValidHost(std::string_view value) {
    if (value.empty()) return false;
    std::string_view host = value;
    std::string_view port;
    if (value.front() == '[') {
        auto close = value.find(']');
        // "[]" gives an empty inside and fails; a missing ']' fails too.
        if (close == std::string_view::npos || !IsIpLiteral(value.substr(1, close - 1))) return false;
        std::string_view rest = value.substr(close + 1);
        // Only nothing or ":port" may follow the bracket; "[::1]x" fails, while "[::1]:" passes
        // with an empty port.
        if (!rest.empty() && rest.front() != ':') return false;
        return rest.empty() || IsPort(rest.substr(1));
    }
    // Splits at the first colon: "example.com:8080" gives host "example.com" and port "8080". An
    // unbracketed IPv6 address such as "::1" gives an empty host and fails.
    if (auto colon = value.find(':'); colon != std::string_view::npos) {
        host = value.substr(0, colon);
        port = value.substr(colon + 1);
    }
    // ":80" fails on the empty host.
    return !host.empty() && IsRegName(host) && IsPort(port);
}

void TransferCodings::Add(std::string_view value) {
    while (true) {
        auto comma = value.find(',');
        std::string_view item = value.substr(0, comma);
        // A coding's parameters do not change which coding it is.
        item = TrimBlanks(item.substr(0, item.find(';')));
        // Empty items from ",," or a trailing comma count as nothing.
        if (!item.empty()) {
            // Exactly seven letters in any case: "CHUNKED" counts as chunked, "chunkedx" as
            // another coding. "gzip, chunked" adds one to each count.
            if (item.size() == 7 && strncasecmp(item.data(), "chunked", 7) == 0)
                ++chunked_;
            else
                ++others_;
        }
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
}

}  // namespace platform::http
