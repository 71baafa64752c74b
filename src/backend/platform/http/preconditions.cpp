/*
 * Decides how a conditional request is answered from the resource's entity tag and modification
 * time. EvaluatePreconditions checks If-Match, falling back to If-Unmodified-Since, then
 * If-None-Match, falling back to If-Modified-Since. Last comes If-Range, which only decides
 * whether a range may be honoured. Each header is reduced to a Condition, where None covers both
 * an absent header and an unusable one, such as an unparseable date or an unknown modification
 * time of 0.
 */
#include "platform/http/preconditions.hpp"

#include <fmt/format.h>

#include <optional>

#include "platform/http/http_date.hpp"

namespace platform::http {
namespace {

// The outcome of one condition header: absent (or unusable), true or false.
enum class Condition { None, True, False };

bool IsGetOrHead(const Context& c) { return c.Method() == "GET" || c.Method() == "HEAD"; }

bool IsOptionalWhitespace(char ch) { return ch == ' ' || ch == '\t'; }

// Skips blanks and commas, so empty list elements such as those in "\"a\", , \"b\"" are tolerated.
void SkipListSeparators(std::string_view& s) {
    while (!s.empty() && (IsOptionalWhitespace(s.front()) || s.front() == ',')) s.remove_prefix(1);
}

struct EntityTag {
    std::string_view opaque;  // with its quotes
    bool weak = false;
};

// Reads one entity tag from the front of s; nullopt when s does not start
// with a well-formed one.
std::optional<EntityTag> TakeEntityTag(std::string_view& s) {
    // Works on a copy and advances s only on success, so a failed read leaves the caller's view
    // unchanged. Example: W/"abc", "x" yields a weak tag "abc" and leaves , "x".
    EntityTag tag;
    std::string_view rest = s;
    if (rest.starts_with("W/")) {
        tag.weak = true;
        rest.remove_prefix(2);
    }
    if (rest.empty() || rest.front() != '"') return std::nullopt;
    auto close = rest.find('"', 1);
    if (close == std::string_view::npos) return std::nullopt;
    for (std::size_t i = 1; i < close; ++i) {
        auto ch = static_cast<unsigned char>(rest[i]);
        // etagc: "!" / %x23-7E / obs-text
        if (!(ch == 0x21 || (ch >= 0x23 && ch <= 0x7E) || ch >= 0x80)) return std::nullopt;
    }
    tag.opaque = rest.substr(0, close + 1);
    s = rest.substr(close + 1);
    return tag;
}

// True when the header is "*" or lists a tag equal to ours (strongly: both
// must be strong; weakly: the W/ prefixes are ignored).
bool ListMatches(std::string_view header, std::string_view ours, bool strong) {
    std::string_view s = header;
    SkipListSeparators(s);
    while (!s.empty() && IsOptionalWhitespace(s.back())) s.remove_suffix(1);
    // The wildcard counts only when it is the header's sole element.
    if (s == "*") return true;
    std::string_view oursOpaque = ours;
    bool oursWeak = oursOpaque.starts_with("W/");
    if (oursWeak) oursOpaque.remove_prefix(2);
    while (!s.empty()) {
        auto tag = TakeEntityTag(s);
        // A malformed element ends the scan with no match, even if a later tag would have matched.
        if (!tag) return false;
        // Opaque parts include the quotes and exclude W/, so W/"x" and "x" match weakly but not
        // strongly. An empty etag matches only "*".
        if (!ours.empty() && tag->opaque == oursOpaque && (!strong || (!tag->weak && !oursWeak))) return true;
        SkipListSeparators(s);
    }
    return false;
}

Condition CheckIfMatch(const Context& c, const Validators& v) {
    std::string_view header = c.GetHeader("If-Match");
    if (header.empty()) return Condition::None;
    return ListMatches(header, v.etag, /*strong=*/true) ? Condition::True : Condition::False;
}

Condition CheckIfUnmodifiedSince(const Context& c, const Validators& v) {
    std::string_view header = c.GetHeader("If-Unmodified-Since");
    if (header.empty() || v.modifiedSeconds == 0) return Condition::None;
    auto since = ParseHttpDate(header);
    if (!since) return Condition::None;
    // Passes when the resource was not modified after the given date; a modification time of 1000
    // with a date of 1000 passes.
    return v.modifiedSeconds <= *since ? Condition::True : Condition::False;
}

Condition CheckIfNoneMatch(const Context& c, const Validators& v) {
    std::string_view header = c.GetHeader("If-None-Match");
    if (header.empty()) return Condition::None;
    // Inverted: a listed tag makes the condition fail, which EvaluatePreconditions turns into
    // NotModified or PreconditionFailed.
    return ListMatches(header, v.etag, /*strong=*/false) ? Condition::False : Condition::True;
}

Condition CheckIfModifiedSince(const Context& c, std::time_t modifiedSeconds) {
    if (!IsGetOrHead(c)) return Condition::None;
    std::string_view header = c.GetHeader("If-Modified-Since");
    if (header.empty() || modifiedSeconds == 0) return Condition::None;
    auto since = ParseHttpDate(header);
    if (!since) return Condition::None;
    // Equal times count as not modified, so a modification time of 1000 and a date of 1000 give
    // False.
    return modifiedSeconds <= *since ? Condition::False : Condition::True;
}

Condition CheckIfRange(const Context& c, const Validators& v) {
    if (!IsGetOrHead(c)) return Condition::None;
    std::string_view header = c.GetHeader("If-Range");
    if (header.empty()) return Condition::None;
    // A header that starts like a tag is read as one. It must fill the whole header, be strong,
    // and equal our etag including its quotes.
    if (header.starts_with('"') || header.starts_with("W/")) {
        std::string_view s = header;
        auto tag = TakeEntityTag(s);
        bool strongMatch = tag && s.empty() && !tag->weak && !v.etag.empty() && tag->opaque == v.etag;
        return strongMatch ? Condition::True : Condition::False;
    }
    auto date = ParseHttpDate(header);
    // An unusable date or an unknown modification time makes the range be ignored rather than
    // honoured.
    if (!date || v.modifiedSeconds == 0) return Condition::False;
    // A date validates only when it is exactly the last modification time.
    return *date == v.modifiedSeconds ? Condition::True : Condition::False;
}

}  // namespace

std::string MakeETag(std::int64_t modifiedNanoseconds, std::int64_t size) {
    // Hex of the modification nanoseconds and the size, in quotes: 255 ns and 16 bytes give
    // "ff-10".
    return fmt::format("\"{:x}-{:x}\"", modifiedNanoseconds, size);
}

PreconditionResult EvaluatePreconditions(const Context& c, const Validators& v) {
    Condition match = CheckIfMatch(c, v);
    // If-Unmodified-Since counts only when If-Match is absent or unusable.
    if (match == Condition::None) match = CheckIfUnmodifiedSince(c, v);
    if (match == Condition::False) return {PreconditionOutcome::PreconditionFailed, false};

    switch (CheckIfNoneMatch(c, v)) {
        case Condition::False:
            // Only GET and HEAD get NotModified; for any other method a matching If-None-Match
            // means PreconditionFailed.
            if (IsGetOrHead(c)) return {PreconditionOutcome::NotModified, false};
            return {PreconditionOutcome::PreconditionFailed, false};
        case Condition::None:
            // If-Modified-Since counts only when If-None-Match is absent.
            if (CheckIfModifiedSince(c, v.modifiedSeconds) == Condition::False)
                return {PreconditionOutcome::NotModified, false};
            break;
        case Condition::True:
            break;
    }

    // A range is allowed when If-Range is absent or validates.
    return {PreconditionOutcome::Proceed, CheckIfRange(c, v) != Condition::False};
}

bool NotModifiedSince(const Context& c, std::time_t modifiedSeconds) {
    // Evaluates If-Modified-Since on its own, without the other headers; a request that is not GET
    // or HEAD never yields true.
    return CheckIfModifiedSince(c, modifiedSeconds) == Condition::False;
}

}  // namespace platform::http
