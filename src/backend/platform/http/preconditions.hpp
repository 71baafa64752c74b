#pragma once
// Conditional requests on a file: If-Match, If-Unmodified-Since,
// If-None-Match, If-Modified-Since and If-Range against the file's
// modification time and entity tag.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/http/context.hpp"

namespace platform::http {

// What a response may be judged by. A modification time of 0 (the epoch)
// counts as unknown: date conditions then never decide.
struct Validators {
    std::time_t modifiedSeconds = 0;
    std::string etag;  // quoted, e.g. "\"5f1c-1a\""; empty when there is none
};

// A strong entity tag derived from the modification time and the size, so it
// changes whenever the file is rewritten.
std::string MakeETag(std::int64_t modifiedNanoseconds, std::int64_t size);

enum class PreconditionOutcome {
    Proceed,             // send the representation
    NotModified,         // 304
    PreconditionFailed,  // 412
};

struct PreconditionResult {
    PreconditionOutcome outcome = PreconditionOutcome::Proceed;
    // False when If-Range did not match: the Range header is then ignored.
    bool rangeAllowed = true;
};

// Evaluates the request's precondition headers in the standard order:
// If-Match, else If-Unmodified-Since (412 when false); If-None-Match, else
// If-Modified-Since on GET and HEAD (304, or 412 for other methods); then
// If-Range.
PreconditionResult EvaluatePreconditions(const Context& c, const Validators& v);

// Only If-Modified-Since (used where there is no entity tag, e.g. a folder).
bool NotModifiedSince(const Context& c, std::time_t modifiedSeconds);

}  // namespace platform::http
