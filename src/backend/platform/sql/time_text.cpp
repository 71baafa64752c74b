/*
 * Turns a server date-time text, a date optionally followed by " hh:mm:ss" and a "." with a digit
 * fraction, into RFC 3339, and returns the input unchanged whenever it does not parse in full. A
 * small cursor reads fixed-width numbers and single separators; the converter optionally asks the
 * C library for the local offset.
 */
#include "platform/sql/time_text.hpp"

#include <fmt/format.h>

#include <charconv>
#include <ctime>
#include <optional>

namespace platform::sql {
namespace {

struct Reader {
    std::string_view text;
    size_t pos = 0;

    // Reads exactly count characters as one number and moves past them; fails without moving when
    // fewer remain or they do not all form the number.
    std::optional<int> Digits(size_t count) {
        if (pos + count > text.size()) return std::nullopt;
        int value = 0;
        auto [end, ec] = std::from_chars(text.data() + pos, text.data() + pos + count, value);
        if (ec != std::errc() || end != text.data() + pos + count) return std::nullopt;
        pos += count;
        return value;
    }
    bool Skip(char c) {
        if (pos >= text.size() || text[pos] != c) return false;
        ++pos;
        return true;
    }
    bool AtEnd() const { return pos == text.size(); }
};

}  // namespace

std::string TimeTextRfc3339(std::string_view text, bool local) {
    Reader in{text};
    auto year = in.Digits(4);
    // The time parts start at 0, so a bare date passes the check below as midnight.
    std::optional<int> month, day, hour = 0, minute = 0, second = 0;
    if (year && in.Skip('-')) month = in.Digits(2);
    if (month && in.Skip('-')) day = in.Digits(2);
    if (!day) return std::string(text);
    std::string_view fraction;
    if (in.Skip(' ')) {
        hour = in.Digits(2);
        minute = in.Skip(':') ? in.Digits(2) : std::nullopt;
        second = in.Skip(':') ? in.Digits(2) : std::nullopt;
        if (in.Skip('.')) {
            fraction = text.substr(in.pos);
            in.pos = text.size();
        }
    }
    if (!hour || !minute || !second || !in.AtEnd()) return std::string(text);
    if (fraction.find_first_not_of("0123456789") != std::string_view::npos) return std::string(text);
    if (*year == 0 && *month == 0 && *day == 0) return "0001-01-01T00:00:00Z";

    long offset = 0;
    if (local) {
        std::tm when{};
        when.tm_year = *year - 1900;
        when.tm_mon = *month - 1;
        when.tm_mday = *day;
        when.tm_hour = *hour;
        when.tm_min = *minute;
        when.tm_sec = *second;
        when.tm_isdst = -1;
        // The offset is read from tm_gmtoff once mktime has filled it in; if mktime fails the
        // offset stays 0 and the text ends in "Z".
        if (std::mktime(&when) != static_cast<std::time_t>(-1)) offset = when.tm_gmtoff;
    }
    while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);

    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", *year, *month, *day, *hour, *minute, *second);
    if (!fraction.empty()) out.append(".").append(fraction);
    if (offset == 0) {
        out += 'Z';
    } else {
        char sign = offset < 0 ? '-' : '+';
        // Example: offset 3600 gives 60 minutes, "+01:00"; offset -16200 gives 270 minutes,
        // "-04:30".
        long minutes = (offset < 0 ? -offset : offset) / 60;
        out += fmt::format("{}{:02}:{:02}", sign, minutes / 60, minutes % 60);
    }
    return out;
}

}  // namespace platform::sql
