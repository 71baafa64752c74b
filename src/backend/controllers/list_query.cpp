/*
 * Parses the opt-in list parameters into a repository::OrderSelection and builds the link to the
 * following page. AsksForPage decides from the raw query whether paging applies at all.
 * ReadPageQuery reads status, q, limit and before in that order, each through OneValue, then
 * checks it against its own rule, and stops at the first failure. NextPageQuery and NextLink turn
 * a selection back into parameters, with before replaced.
 */
#include "controllers/list_query.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>

#include "platform/json/utf8.hpp"

namespace controllers {
namespace {

using platform::http::QueryParam;

// Only the key matters to AsksForPage, so an empty "?limit=" still turns paging on and then fails
// its rule in ReadPageQuery.
constexpr std::array<std::string_view, 4> kPageParameters = {"status", "q", "limit", "before"};

// Walks the text one UTF-8 sequence at a time and fails on the first sequence SequenceLength
// rejects. Empty text passes because the loop never runs, so each caller refuses empty text
// itself.
bool IsUTF8(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        const size_t length = platform::json::utf8::SequenceLength(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

// The one value of a parameter, nothing when absent, or an error when it
// is given twice or cannot be decoded.
std::expected<std::optional<std::string>, ParameterError> OneValue(const std::vector<QueryParam>& params,
                                                                   std::string_view name, std::string_view rule) {
    std::optional<std::string> value;
    for (const auto& param : params) {
        if (param.key != name) continue;
        // A repeated parameter is refused even when both values agree ("status=open&status=open"),
        // as is one the parser flagged invalid. The message matches the one Invalid builds.
        if (value || !param.valid)
            return std::unexpected(ParameterError{"Invalid " + std::string(name) + " parameter", std::string(rule)});
        value = param.value;
    }
    return value;
}

ParameterError Invalid(std::string_view name, std::string_view rule) {
    return {"Invalid " + std::string(name) + " parameter", std::string(rule)};
}

// A whole number from min to max, digits only.
std::optional<int64_t> WholeNumber(std::string_view text, int64_t min, int64_t max) {
    // The digit-only check rejects a sign, spaces or an empty value before from_chars runs.
    // Leading zeros are accepted ("007" is 7). A value too large for int64 fails in from_chars and
    // is refused.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
        return std::nullopt;
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max) return std::nullopt;
    return value;
}

constexpr std::string_view kStatusRule = "a comma-separated list of 1 to 5 statuses, each 1 to 191 bytes of UTF-8";
constexpr std::string_view kSearchRule = "1 to 200 bytes of UTF-8 text";
constexpr std::string_view kLimitRule = "a whole number from 1 to 200";
constexpr std::string_view kBeforeRule = "an order id, a whole number from 1 up";

// Splits on commas, so "open,,done" or a trailing comma gives an empty piece and is refused.
// Repeats are dropped while order is kept: "open,open,done" becomes ["open", "done"].
std::optional<std::vector<std::string>> Statuses(std::string_view text) {
    std::vector<std::string> statuses;
    while (true) {
        const size_t comma = text.find(',');
        const std::string_view status = text.substr(0, comma);
        if (status.empty() || status.size() > kMaxStatusBytes || !IsUTF8(status)) return std::nullopt;
        if (std::find(statuses.begin(), statuses.end(), status) == statuses.end()) statuses.emplace_back(status);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    // The cap counts distinct statuses, so six pieces with one repeat still pass.
    if (statuses.size() > kMaxStatuses) return std::nullopt;
    return statuses;
}

}  // namespace

bool AsksForPage(std::string_view rawQuery) {
    for (const auto& param : platform::http::ParseQuery(rawQuery))
        if (std::find(kPageParameters.begin(), kPageParameters.end(), param.key) != kPageParameters.end()) return true;
    return false;
}

std::expected<repository::OrderSelection, ParameterError> ReadPageQuery(const std::vector<QueryParam>& params) {
    repository::OrderSelection selection;
    // Used whenever no limit parameter is given.
    selection.limit = kDefaultPageLimit;

    auto status = OneValue(params, "status", kStatusRule);
    if (!status) return std::unexpected(status.error());
    if (*status) {
        auto statuses = Statuses(**status);
        if (!statuses) return std::unexpected(Invalid("status", kStatusRule));
        selection.statuses = std::move(*statuses);
    }

    auto q = OneValue(params, "q", kSearchRule);
    if (!q) return std::unexpected(q.error());
    if (*q) {
        // An empty "q=" is refused rather than read as no search. The 200 is a byte count, not a
        // character count.
        if ((*q)->empty() || (*q)->size() > kMaxSearchBytes || !IsUTF8(**q))
            return std::unexpected(Invalid("q", kSearchRule));
        selection.text = std::move(**q);
    }

    auto limit = OneValue(params, "limit", kLimitRule);
    if (!limit) return std::unexpected(limit.error());
    if (*limit) {
        // A limit of "0" or "201" is refused with a 400.
        auto number = WholeNumber(**limit, 1, kMaxPageLimit);
        if (!number) return std::unexpected(Invalid("limit", kLimitRule));
        selection.limit = static_cast<size_t>(*number);
    }

    auto before = OneValue(params, "before", kBeforeRule);
    if (!before) return std::unexpected(before.error());
    if (*before) {
        // Any positive int64 is accepted; 0 and negatives are refused.
        auto number = WholeNumber(**before, 1, INT64_MAX);
        if (!number) return std::unexpected(Invalid("before", kBeforeRule));
        selection.before = *number;
    }
    return selection;
}

std::vector<QueryParam> NextPageQuery(const repository::OrderSelection& selection, int64_t nextBefore) {
    std::vector<QueryParam> query;
    // Statuses go out in the stored order, which after Statuses is the order of first appearance.
    if (!selection.statuses.empty()) {
        std::string statuses;
        for (const auto& status : selection.statuses) {
            if (!statuses.empty()) statuses += ',';
            statuses += status;
        }
        query.push_back({"status", std::move(statuses)});
    }
    // An empty text means no search, so q is left out.
    if (!selection.text.empty()) query.push_back({"q", selection.text});
    // The limit is written even when the request used the default, so the next link carries
    // limit=50 explicitly.
    query.push_back({"limit", std::to_string(selection.limit)});
    query.push_back({"before", std::to_string(nextBefore)});
    return query;
}

// Wraps the path and next-page query in angle brackets followed by rel="next", ready for a Link
// header.
std::string NextLink(std::string_view path, const repository::OrderSelection& selection, int64_t nextBefore) {
    return "<" + platform::http::WithQuery(path, NextPageQuery(selection, nextBefore)) + ">; rel=\"next\"";
}

}  // namespace controllers
