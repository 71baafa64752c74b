#include "platform/json/writer.hpp"

#include <charconv>

#include "platform/json/utf8.hpp"

namespace platform::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendUnicodeEscape(std::string& out, unsigned code) {
    out += "\\u";
    out += kHex[(code >> 12) & 0xF];
    out += kHex[(code >> 8) & 0xF];
    out += kHex[(code >> 4) & 0xF];
    out += kHex[code & 0xF];
}

// The escape for an ASCII byte, or nullptr when it is written as itself.
const char* ShortEscape(unsigned char c) {
    switch (c) {
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\t':
            return "\\t";
        case '\b':
            return "\\b";
        case '\f':
            return "\\f";
        default:
            return nullptr;
    }
}

// Printable ASCII that is written as itself: everything but the quote, the
// backslash and the three characters escaped for embedding in HTML.
bool IsPlain(unsigned char c) {
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}

}  // namespace

void AppendQuoted(std::string& out, std::string_view text) {
    out += '"';
    size_t i = 0;
    while (i < text.size()) {
        // Most text is plain: copy each run of it in one piece.
        size_t plain = i;
        while (plain < text.size() && IsPlain(static_cast<unsigned char>(text[plain]))) ++plain;
        if (plain > i) {
            out.append(text, i, plain - i);
            i = plain;
            continue;
        }
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (const char* escape = ShortEscape(c)) {
                out += escape;
            } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
                AppendUnicodeEscape(out, c);
            } else {
                out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        size_t n = utf8::SequenceLength(text, i);
        if (n == 0) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        // U+2028 and U+2029 end lines in JavaScript source.
        if (n == 3 && c == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80) {
            auto last = static_cast<unsigned char>(text[i + 2]);
            if (last == 0xA8 || last == 0xA9) {
                AppendUnicodeEscape(out, 0x2000u | (last - 0x80u));
                i += n;
                continue;
            }
        }
        out.append(text.substr(i, n));
        i += n;
    }
    out += '"';
}

void AppendInteger(std::string& out, int64_t value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void AppendUnsigned(std::string& out, uint64_t value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void Map::AppendTo(std::string& out) const {
    out += '{';
    bool first = true;
    for (const auto& [key, encoded] : entries_) {
        if (!first) out += ',';
        first = false;
        AppendQuoted(out, key);
        out += ':';
        out += encoded;
    }
    out += '}';
}

}  // namespace platform::json
