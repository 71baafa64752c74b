/*
 * Turns a Range header into byte ranges over a representation of known size. ParseRange checks the
 * unit, splits the list on commas and hands each trimmed item to ParseOneRange. It then rejects
 * the whole request if the kept ranges together ask for more than size bytes or overlap. Every
 * rejection returns a default RangeRequest, whose kind is Whole.
 */
#include "platform/http/byte_ranges.hpp"

#include <fmt/format.h>
#include <strings.h>

#include <algorithm>
#include <charconv>
#include <optional>

namespace platform::http {
namespace {

bool IsOptionalWhitespace(char ch) { return ch == ' ' || ch == '\t'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsOptionalWhitespace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsOptionalWhitespace(s.back())) s.remove_suffix(1);
    return s;
}

// Digits only (no sign, no blanks), without overflow.
std::optional<std::uint64_t> ParsePosition(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    // from_chars fails on overflow and stops at the first non-digit; requiring the end to be the
    // last character makes "12a" a rejection.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// One item of the range list: a range to send, "no overlap" (nullopt inside), or
// malformed (the outer nullopt).
std::optional<std::optional<ByteRange>> ParseOneRange(std::string_view item, std::uint64_t size) {
    auto dash = item.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    std::string_view first = item.substr(0, dash);
    std::string_view last = item.substr(dash + 1);

    if (first.empty()) {  // suffix: the final `last` bytes
        auto suffix = ParsePosition(last);
        if (!suffix) return std::nullopt;
        // Example: "-500" on a 300-byte body is clamped to 300 bytes from 0; "-0", or any suffix
        // on an empty body, leaves nothing to send.
        if (*suffix == 0 || size == 0) return std::optional<ByteRange>{};
        std::uint64_t length = *suffix < size ? *suffix : size;
        return std::optional<ByteRange>{ByteRange{size - length, length}};
    }

    auto start = ParsePosition(first);
    if (!start) return std::nullopt;
    // For size 0 the end is 0, but every start is then at least size, so the range is dropped
    // below.
    std::uint64_t end = size == 0 ? 0 : size - 1;
    if (!last.empty()) {
        auto lastPos = ParsePosition(last);
        if (!lastPos || *lastPos < *start) return std::nullopt;
        // The end is clamped to the last byte: "100-999" on 300 bytes gives start 100 and length
        // 200.
        if (*lastPos < end) end = *lastPos;
    }
    if (*start >= size) return std::optional<ByteRange>{};
    return std::optional<ByteRange>{ByteRange{*start, end - *start + 1}};
}

// Takes the ranges by value, so sorting by start leaves the caller's order alone. After sorting,
// an overlap shows as a start before the previous range's end, as with 0-9 and 5-20.
bool Overlap(std::vector<ByteRange> ranges) {
    std::sort(ranges.begin(), ranges.end(), [](const ByteRange& a, const ByteRange& b) { return a.start < b.start; });
    for (std::size_t i = 1; i < ranges.size(); ++i)
        if (ranges[i].start < ranges[i - 1].start + ranges[i - 1].length) return true;
    return false;
}

}  // namespace

std::string ByteRange::ContentRange(std::uint64_t size) const {
    return fmt::format("bytes {}-{}/{}", start, start + length - 1, size);
}

RangeRequest ParseRange(std::string_view header, std::uint64_t size) {
    constexpr std::string_view kUnit = "bytes=";
    if (header.size() < kUnit.size() || strncasecmp(header.data(), kUnit.data(), kUnit.size()) != 0) return {};

    RangeRequest request;
    std::size_t items = 0;
    std::string_view rest = header.substr(kUnit.size());
    while (true) {
        auto comma = rest.find(',');
        std::string_view item = Trim(rest.substr(0, comma));
        if (!item.empty()) {
            // Dropped items count too, so 17 items are rejected even if only one of them reaches
            // into the body.
            if (++items > kMaxRanges) return {};
            auto parsed = ParseOneRange(item, size);
            if (!parsed) return {};
            if (*parsed) request.ranges.push_back(**parsed);
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    if (items == 0) return {};

    if (request.ranges.empty()) {
        if (size == 0) return {};
        request.kind = RangeRequest::Kind::Unsatisfiable;
        return request;
    }
    // Each length is at most size, so the sum cannot wrap before it passes size.
    std::uint64_t total = 0;
    for (const auto& r : request.ranges) {
        total += r.length;
        if (total > size) return {};
    }
    if (Overlap(request.ranges)) return {};
    request.kind = RangeRequest::Kind::Partial;
    return request;
}

}  // namespace platform::http
