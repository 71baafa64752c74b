/*
 * Chooses a content type for a served file, either from its name's extension through a case-blind
 * table lookup or from its leading bytes. Sniffing first looks for an HTML tag or an XML
 * declaration after leading whitespace. It then tries the fixed byte signatures against the
 * untrimmed start, in table order. Failing both, it calls the content text unless it holds a
 * control byte that text does not carry. In every table the first hit wins.
 */
#include "platform/http/mime.hpp"

#include <strings.h>

#include <algorithm>
#include <array>

namespace platform::http {
namespace {

struct ExtensionType {
    std::string_view extension;
    std::string_view type;
};

// Searched linearly and without letter case, so ".PNG" finds "image/png". Each extension appears
// only once, so the order of entries does not change any result.
constexpr std::array kExtensionTypes = {
    ExtensionType{".html", "text/html; charset=utf-8"},
    ExtensionType{".htm", "text/html; charset=utf-8"},
    ExtensionType{".css", "text/css; charset=utf-8"},
    ExtensionType{".js", "text/javascript; charset=utf-8"},
    ExtensionType{".mjs", "text/javascript; charset=utf-8"},
    ExtensionType{".json", "application/json"},
    ExtensionType{".map", "application/json"},
    ExtensionType{".webmanifest", "application/manifest+json"},
    ExtensionType{".txt", "text/plain; charset=utf-8"},
    ExtensionType{".csv", "text/csv; charset=utf-8"},
    ExtensionType{".md", "text/markdown; charset=utf-8"},
    ExtensionType{".xml", "text/xml; charset=utf-8"},
    ExtensionType{".svg", "image/svg+xml"},
    ExtensionType{".png", "image/png"},
    ExtensionType{".jpg", "image/jpeg"},
    ExtensionType{".jpeg", "image/jpeg"},
    ExtensionType{".gif", "image/gif"},
    ExtensionType{".webp", "image/webp"},
    ExtensionType{".avif", "image/avif"},
    ExtensionType{".ico", "image/x-icon"},
    ExtensionType{".bmp", "image/bmp"},
    ExtensionType{".woff", "font/woff"},
    ExtensionType{".woff2", "font/woff2"},
    ExtensionType{".ttf", "font/ttf"},
    ExtensionType{".otf", "font/otf"},
    ExtensionType{".pdf", "application/pdf"},
    ExtensionType{".wasm", "application/wasm"},
    ExtensionType{".zip", "application/zip"},
    ExtensionType{".gz", "application/gzip"},
    ExtensionType{".mp3", "audio/mpeg"},
    ExtensionType{".wav", "audio/wav"},
    ExtensionType{".ogg", "audio/ogg"},
    ExtensionType{".mp4", "video/mp4"},
    ExtensionType{".webm", "video/webm"},
};

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    // Sizes are compared first, so strncasecmp never reads past the shorter view, and a prefix
    // such as ".htm" never matches ".html".
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Bytes that never occur in text (control characters other than the usual
// whitespace and escape).
bool IsBinaryByte(unsigned char b) {
    // Example: vertical tab 0x0B counts as binary even though isspace treats it as whitespace,
    // while form feed 0x0C does not.
    return b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F);
}

// These are the bytes skipped before the HTML and XML checks; vertical tab is not among them.
bool IsWhitespace(unsigned char b) { return b == '\t' || b == '\n' || b == '\x0c' || b == '\r' || b == ' '; }

// A signature that must match exactly at the start of the content; '?' in
// the mask position lets any byte pass.
struct ExactSignature {
    std::string_view pattern;
    std::string_view anyMask;  // same length as pattern: '?' = any byte
    std::string_view type;
};

bool Matches(std::string_view content, const ExactSignature& s) {
    // Content shorter than the pattern never matches, so an empty file falls through to the text
    // check.
    if (content.size() < s.pattern.size()) return false;
    for (std::size_t i = 0; i < s.pattern.size(); ++i) {
        // An empty mask means every byte must match exactly.
        bool any = !s.anyMask.empty() && s.anyMask[i] == '?';
        if (!any && content[i] != s.pattern[i]) return false;
    }
    return true;
}

using namespace std::string_view_literals;

// The sv literals keep their embedded zero bytes in the size, whereas a plain C string would end
// at the first one. In the RIFF entries the mask lets bytes 4 to 7 be anything.
constexpr std::array kExactSignatures = {
    ExactSignature{"%PDF-"sv, ""sv, "application/pdf"sv},
    ExactSignature{"%!PS-Adobe-"sv, ""sv, "application/postscript"sv},
    ExactSignature{"\xFE\xFF"sv, ""sv, "text/plain; charset=utf-16be"sv},
    ExactSignature{"\xFF\xFE"sv, ""sv, "text/plain; charset=utf-16le"sv},
    ExactSignature{"\xEF\xBB\xBF"sv, ""sv, "text/plain; charset=utf-8"sv},
    ExactSignature{"\x00\x00\x01\x00"sv, ""sv, "image/x-icon"sv},
    ExactSignature{"\x00\x00\x02\x00"sv, ""sv, "image/x-icon"sv},
    ExactSignature{"BM"sv, ""sv, "image/bmp"sv},
    ExactSignature{"GIF87a"sv, ""sv, "image/gif"sv},
    ExactSignature{"GIF89a"sv, ""sv, "image/gif"sv},
    ExactSignature{"RIFF\0\0\0\0WEBPVP"sv, "....????......"sv, "image/webp"sv},
    ExactSignature{"\x89PNG\r\n\x1A\n"sv, ""sv, "image/png"sv},
    ExactSignature{"\xFF\xD8\xFF"sv, ""sv, "image/jpeg"sv},
    ExactSignature{"RIFF\0\0\0\0WAVE"sv, "....????...."sv, "audio/wav"sv},
    ExactSignature{"OggS\x00"sv, ""sv, "application/ogg"sv},
    ExactSignature{"ID3"sv, ""sv, "audio/mpeg"sv},
    ExactSignature{"\x1A\x45\xDF\xA3"sv, ""sv, "video/webm"sv},
    ExactSignature{"wOFF"sv, ""sv, "font/woff"sv},
    ExactSignature{"wOF2"sv, ""sv, "font/woff2"sv},
    ExactSignature{"\x00\x01\x00\x00"sv, ""sv, "font/ttf"sv},
    ExactSignature{"OTTO"sv, ""sv, "font/otf"sv},
    ExactSignature{"ttcf"sv, ""sv, "font/collection"sv},
    ExactSignature{"\x1F\x8B\x08"sv, ""sv, "application/x-gzip"sv},
    ExactSignature{"PK\x03\x04"sv, ""sv, "application/zip"sv},
    ExactSignature{"Rar!\x1A\x07\x00"sv, ""sv, "application/x-rar-compressed"sv},
    ExactSignature{"Rar!\x1A\x07\x01\x00"sv, ""sv, "application/x-rar-compressed"sv},
    ExactSignature{"\x00\x61\x73\x6D"sv, ""sv, "application/wasm"sv},
};

// Tags that mark HTML when they open the content (after whitespace), compared
// without letter case and followed by a blank or ">".
constexpr std::array kHtmlMarkers = {
    "<!DOCTYPE HTML"sv, "<HTML"sv, "<HEAD"sv,  "<SCRIPT"sv, "<IFRAME"sv, "<H1"sv,   "<DIV"sv, "<FONT"sv,
    "<TABLE"sv,         "<A"sv,    "<STYLE"sv, "<TITLE"sv,  "<B"sv,      "<BODY"sv, "<BR"sv,  "<P"sv,
    "<!--"sv,
};

// One byte past the marker must exist, hence the skip when the content is not longer than the
// marker. For example, "<p>" matches "<P" through the '>', while "<pre>" does not because 'r'
// follows. For the same reason "<BODY" never matches as "<B".
bool StartsWithHtmlMarker(std::string_view content) {
    for (std::string_view marker : kHtmlMarkers) {
        if (content.size() <= marker.size()) continue;
        if (!SameIgnoringCase(content.substr(0, marker.size()), marker)) continue;
        char next = content[marker.size()];
        if (next == ' ' || next == '>') return true;
    }
    return false;
}

}  // namespace

std::string_view TypeByExtension(std::string_view extension) {
    // An empty or unknown extension finds no entry and yields an empty view.
    for (const auto& entry : kExtensionTypes)
        if (SameIgnoringCase(entry.extension, extension)) return entry.type;
    return {};
}

std::string_view ExtensionOf(std::string_view path) {
    // Examples: "/a/b.tar.gz" gives ".gz"; "/a.b/c" gives an empty view because only the last
    // element is searched; ".bashrc" gives the whole name.
    auto slash = path.find_last_of('/');
    std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = base.find_last_of('.');
    return dot == std::string_view::npos ? std::string_view{} : base.substr(dot);
}

std::string_view DetectContentType(std::string_view content) {
    // Only the first kSniffLength bytes are judged, so a control byte later in a large file does
    // not make the file binary.
    content = content.substr(0, std::min(content.size(), kSniffLength));

    // Whitespace is skipped only for the tag checks; the byte signatures are tested against the
    // untrimmed start.
    std::string_view trimmed = content;
    while (!trimmed.empty() && IsWhitespace(static_cast<unsigned char>(trimmed.front()))) trimmed.remove_prefix(1);
    if (StartsWithHtmlMarker(trimmed)) return "text/html; charset=utf-8";
    // Unlike the HTML markers, this check is case-sensitive.
    if (trimmed.starts_with("<?xml")) return "text/xml; charset=utf-8";

    for (const auto& signature : kExactSignatures)
        if (Matches(content, signature)) return signature.type;

    // Reached only when no tag or signature matched. An empty body contains no binary byte and is
    // therefore called text.
    bool binary = std::any_of(content.begin(), content.end(),
                              [](char ch) { return IsBinaryByte(static_cast<unsigned char>(ch)); });
    return binary ? "application/octet-stream" : "text/plain; charset=utf-8";
}

}  // namespace platform::http
