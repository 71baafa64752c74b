#include "platform/http/compression.hpp"

#include <libdeflate.h>
#include <strings.h>

#include <memory>

namespace platform::http {
namespace {

// The level of answers compressed per request: libdeflate's levels up to 6
// cost a few microseconds per kilobyte and shrink JSON nearly as far as 9.
constexpr int kAnswerLevel = 4;

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The q-value of one Accept-Encoding element's parameters: 1 when absent,
// 0 when malformed, so a damaged header never turns compression on.
bool PositiveQuality(std::string_view params) {
    while (!params.empty()) {
        auto semicolon = params.find(';');
        std::string_view param = Trim(params.substr(0, semicolon));
        params.remove_prefix(semicolon == std::string_view::npos ? params.size() : semicolon + 1);
        if (param.size() < 2 || (param[0] != 'q' && param[0] != 'Q') || Trim(param.substr(1)).front() != '=') continue;
        std::string_view value = Trim(Trim(param.substr(1)).substr(1));
        // qvalue = ( "0" [ "." 0*3DIGIT ] ) / ( "1" [ "." 0*3("0") ] )
        if (value.empty() || (value[0] != '0' && value[0] != '1')) return false;
        if (value.size() > 1 && (value[1] != '.' || value.size() > 5)) return false;
        bool nonZero = value[0] == '1';
        for (char ch : value.substr(value.size() > 1 ? 2 : 1)) {
            if (ch < '0' || ch > '9') return false;
            if (ch != '0') nonZero = true;
        }
        return nonZero;
    }
    return true;
}

struct CompressorFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

libdeflate_compressor* CompressorFor(int level) {
    // One per thread and level: a compressor holds its own work memory.
    thread_local std::unique_ptr<libdeflate_compressor, CompressorFree> compressors[13];
    auto& slot = compressors[level];
    if (!slot) slot.reset(libdeflate_alloc_compressor(level));
    return slot.get();
}

}  // namespace

bool AcceptsGzip(std::string_view acceptEncoding) {
    std::optional<bool> gzip;
    bool star = false;
    while (!acceptEncoding.empty()) {
        auto comma = acceptEncoding.find(',');
        std::string_view element = acceptEncoding.substr(0, comma);
        acceptEncoding.remove_prefix(comma == std::string_view::npos ? acceptEncoding.size() : comma + 1);
        auto semicolon = element.find(';');
        std::string_view coding = Trim(element.substr(0, semicolon));
        std::string_view params =
            semicolon == std::string_view::npos ? std::string_view() : element.substr(semicolon + 1);
        if (SameName(coding, "gzip") || SameName(coding, "x-gzip")) {
            // The most specific statement wins; a repeated one may only refuse.
            bool positive = PositiveQuality(params);
            gzip = gzip.value_or(true) && positive;
        } else if (coding == "*") {
            star = PositiveQuality(params);
        }
    }
    return gzip.value_or(star);
}

bool CompressibleType(std::string_view contentType) {
    contentType = Trim(contentType.substr(0, contentType.find(';')));
    if (contentType.size() >= 5 && SameName(contentType.substr(0, 5), "text/")) return true;
    for (std::string_view type : {"application/json", "application/javascript", "application/xml", "image/svg+xml",
                                  "application/manifest+json", "text/javascript"})
        if (SameName(contentType, type)) return true;
    return false;
}

std::optional<std::string> Gzip(std::string_view data, int level) {
    libdeflate_compressor* compressor = CompressorFor(level);
    if (compressor == nullptr) return std::nullopt;
    std::string out;
    const std::size_t bound = libdeflate_gzip_compress_bound(compressor, data.size());
    std::size_t written = 0;
    out.resize_and_overwrite(bound, [&](char* buffer, std::size_t size) {
        written = libdeflate_gzip_compress(compressor, data.data(), data.size(), buffer, size);
        return written;
    });
    if (written == 0) return std::nullopt;
    // The buffer was sized for the worst case, about the input's size: keep
    // only what the compressed form needs while it waits to be sent or cached.
    out.shrink_to_fit();
    return out;
}

std::string GzipETag(std::string_view etag) {
    if (etag.size() < 2 || etag.back() != '"') return std::string(etag);
    std::string tagged(etag.substr(0, etag.size() - 1));
    tagged.append("-gzip\"");
    return tagged;
}

void MarkGzip(Context& c) {
    c.SetHeader("Content-Encoding", "gzip");
    c.SetHeader("Vary", "Accept-Encoding");
    if (std::string_view etag = c.ResponseHeader("ETag"); !etag.empty()) c.SetHeader("ETag", GzipETag(etag));
}

void CompressAnswer(Context& c) {
    Response& resp = c.Resp();
    if (resp.status != 200 || resp.encoded || resp.Body().size() < kMinCompressedSize) return;
    if (c.HasResponseHeader("Content-Encoding") || c.HasResponseHeader("Content-Range")) return;
    if (!CompressibleType(c.ResponseHeader("Content-Type"))) return;
    if (!AcceptsGzip(c.GetHeader("Accept-Encoding"))) return;
    if (resp.sharedBody) {
        // Compressed once for every answer that shares the body.
        const SharedBody& shared = *resp.sharedBody;
        std::call_once(shared.gzipOnce, [&shared] {
            if (auto compressed = Gzip(shared.bytes, kAnswerLevel)) shared.gzip = std::move(*compressed);
        });
        if (shared.gzip.empty()) return;
        resp.sharedGzip = true;
    } else {
        auto compressed = Gzip(resp.body, kAnswerLevel);
        if (!compressed) return;
        resp.body = std::move(*compressed);
    }
    MarkGzip(c);
}

}  // namespace platform::http
