#include "platform/json/writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "platform/json/utf8.hpp"

namespace platform::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Printable ASCII that is written as itself: everything but the quote, the
// backslash and the three characters escaped for embedding in HTML. A table,
// because this test runs for every byte of every answer.
constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> plain{};
    for (unsigned c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
    return plain;
}();

// The two-character escape of an ASCII byte, or 0 when it has none.
char ShortEscape(unsigned char c) {
    switch (c) {
        case '"':
            return '"';
        case '\\':
            return '\\';
        case '\n':
            return 'n';
        case '\r':
            return 'r';
        case '\t':
            return 't';
        case '\b':
            return 'b';
        case '\f':
            return 'f';
        default:
            return 0;
    }
}

char* WriteUnicodeEscape(char* p, unsigned code) {
    *p++ = '\\';
    *p++ = 'u';
    *p++ = kHex[(code >> 12) & 0xF];
    *p++ = kHex[(code >> 8) & 0xF];
    *p++ = kHex[(code >> 4) & 0xF];
    *p++ = kHex[code & 0xF];
    return p;
}

// No input byte becomes more than six output bytes ("\u00XX", "\ufffd", or
// the six of "\u2028" for its three).
constexpr size_t kMaxGrowth = 6;

// Long texts are escaped in pieces of about this many bytes, so the room
// set aside for the worst case stays small.
constexpr size_t kPiece = 4096;

// Writes text escaped at p; returns the end of what was written.
char* WriteEscaped(char* p, std::string_view text) {
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        // Most text is plain: copy each run of it in one piece.
        size_t plain = i;
        while (plain < size && kPlain[in[plain]]) ++plain;
        if (plain > i) {
            std::memcpy(p, in + i, plain - i);
            p += plain - i;
            i = plain;
            continue;
        }
        const unsigned char c = in[i];
        if (c < 0x80) {
            if (char escape = ShortEscape(c)) {
                *p++ = '\\';
                *p++ = escape;
            } else {
                p = WriteUnicodeEscape(p, c);  // control characters and < > &
            }
            ++i;
            continue;
        }
        size_t n = utf8::SequenceLength(text, i);
        if (n == 0) {
            p = WriteUnicodeEscape(p, 0xFFFD);
            ++i;
            continue;
        }
        // U+2028 and U+2029 end lines in JavaScript source.
        if (n == 3 && c == 0xE2 && in[i + 1] == 0x80 && (in[i + 2] == 0xA8 || in[i + 2] == 0xA9)) {
            p = WriteUnicodeEscape(p, 0x2000u | (in[i + 2] - 0x80u));
            i += n;
            continue;
        }
        std::memcpy(p, in + i, n);
        p += n;
        i += n;
    }
    return p;
}

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

void AppendQuoted(std::string& out, std::string_view text) {
    out += '"';
    while (!text.empty()) {
        // A piece never ends inside a UTF-8 sequence: it takes the (at most
        // three) continuation bytes that follow its end along.
        size_t piece = std::min(text.size(), kPiece);
        for (int extra = 0; extra < 3 && piece < text.size() && IsContinuationByte(text[piece]); ++extra) ++piece;
        const size_t start = out.size();
        // Room for the worst case, then trimmed to what was written; growing
        // beyond the capacity still doubles it, as any append would.
        out.resize_and_overwrite(start + piece * kMaxGrowth, [&](char* buffer, size_t) {
            return WriteEscaped(buffer + start, text.substr(0, piece)) - buffer;
        });
        text.remove_prefix(piece);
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
