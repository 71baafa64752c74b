#include "controllers/account_rules.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using controllers::CheckNewAccount;
using controllers::isStrongPassword;
using controllers::TrimSpace;

TEST(TrimSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
    struct Case {
        std::string in;
        std::string want;
    };
    const Case cases[] = {
        {"  bob  ", "bob"},
        {"\t\n\v\f\rbob\r\n", "bob"},
        {"\u00a0bob\u3000", "bob"},  // no-break space, ideographic space
        {"\u2028\u2029\u0085bob\u202f\u205f\u1680", "bob"},
        {"\u2000\u200abob\u2009", "bob"},
        {"bo b", "bo b"},            // inner blanks stay
        {"\u200bbob", "\u200bbob"},  // zero-width space is not white space
        {"\xC2\xA0", ""},
        {"   ", ""},
        {"\xE2\xC2\xA0", "\xE2"},  // a stray lead byte is kept, the space after it is not
        {"\xA0"
         "bob",
         "\xA0"
         "bob"},  // a lone continuation byte is not a space
        {"J\u00fcrgen ", "J\u00fcrgen"},
    };
    for (const auto& c : cases) EXPECT_EQ(TrimSpace(c.in), c.want) << "input: " << c.in;
}

TEST(IsStrongPassword, NeedsEightBytesAndOneOfEachAsciiClass) {
    struct Case {
        std::string password;
        bool strong;
    };
    const Case cases[] = {
        {"Abcdef12", true},         {"Abcde12", false},  // 7 bytes
        {"abcdef12", false},                             // no upper-case
        {"ABCDEF12", false},                             // no lower-case
        {"Abcdefgh", false},                             // no digit
        {"\u00c9bcdef12", false},                        // an accented capital is not A-Z
        {"Ab1\u00e9\u00e9", false},                      // five characters, 7 bytes
        {"Ab1x\u00e9\u00e9", true},                      // six characters, 8 bytes
        {"Ab1!!!!!", true},
    };
    for (const auto& c : cases) EXPECT_EQ(isStrongPassword(c.password), c.strong) << "password: " << c.password;
}

TEST(CheckNewAccount, ReportsTheFirstBrokenRuleNameFirst) {
    EXPECT_EQ(CheckNewAccount("", ""), "Username must be between 3 and 50 characters");
    EXPECT_EQ(CheckNewAccount("bob", ""), "Password is required");
    EXPECT_EQ(CheckNewAccount("bob", "weak"),
              "Password must be at least 8 characters with uppercase, lowercase, and digits");
    EXPECT_EQ(CheckNewAccount("bob", "Abcdef12"), std::nullopt);
    EXPECT_EQ(CheckNewAccount("bob", "Ab1" + std::string(69, 'x')), std::nullopt);
    EXPECT_EQ(CheckNewAccount("bob", "Ab1" + std::string(70, 'x')), "Password must be at most 72 bytes");
    EXPECT_EQ(CheckNewAccount(std::string(50, 'x'), "Abcdef12"), std::nullopt);
    EXPECT_EQ(CheckNewAccount(std::string(51, 'x'), "Abcdef12"), "Username must be between 3 and 50 characters");
    // bcrypt would stop at the NUL: the part after it would not count.
    EXPECT_EQ(CheckNewAccount("bob", std::string("Abcdef12\0zz", 11)), "Password must not contain a NUL character");
    EXPECT_EQ(CheckNewAccount("bob", std::string("\0weak", 5)),
              "Password must be at least 8 characters with uppercase, lowercase, and digits");
}

}  // namespace
