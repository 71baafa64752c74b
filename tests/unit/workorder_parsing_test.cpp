// The two number readers of the work order API: the path's order id and the
// stored working hours.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "controllers/order_id.hpp"
#include "models/working_hours.hpp"

namespace {

// A want of nullopt means the parser must refuse the text.
struct NumberCase {
    std::string text;
    std::optional<int64_t> want;
};

// ParseOrderID takes the whole text or nothing. It allows one optional sign and leading zeros, and
// refuses whitespace, separators, hex, exponents, fractions and anything outside the int64 range.
TEST(ParseOrderID, AcceptsOnlyWholeSignedDecimalIntegers) {
    const NumberCase cases[] = {
        {"42", 42},
        {"+7", 7},
        {"007", 7},
        {"-3", -3},
        {"0", 0},
        {"-0", 0},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"abc", std::nullopt},
        {"1.5", std::nullopt},
        {" 7", std::nullopt},
        {"7 ", std::nullopt},
        {"+-3", std::nullopt},
        {"--3", std::nullopt},
        {"0x1F", std::nullopt},
        {"1_000", std::nullopt},
        {"1e3", std::nullopt},
        {"\xd9\xa3", std::nullopt},  // a non-ASCII digit
    };
    // Quoting the text makes empty or space-only inputs visible in failure output.
    for (const auto& c : cases) EXPECT_EQ(controllers::ParseOrderID(c.text), c.want) << "'" << c.text << "'";
}

// Unlike ParseOrderID, leading whitespace is skipped and trailing text is ignored. "7.5" reads 7,
// and "0x1F" reads 0 because only the leading zero is consumed. A newline in the leading run
// refuses the text, as does a sign separated from its digits.
TEST(ParseWorkingHours, ReadsTheLeadingInteger) {
    const NumberCase cases[] = {
        {"8", 8},
        {" 12 hours", 12},
        {"\t\r\v\f5", 5},
        // Unicode white space counts as it does around names.
        {"\u00a08", 8},
        {"\u2003\u3000 12 h", 12},
        {"\u205f-4", -4},
        {"\u00a0\n8", std::nullopt},
        {"\xc2 8", std::nullopt},
        {"-3", -3},
        {"+5", 5},
        {"7.5", 7},
        {"0x1F", 0},
        {"0", 0},
        {"0042", 42},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"eight", std::nullopt},
        {"h8", std::nullopt},
        {"+", std::nullopt},
        {"- 3", std::nullopt},
        {"\n8", std::nullopt},
        {" \n8", std::nullopt},
    };
    // Working hours share the int64 range with order ids, so overflow is refused here too.
    for (const auto& c : cases) EXPECT_EQ(models::ParseWorkingHours(c.text), c.want) << "'" << c.text << "'";
}

}  // namespace
