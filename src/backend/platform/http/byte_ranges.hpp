#pragma once
// The Range request header for byte ranges of a representation of known size.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::http {

struct ByteRange {
    std::uint64_t start = 0;
    std::uint64_t length = 0;

    // "bytes first-last/size" for the Content-Range header.
    std::string ContentRange(std::uint64_t size) const;
    bool operator==(const ByteRange&) const = default;
};

struct RangeRequest {
    enum class Kind {
        Whole,          // no usable Range header: send the whole representation
        Partial,        // send the ranges
        Unsatisfiable,  // 416: no range overlaps the representation
    };
    Kind kind = Kind::Whole;
    std::vector<ByteRange> ranges;  // Partial only; in the order requested
};

// Parses a Range header against a representation of `size` bytes. A header
// that is absent, malformed or in another unit is ignored (Whole); ranges
// that lie wholly past the end are dropped, and if none is left the request
// is Unsatisfiable (Whole for an empty representation, so clients that always
// send a Range still get it). A request that could make the answer larger
// than the representation is answered with the whole of it: more than
// kMaxRanges ranges, ranges that overlap, or ranges that together ask for
// more bytes than the representation has.
RangeRequest ParseRange(std::string_view header, std::uint64_t size);

inline constexpr std::size_t kMaxRanges = 16;

}  // namespace platform::http
