/*
 * Checks the platform::log writers against captured stderr. Printf and Print put a local date and
 * time before the message and end it with one newline, and Line writes the text alone. Print and
 * AppendLogField percent-encode bytes that could end a line or forge a field. HasStampThen checks
 * the stamp by shape only, since its digits depend on when the test runs.
 */
#include "platform/log/log.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

// True when line is "YYYY/MM/DD HH:MM:SS " followed by message.
bool HasStampThen(const std::string& line, const std::string& message) {
    const std::string shape = "dddd/dd/dd dd:dd:dd ";
    // The length check comes first, so the loop below never reads past the line. For example,
    // "already ends\n" needs exactly 20 + 13 = 33 bytes.
    if (line.size() != shape.size() + message.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        bool ok = shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0 : line[i] == shape[i];
        if (!ok) return false;
    }
    return line.compare(shape.size(), std::string::npos, message) == 0;
}

}  // namespace

TEST(Log, PrefixesLocalDateAndTimeAndEndsTheLine) {
    testing::internal::CaptureStderr();
    platform::log::Printf("Attempt {}: {}", 3, "refused");
    // A message that already ends in a newline gets no second one.
    platform::log::Print("already ends\n");
    std::string out = testing::internal::GetCapturedStderr();
    auto nl = out.find('\n');
    ASSERT_NE(nl, std::string::npos) << out;
    EXPECT_TRUE(HasStampThen(out.substr(0, nl + 1), "Attempt 3: refused\n")) << out;
    EXPECT_TRUE(HasStampThen(out.substr(nl + 1), "already ends\n")) << out;
}

TEST(Log, LineHasNoPrefix) {
    testing::internal::CaptureStderr();
    platform::log::Line("Server starting on port 8080");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Server starting on port 8080\n");
}

TEST(Log, ControlBytesInAMessageAreEscapedSoItStaysOneLine) {
    testing::internal::CaptureStderr();
    // Left raw, the embedded newline and stamp would start a forged log line. Encoded as %0A, the
    // message stays on one line.
    platform::log::Print("Error 1062: Duplicate entry 'a\n2026/01/01 00:00:00 [ERROR] forged\r\t\x1b[31m\x7f'");
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(
        HasStampThen(out, "Error 1062: Duplicate entry 'a%0A2026/01/01 00:00:00 [ERROR] forged%0D%09%1B[31m%7F'\n"))
        << out;
}

TEST(Log, LogFieldsEscapeWhatCouldEndOrForgeAField) {
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    };
    // Escapes are '%' and two uppercase hex digits. '%' itself is encoded, so an input that
    // already reads "%0A" cannot be taken for an escape.
    const Case cases[] = {
        {"quote and bar", "/a\"|b", "/a%22%7Cb"},
        {"percent, so an escape is never ambiguous", "/%0A", "/%250A"},
        {"C0 controls and DEL", "a\nb\r\t\x1b\x7f", "a%0Ab%0D%09%1B%7F"},
        {"C1 controls in UTF-8",
         "x\xc2\x9b"
         "31m\xc2\x80\xc2\x9f",
         "x%C2%9B31m%C2%80%C2%9F"},
        {"bytes that are not UTF-8", "\x9b\xff\xc0\xaf\xe0\x80\x80\xed\xa0\x80", "%9B%FF%C0%AF%E0%80%80%ED%A0%80"},
        {"a truncated sequence", "\xe2\x82", "%E2%82"},
        {"other UTF-8 stays", "Zo\xc3\xab \xc2\xa0\xe2\x82\xac\xf0\x9f\x9a\x80",
         "Zo\xc3\xab \xc2\xa0\xe2\x82\xac\xf0\x9f\x9a\x80"},
        {"plain text", "GET /api/members?x=1&y=2", "GET /api/members?x=1&y=2"},
    };
    for (const auto& c : cases) {
        std::string out;
        platform::log::AppendLogField(out, c.in);
        EXPECT_EQ(out, c.out) << c.what;
    }
}
