#include "utils/revalidation.hpp"

#include "platform/crypto/sha256.hpp"
#include "platform/http/compression.hpp"
#include "platform/http/preconditions.hpp"
#include "utils/error.hpp"

namespace utils {

std::string BodyETag(std::string_view body) {
    auto digest = platform::crypto::Sha256Hex(body);
    if (!digest) return {};
    // 128 bits tell answers apart as well as the whole digest would.
    return "\"" + digest->substr(0, 32) + "\"";
}

void RespondRevalidated(platform::http::Context& c, std::string body) {
    const std::string tag = BodyETag(body);
    if (tag.empty()) return WriteJSON(c, 200, std::move(body));
    // The tag the client got is the one of the form it was sent.
    const bool gzipForm = body.size() >= platform::http::kMinCompressedSize &&
                          platform::http::AcceptsGzip(c.GetHeader("Accept-Encoding"));
    const platform::http::Validators validators{.etag = gzipForm ? platform::http::GzipETag(tag) : tag};
    c.SetHeader("Cache-Control", "private, no-cache");
    const auto decision = platform::http::EvaluatePreconditions(c, validators);
    if (decision.outcome == platform::http::PreconditionOutcome::NotModified) {
        c.SetHeader("ETag", validators.etag);
        if (gzipForm) c.SetHeader("Vary", "Accept-Encoding");
        return c.StatusOnly(304);
    }
    if (decision.outcome == platform::http::PreconditionOutcome::PreconditionFailed)
        return RespondError(c, 412, "Precondition failed");
    // Compression, when it applies, turns the tag into that of the gzip form.
    c.SetHeader("ETag", tag);
    WriteJSON(c, 200, std::move(body));
}

}  // namespace utils
