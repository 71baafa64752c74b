/*
 * Checks the MIME helpers and the HTTP date helpers against tables of expected results. It covers
 * type lookup by extension, extension extraction from a path, content sniffing of leading bytes,
 * and formatting and parsing of HTTP dates. Each table-driven loop streams the case's input or
 * name after the assertion, so a failing row identifies itself. Binary inputs use the s literal
 * suffix so that embedded NUL bytes stay in the std::string instead of ending it.
 */
#include "platform/http/mime.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/http/http_date.hpp"

namespace {

using namespace std::string_literals;
using platform::http::DetectContentType;
using platform::http::ExtensionOf;
using platform::http::TypeByExtension;

// Lookup is expected to ignore letter case (".HTML", ".Jpg") and to require the leading dot.
// "html" without it, an unknown extension and the empty string all map to the empty string.
TEST(Mime, TypeByExtension) {
    struct Case {
        std::string_view extension;
        std::string_view type;
    };
    const Case cases[] = {
        {".html", "text/html; charset=utf-8"},
        {".HTML", "text/html; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".Jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".txt", "text/plain; charset=utf-8"},
        {".xyz", ""},
        {"", ""},
        {"html", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(TypeByExtension(c.extension), c.type) << c.extension;
}

// Only the text after the last slash is searched, so a dot in a directory name ("dir.d/plain")
// yields no extension. Only the last dot counts, so "archive.tar.gz" gives ".gz". A trailing dot
// gives "." rather than the empty string.
TEST(Mime, ExtensionOfLooksAtTheLastPathElementOnly) {
    EXPECT_EQ(ExtensionOf("../static/app.js"), ".js");
    EXPECT_EQ(ExtensionOf("archive.tar.gz"), ".gz");
    EXPECT_EQ(ExtensionOf("../static/README"), "");
    EXPECT_EQ(ExtensionOf("dir.d/plain"), "");
    EXPECT_EQ(ExtensionOf("trailing."), ".");
}

// HTML markers are found after leading whitespace, and a tag must end where the marker ends, so
// "<pre>" is not taken for "<p". Empty content is plain text. A RIFF header counts as WebP only
// when the WebP tag follows; otherwise, as with control bytes, the generic binary type is
// returned. Valid UTF-8 with CR LF stays plain text.
TEST(Mime, DetectContentType) {
    struct Case {
        std::string name;
        // std::string rather than string_view, so that cases built with the s suffix keep their
        // embedded NUL bytes.
        std::string content;
        std::string_view type;
    };
    const Case cases[] = {
        {"empty", "", "text/plain; charset=utf-8"},
        {"doctype after whitespace", " \n\t<!DOCTYPE html><html></html>", "text/html; charset=utf-8"},
        {"html lower case", "<html><body>x", "text/html; charset=utf-8"},
        {"comment", "<!-- note -->", "text/html; charset=utf-8"},
        {"paragraph", "<p>hello</p>", "text/html; charset=utf-8"},
        {"tag prefix is not a marker", "<pre>x</pre>", "text/plain; charset=utf-8"},
        {"xml", "<?xml version=\"1.0\"?><a/>", "text/xml; charset=utf-8"},
        {"pdf", "%PDF-1.7\n", "application/pdf"},
        {"png", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, "image/png"},
        {"gif", "GIF89a\x01\0\x01\0"s, "image/gif"},
        {"jpeg", "\xFF\xD8\xFF\xE0\0\x10JFIF"s, "image/jpeg"},
        {"webp", "RIFF\x24\0\0\0WEBPVP8 "s, "image/webp"},
        {"riff that is not webp", "RIFF\x24\0\0\0AVI LIST"s, "application/octet-stream"},
        {"ico", "\0\0\x01\0\x01\0"s, "image/x-icon"},
        {"bmp", "BM\x36\0\0\0"s, "image/bmp"},
        {"woff", "wOFF\0\x01\0\0"s, "font/woff"},
        {"woff2", "wOF2\0\x01\0\0"s, "font/woff2"},
        {"ttf", "\0\x01\0\0\0\x10"s, "font/ttf"},
        {"otf", "OTTO\0\x10"s, "font/otf"},
        {"zip", "PK\x03\x04\x14\0"s, "application/zip"},
        {"gzip", "\x1F\x8B\x08\0"s, "application/x-gzip"},
        {"utf-8 text", "caf\xC3\xA9 au lait\r\n", "text/plain; charset=utf-8"},
        {"binary", "\x01\x02\x03text"s, "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(DetectContentType(c.content), c.type) << c.name;
}

// The input is kSniffLength bytes of 'a' plus one control byte. At index kSniffLength the control
// byte lies past the sniffed window, so the result is plain text. Dropping one 'a' moves it to
// index kSniffLength - 1, inside the window, and the result becomes binary.
TEST(Mime, DetectContentTypeReadsOnlyTheFirst512Bytes) {
    std::string text(platform::http::kSniffLength, 'a');
    EXPECT_EQ(DetectContentType(text + '\x01'), "text/plain; charset=utf-8");
    EXPECT_EQ(DetectContentType(text.substr(1) + '\x01'), "application/octet-stream");
}

// FormatHttpDate takes seconds since the Unix epoch and renders the fixed-length form with a
// zero-padded day and the literal GMT zone.
TEST(HttpDate, FormatsImfFixdateInGmt) {
    EXPECT_EQ(platform::http::FormatHttpDate(1700000000), "Tue, 14 Nov 2023 22:13:20 GMT");
    EXPECT_EQ(platform::http::FormatHttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
}

// The fixdate form, the two-digit-year form with a full weekday name, and the asctime form with a
// space-padded day must all give the same second count; "94" is read as 1994. Any other zone name,
// trailing text, an unknown month, an out-of-range day or hour, a bare number and the empty string
// all give nullopt.
TEST(HttpDate, ParsesTheThreeFormsAndRejectsTheRest) {
    struct Case {
        std::string_view text;
        std::optional<std::time_t> seconds;
    };
    const Case cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
        {"Sun Nov  6 08:49:37 1994", 784111777},
        {"Tue, 14 Nov 2023 22:13:20 GMT", 1700000000},
        {"Tue, 14 Nov 2023 22:13:20 UTC", std::nullopt},
        {"Tue, 14 Nov 2023 22:13:20 GMT trailing", std::nullopt},
        {"Tue, 14 Foo 2023 22:13:20 GMT", std::nullopt},
        {"Tue, 32 Nov 2023 22:13:20 GMT", std::nullopt},
        {"Tue, 14 Nov 2023 25:13:20 GMT", std::nullopt},
        {"1700000000", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::http::ParseHttpDate(c.text), c.seconds) << c.text;
}

}  // namespace
