#pragma once
// gzip for answers of 1 KB or more, when the request accepts it. Dynamic
// answers are compressed as they leave the chain; files are compressed once
// per version and kept in a bounded cache (see file_server.cpp).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/context.hpp"

namespace platform::http {

// Answers shorter than this go out as they are: the gzip frame would eat
// most of the gain.
inline constexpr std::size_t kMinCompressedSize = 1024;

// True when the request's Accept-Encoding admits gzip: "gzip" (or "x-gzip")
// with a q-value above 0, or "*" above 0 when gzip is not named. Without the
// header, or with "gzip;q=0", the answer stays as it is.
bool AcceptsGzip(std::string_view acceptEncoding);

// True for media types worth compressing (text, JSON, JavaScript, SVG, XML);
// images, fonts and archives are compressed already.
bool CompressibleType(std::string_view contentType);

// The whole buffer as one gzip member; nothing when it cannot be compressed.
std::optional<std::string> Gzip(std::string_view data, int level);

// The entity tag of the gzip form of a representation tagged etag: the same
// tag with "-gzip" before its closing quote.
std::string GzipETag(std::string_view etag);

// Marks the answer as the gzip form: Content-Encoding, Vary, and the ETag of
// that form when the answer has one.
void MarkGzip(Context& c);

// Compresses the answer of c in place when it may and should be: a 200 with
// a compressible body of at least kMinCompressedSize, not yet encoded, to a
// request that accepts gzip. Anything else is left byte for byte as it is.
void CompressAnswer(Context& c);

}  // namespace platform::http
