/*
 * Formats a time_t as the fixed 29-character IMF-fixdate and parses HTTP dates back into UTC
 * seconds. ParseHttpDate tries the three accepted forms in turn. Each form is read by a Reader
 * that consumes the text piece by piece and stays failed after the first mismatch, so a parser
 * reads every field and checks success only once, at the end. A parsed date must also pass InRange
 * before timegm turns it into seconds.
 */
#include "platform/http/http_date.hpp"

#include <array>

namespace platform::http {
namespace {

constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A cursor over the text that consumes the expected pieces in order; any
// mismatch leaves it failed.
class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool Ok() const { return ok_; }
    // The whole text must be consumed, so trailing characters after an otherwise valid date make
    // the parse fail.
    bool AtEnd() const { return ok_ && text_.empty(); }

    void Literal(std::string_view expected) {
        if (ok_ && text_.starts_with(expected)) {
            text_.remove_prefix(expected.size());
        } else {
            ok_ = false;
        }
    }

    // Exactly `digits` decimal digits; a leading blank counts as a zero when
    // allowBlank (asctime pads the day of month with a blank).
    int Number(std::size_t digits, bool allowBlank = false) {
        // Once the reader has failed, every later call returns 0 without reading, so parsers need
        // no checks between fields. A text shorter than the digit count fails instead of reading
        // past its end.
        if (!ok_ || text_.size() < digits) return Fail();
        int value = 0;
        for (std::size_t i = 0; i < digits; ++i) {
            char ch = text_[i];
            // Example: " 6" with allowBlank skips the blank and yields 6; a blank in any other
            // position fails.
            if (ch == ' ' && allowBlank && i == 0) continue;
            if (ch < '0' || ch > '9') return Fail();
            value = value * 10 + (ch - '0');
        }
        text_.remove_prefix(digits);
        return value;
    }

    template <std::size_t N>
    int OneOf(const std::array<std::string_view, N>& names) {
        // The first name that is a prefix of the text wins and its index is returned; "Nov" gives
        // 10, which is already the tm_mon value.
        for (std::size_t i = 0; i < N && ok_; ++i) {
            if (text_.starts_with(names[i])) {
                text_.remove_prefix(names[i].size());
                return static_cast<int>(i);
            }
        }
        return Fail();
    }

  private:
    int Fail() {
        ok_ = false;
        return 0;
    }

    std::string_view text_;
    bool ok_ = true;
};

void ReadTime(Reader& r, std::tm& tm) {
    tm.tm_hour = r.Number(2);
    r.Literal(":");
    tm.tm_min = r.Number(2);
    r.Literal(":");
    tm.tm_sec = r.Number(2);
}

std::optional<std::tm> ParseImfFixdate(std::string_view text) {
    Reader r(text);
    std::tm tm{};
    r.OneOf(kDays);
    r.Literal(", ");
    tm.tm_mday = r.Number(2);
    r.Literal(" ");
    tm.tm_mon = r.OneOf(kMonths);
    r.Literal(" ");
    tm.tm_year = r.Number(4) - 1900;
    r.Literal(" ");
    ReadTime(r, tm);
    // The zone must be the literal " GMT"; any other zone name fails the parse.
    r.Literal(" GMT");
    if (!r.AtEnd()) return std::nullopt;
    return tm;
}

std::optional<std::tm> ParseRfc850(std::string_view text) {
    Reader r(text);
    std::tm tm{};
    r.OneOf(kLongDays);
    r.Literal(", ");
    tm.tm_mday = r.Number(2);
    r.Literal("-");
    tm.tm_mon = r.OneOf(kMonths);
    r.Literal("-");
    // Example: "94" becomes tm_year 94 (1994) and "05" becomes 105 (2005).
    int year = r.Number(2);
    // Two-digit years: the nearer century, as HTTP recipients read them.
    tm.tm_year = year < 70 ? year + 100 : year;
    r.Literal(" ");
    ReadTime(r, tm);
    r.Literal(" GMT");
    if (!r.AtEnd()) return std::nullopt;
    return tm;
}

std::optional<std::tm> ParseAsctime(std::string_view text) {
    Reader r(text);
    std::tm tm{};
    r.OneOf(kDays);
    r.Literal(" ");
    tm.tm_mon = r.OneOf(kMonths);
    r.Literal(" ");
    // Handles the asctime padding, as in "Nov  6", where a single-digit day is preceded by a
    // blank.
    tm.tm_mday = r.Number(2, /*allowBlank=*/true);
    r.Literal(" ");
    ReadTime(r, tm);
    r.Literal(" ");
    tm.tm_year = r.Number(4) - 1900;
    if (!r.AtEnd()) return std::nullopt;
    return tm;
}

bool InRange(const std::tm& tm) {
    // The month needs no check because OneOf returns 0..11, and Number never yields a negative, so
    // only the upper bounds and day zero are tested; a second of 60 passes.
    return tm.tm_mday >= 1 && tm.tm_mday <= 31 && tm.tm_hour <= 23 && tm.tm_min <= 59 && tm.tm_sec <= 60;
}

}  // namespace

std::string FormatHttpDate(std::time_t seconds) {
    std::tm tm{};
    // gmtime_r breaks the seconds down in UTC, which is what the fixed GMT suffix states.
    gmtime_r(&seconds, &tm);
    // "Sun, 06 Nov 1994 08:49:37 GMT"
    std::string out(29, ' ');
    // put2 writes only the last two decimal digits of v. The blanks pre-filled in out stay as the
    // separators at offsets 4, 7, 11, 16 and 25.
    auto put2 = [&](std::size_t at, int v) {
        out[at] = static_cast<char>('0' + v / 10 % 10);
        out[at + 1] = static_cast<char>('0' + v % 10);
    };
    out.replace(0, 3, kDays[static_cast<std::size_t>(tm.tm_wday)]);
    out[3] = ',';
    put2(5, tm.tm_mday);
    out.replace(8, 3, kMonths[static_cast<std::size_t>(tm.tm_mon)]);
    int year = tm.tm_year + 1900;
    // Example: for 1994 this writes "19" at offset 12 and "94" at offset 14.
    put2(12, year / 100);
    put2(14, year % 100);
    put2(17, tm.tm_hour);
    out[19] = ':';
    put2(20, tm.tm_min);
    out[22] = ':';
    put2(23, tm.tm_sec);
    out.replace(26, 3, "GMT");
    return out;
}

std::optional<std::time_t> ParseHttpDate(std::string_view text) {
    // At most one form can consume the whole text, because they differ in day names and
    // separators, so the order of tries only decides how many parsers run.
    std::optional<std::tm> tm = ParseImfFixdate(text);
    if (!tm) tm = ParseRfc850(text);
    if (!tm) tm = ParseAsctime(text);
    if (!tm || !InRange(*tm)) return std::nullopt;
    // timegm reads the broken-down fields as UTC, the counterpart of gmtime_r in FormatHttpDate.
    return timegm(&*tm);
}

}  // namespace platform::http
