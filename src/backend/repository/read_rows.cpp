/*
 * Converts nullable text columns to integers, and turns a failed row read into the error to
 * return, logging it as the ReadReport asks.
 */
#include "repository/read_rows.hpp"

#include <charconv>

#include "platform/log/log.hpp"

namespace repository {

std::optional<int64_t> IntegerOf(const std::optional<std::string>& text) {
    int64_t value = 0;
    // from_chars reads the leading integer and ignores what follows, so "12.5" gives 12; a
    // non-numeric start or an out-of-range value gives none.
    if (!text || std::from_chars(text->data(), text->data() + text->size(), value).ec != std::errc())
        return std::nullopt;
    return value;
}

platform::Error ReadFailure(platform::Error error, const ReadReport& report) {
    const bool scan = error.Is(platform::ErrorCode::ScanFailed);
    if (scan && !report.scanLog.empty()) platform::log::Printf("{}: {}", report.scanLog, error.Text());
    if (!scan && report.logIteration) platform::log::Printf("Error iterating rows: {}", error.Text());
    const std::string_view wrap = scan ? report.scanWrap : report.iterationWrap;
    if (wrap.empty()) return error;
    return platform::Error::Wrap(wrap, std::move(error));
}

}  // namespace repository
