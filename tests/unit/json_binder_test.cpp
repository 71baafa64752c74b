/*
 * Tests the JSON layer on the request models. Decode turns text into a record and reports either a
 * syntax error with a byte offset or a kind error with the field path. Validate checks the
 * required fields, and Bind runs Decode and then Validate. The cases cover first-value versus
 * WholeText input, nulls, key matching, repeated keys, the 64-bit integer range, and the repair of
 * bad UTF-8 and of lone surrogates. Each expected message is compared as exact text.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "models/kaizen_struct.hpp"
#include "models/member_struct.hpp"
#include "models/workorder_struct.hpp"
#include "platform/json/json.hpp"

namespace {

using models::ChecklistUpdateRequest;
using models::LoginRequest;
using models::WorkOrderRequest;
using platform::json::Decode;
using platform::json::Validate;

// One failing body paired with the exact error text that Decode must return for it.
struct FailureCase {
    std::string body;
    std::string message;
};

// For example, the body {"a" 1} prints as __a__1_, since every byte that is not a letter or digit
// becomes '_'.
void PrintTo(const FailureCase& c, std::ostream* os) {
    // Test names carry this text: letters and digits only.
    for (char ch : c.body) *os << (std::isalnum(static_cast<unsigned char>(ch)) != 0 ? ch : '_');
}

class LoginBodyFailures : public testing::TestWithParam<FailureCase> {};

TEST_P(LoginBodyFailures, FailWithTheDecoderMessage) {
    auto result = Decode<LoginRequest>(GetParam().body);
    ASSERT_FALSE(result) << GetParam().body;
    EXPECT_EQ(result.error().Text(), GetParam().message);
}

// "EOF" means the body held only whitespace, and "unexpected EOF" means a value began but the text
// ended. Offsets count bytes from zero: in {"a":1,} the '}' sits at offset 7. In {"a":01} the
// number ends after its leading 0, so the '1' at offset 6 is reported as a missing ',' or '}'.
INSTANTIATE_TEST_SUITE_P(
    Binder, LoginBodyFailures,
    testing::Values(
        FailureCase{"", "EOF"}, FailureCase{" \n\t ", "EOF"}, FailureCase{"{", "unexpected EOF"},
        FailureCase{R"({"name":"ann")", "unexpected EOF"}, FailureCase{R"({"name":"an)", "unexpected EOF"},
        FailureCase{R"({"name":tr)", "unexpected EOF"}, FailureCase{"[1, 2", "unexpected EOF"},
        FailureCase{"-", "unexpected EOF"},
        FailureCase{"x", "invalid character 'x' at offset 0: expected the beginning of a value"},
        FailureCase{"{x}", "invalid character 'x' at offset 1: expected a string key or '}'"},
        FailureCase{R"({"a":1,})", "invalid character '}' at offset 7: expected a string key"},
        FailureCase{R"({"a" 1})", "invalid character '1' at offset 5: expected ':' after object key"},
        FailureCase{R"({"a":1 "b":2})", "invalid character '\"' at offset 7: expected ',' or '}' after object member"},
        FailureCase{R"({"a":[1 2]})", "invalid character '2' at offset 8: expected ',' or ']' after array element"},
        FailureCase{R"({"a":[1,]})", "invalid character ']' at offset 8: expected the beginning of a value"},
        FailureCase{R"({"a":tru})", "invalid character '}' at offset 8: in literal true: expected 'e'"},
        FailureCase{R"({"a":nul})", "invalid character '}' at offset 8: in literal null: expected 'l'"},
        FailureCase{R"({"a":truex})", "invalid character 'x' at offset 9: expected ',' or '}' after object member"},
        FailureCase{R"({"a":01})", "invalid character '1' at offset 6: expected ',' or '}' after object member"},
        FailureCase{R"({"a":1.})", "invalid character '}' at offset 7: in number: expected a digit"},
        FailureCase{R"({"a":"\x"})",
                    R"(invalid character 'x' at offset 7: in string escape: expected one of "\/bfnrtu)"},
        FailureCase{R"({"a":"\u12g4"})",
                    "invalid character 'g' at offset 10: in \\u escape: expected a hexadecimal digit"},
        FailureCase{"{\"a\":\"x\ny\"}",
                    "invalid character '\\x0a' at offset 7: in string: control characters must be escaped"},
        // Kinds: what was met, where, what was expected.
        FailureCase{"[]", "cannot decode array into LoginRequest: expected an object"},
        FailureCase{R"("ann")", "cannot decode string into LoginRequest: expected an object"},
        FailureCase{"42", "cannot decode number 42 into LoginRequest: expected an object"},
        FailureCase{R"({"name":1})", "cannot decode number 1 into LoginRequest.name: expected a string"},
        FailureCase{R"({"password":true})", "cannot decode bool into LoginRequest.password: expected a string"},
        FailureCase{R"({"NAME":["a"]})", "cannot decode array into LoginRequest.name: expected a string"},
        FailureCase{R"({"name":{}})", "cannot decode object into LoginRequest.name: expected a string"}));

// By default Decode stops after the first complete value, so trailing text, a second object or a
// stray '}' after it are never read.
TEST(Binder, ReadsOnlyTheFirstValue) {
    for (const char* body :
         {R"({"name":"ann"} trailing garbage)", R"({"name":"ann"}{"name":"bob"})", R"({"name":"ann"}})"}) {
        auto login = Decode<LoginRequest>(body);
        ASSERT_TRUE(login) << body << ": " << login.error().Text();
        EXPECT_EQ(login->Name, "ann");
    }
}

// WholeText allows whitespace around the value but nothing else. {"name":"ann"} fills offsets 0 to
// 13, the space is at 14, and the 'x' is at 15.
TEST(Binder, WholeTextInputRefusesTrailingData) {
    auto result = Decode<LoginRequest>(R"({"name":"ann"} x)", platform::json::Input::WholeText);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().Text(), "invalid character 'x' at offset 15: expected nothing after the top-level value");
    EXPECT_TRUE(Decode<LoginRequest>(" {\"name\":\"ann\"}\n", platform::json::Input::WholeText));
}

// A top-level null yields a default record, and a null member leaves its field at the default:
// zero, an absent list, or Valid false.
TEST(Binder, NullBodyAndNullMembersLeaveFieldsEmpty) {
    auto empty = Decode<WorkOrderRequest>("null");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->Priority, "");
    EXPECT_FALSE(empty->Executors);

    auto nulls = Decode<WorkOrderRequest>(
        R"({"id":null,"priority":null,"executors":null,"safetyChecklist":null,"completedAt":null})");
    ASSERT_TRUE(nulls) << nulls.error().Text();
    EXPECT_EQ(nulls->ID, 0);
    EXPECT_FALSE(nulls->Executors);
    EXPECT_FALSE(nulls->SafetyChecklist);
    EXPECT_FALSE(nulls->CompletedAt.Valid);
}

// Keys that differ from a field's key only in letter case still fill that field. An unknown member
// is skipped whole, however deeply it nests.
TEST(Binder, MatchesKeysExactlyThenIgnoringCaseAndIgnoresTheRest) {
    auto order = Decode<WorkOrderRequest>(
        R"({"Priority":"low","TIME_DISPLAY":"9:00","Time_Sort":"0900","unknown":{"deep":[1,{"x":null}]},"status":"pending"})");
    ASSERT_TRUE(order) << order.error().Text();
    EXPECT_EQ(order->Priority, "low");
    EXPECT_EQ(order->TimeDisplay, "9:00");
    EXPECT_EQ(order->TimeSort, "0900");
    EXPECT_EQ(order->Status, "pending");
}

// Members apply in the order they arrive, so a later null sets the list back to absent instead of
// keeping ["a"].
TEST(Binder, MembersApplyInOrderSoTheLastOneWins) {
    auto twice = Decode<LoginRequest>(R"({"name":"a","name":"b"})");
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->Name, "b");
    // Case variants of one key act as repeats of it, in the order received.
    auto mixed = Decode<LoginRequest>(R"({"Name":"x","name":"y","Name":"z"})");
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->Name, "z");
    auto reset = Decode<ChecklistUpdateRequest>(R"({"checklist_items":["a"],"checklist_items":null})");
    ASSERT_TRUE(reset);
    EXPECT_FALSE(reset->ChecklistItems);
}

TEST(Binder, WorkOrderRequestFieldKinds) {
    auto order =
        Decode<WorkOrderRequest>(R"({"workingHours":"8","executors":[1,-2,null],"safetyChecklist":["Gloves","\u003c"],)"
                                 R"("completedAt":{"String":"10:00","valid":true}})");
    ASSERT_TRUE(order) << order.error().Text();
    EXPECT_EQ(order->WorkingHours, "8");
    EXPECT_EQ(order->Executors, (std::vector<int64_t>{1, -2, 0}));
    EXPECT_EQ(order->SafetyChecklist, (std::vector<std::string>{"Gloves", "<"}));
    EXPECT_EQ(order->CompletedAt.String, "10:00");
    EXPECT_TRUE(order->CompletedAt.Valid);

    struct Case {
        const char* body;
        const char* message;
    };
    // A kind error names the path down to the array index, as in executors[1]. An integer must be
    // a plain literal with no fraction or exponent, and a quoted "1" also fails.
    // 9223372036854775808 is one past the int64 maximum, and -9223372036854775809 is one below the
    // minimum.
    for (const Case& c : {
             Case{R"({"workingHours":8})",
                  "cannot decode number 8 into WorkOrderRequest.workingHours: expected a string"},
             Case{R"({"completedAt":"10:00"})",
                  "cannot decode string into WorkOrderRequest.completedAt: expected an object"},
             Case{R"({"completedAt":{"Valid":"yes"}})",
                  "cannot decode string into WorkOrderRequest.completedAt.Valid: expected true or false"},
             Case{R"({"executors":"1"})", "cannot decode string into WorkOrderRequest.executors: expected an array"},
             Case{R"({"executors":[1,"2"]})",
                  "cannot decode string into WorkOrderRequest.executors[1]: expected a whole number within the 64-bit "
                  "range"},
             Case{R"({"id":1.5})",
                  "cannot decode number 1.5 into WorkOrderRequest.id: expected a whole number within the 64-bit range"},
             Case{R"({"id":1e2})",
                  "cannot decode number 1e2 into WorkOrderRequest.id: expected a whole number within the 64-bit range"},
             Case{R"({"id":9223372036854775808})",
                  "cannot decode number 9223372036854775808 into WorkOrderRequest.id: expected a whole number within "
                  "the 64-bit range"},
             Case{R"({"id":-9223372036854775809})",
                  "cannot decode number -9223372036854775809 into WorkOrderRequest.id: expected a whole number within "
                  "the 64-bit range"},
             Case{R"({"id":"1"})",
                  "cannot decode string into WorkOrderRequest.id: expected a whole number within the 64-bit range"},
         }) {
        auto result = Decode<WorkOrderRequest>(c.body);
        ASSERT_FALSE(result) << c.body;
        EXPECT_EQ(result.error().Text(), c.message);
    }
}

// Both ends of the int64 range decode exactly, and "-0" decodes as 0.
TEST(Binder, IntegersAtTheEdgesOfTheRange) {
    auto low = Decode<WorkOrderRequest>(R"({"id":-9223372036854775808})");
    ASSERT_TRUE(low);
    EXPECT_EQ(low->ID, std::numeric_limits<int64_t>::min());
    auto high = Decode<models::Kaizen>(R"({"totalKaizens":9223372036854775807,"pendingKaizens":-0})");
    ASSERT_TRUE(high);
    EXPECT_EQ(high->TotalKaizens, std::numeric_limits<int64_t>::max());
    EXPECT_EQ(high->PendingKaizens, 0);
}

// The name member alone would give a kind error, but decoding reads on to the end of the text, so
// the later cut-off is what gets reported.
TEST(Binder, SyntaxErrorsWinOverEarlierKindErrors) {
    auto result = Decode<LoginRequest>(R"({"name":1,"password":)");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().Text(), "unexpected EOF");
}

TEST(Binder, InvalidUtf8InStringsBecomesReplacementCharacters) {
    auto login = Decode<LoginRequest>(
        "{\"name\":\"a\xff"
        "b\"}");
    ASSERT_TRUE(login) << login.error().Text();
    EXPECT_EQ(login->Name,
              "a\xef\xbf\xbd"
              "b");
    auto escaped = Decode<LoginRequest>(R"({"name":"\u00e9\ud83d\udd27\u0000"})");
    ASSERT_TRUE(escaped) << escaped.error().Text();
    EXPECT_EQ(escaped->Name, std::string("\xc3\xa9\xf0\x9f\x94\xa7\0", 7));
}

// A high surrogate not followed by a low one, or a low one standing alone, each turn into a
// replacement character. A valid pair that follows a lone high surrogate still combines into one
// character.
TEST(Binder, LoneSurrogateEscapesBecomeReplacementCharacters) {
    struct Case {
        std::string body;
        std::string name;
    };
    const std::string fffd = "\xef\xbf\xbd";
    const Case cases[] = {
        // A text cut inside an emoji: its first half, or its second.
        {R"({"name":"ab\ud83d"})", "ab" + fffd},
        {R"({"name":"\udd27ab"})", fffd + "ab"},
        {R"({"name":"\uD800\uD800\uDC00"})", fffd + "\xf0\x90\x80\x80"},
        {R"({"name":"\ud83d\u0041"})", fffd + "A"},
        {R"({"name":"\udc00\ud800"})", fffd + fffd},
        // An escaped backslash before "ud800" is no escape.
        {R"({"name":"\\ud800"})", "\\ud800"},
        {R"({"password":"\"","name":"\ud800"})", fffd},
    };
    for (const auto& c : cases) {
        auto login = Decode<LoginRequest>(c.body);
        ASSERT_TRUE(login) << c.body << ": " << login.error().Text();
        EXPECT_EQ(login->Name, c.name) << c.body;
    }
    // Offsets in messages about the rest of the body stay those of the text as sent.
    auto broken = Decode<LoginRequest>(R"({"name":"\ud800",x})");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().Text(), "invalid character 'x' at offset 17: expected a string key");
}

// Validate writes one line per failed required field, in declaration order. For a string, required
// means non-empty, so a single space passes.
TEST(Validator, LoginRequiresNameAndPasswordInDeclarationOrder) {
    const std::string nameLine =
        "Key: 'LoginRequest.Name' Error:Field validation for 'Name' failed on the 'required' tag";
    const std::string passwordLine =
        "Key: 'LoginRequest.Password' Error:Field validation for 'Password' failed on the 'required' tag";
    struct Case {
        const char* body;
        std::string text;  // empty: passes
    };
    for (const Case& c : {Case{R"({"name":"","password":""})", nameLine + "\n" + passwordLine},
                          Case{"{}", nameLine + "\n" + passwordLine}, Case{R"({"name":"ann"})", passwordLine},
                          Case{R"({"password":"x"})", nameLine}, Case{R"({"name":" ","password":"x"})", ""}}) {
        auto login = Decode<LoginRequest>(c.body);
        ASSERT_TRUE(login) << c.body;
        auto status = Validate(*login);
        if (c.text.empty()) {
            EXPECT_TRUE(status) << c.body;
        } else {
            ASSERT_FALSE(status) << c.body;
            EXPECT_EQ(status.error().Text(), c.text) << c.body;
        }
    }
}

// For ChecklistItems, required means the list is present: an absent member, a null member and a
// null body all fail, while an empty list passes. The key in this message carries no record name.
TEST(Validator, ChecklistItemsRequiredAsAListThatMayBeEmpty) {
    const std::string line =
        "Key: 'ChecklistItems' Error:Field validation for 'ChecklistItems' failed on the 'required' tag";
    for (const char* body : {"{}", R"({"checklist_items":null})", "null"}) {
        auto status = platform::json::Bind<ChecklistUpdateRequest>(body);
        ASSERT_FALSE(status) << body;
        EXPECT_EQ(status.error().Text(), line);
    }
    auto empty = platform::json::Bind<ChecklistUpdateRequest>(R"({"checklist_items":[]})");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->ChecklistItems, std::vector<std::string>{});
}

// A record with no rules passes even when it is default-constructed.
TEST(Validator, RecordsWithoutRulesPass) {
    EXPECT_TRUE(Validate(models::Member{}));
    EXPECT_TRUE(Validate(WorkOrderRequest{}));
}

// Bind stops at the decoding error, so an empty body gives "EOF" rather than a required-field
// message.
TEST(Binder, BindReportsDecodingBeforeValidation) {
    auto result = platform::json::Bind<LoginRequest>("");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().Text(), "EOF");
}

}  // namespace
