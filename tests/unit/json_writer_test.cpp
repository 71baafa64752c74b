#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "models/kaizen_struct.hpp"
#include "models/member_struct.hpp"
#include "models/workorder_struct.hpp"
#include "platform/json/json.hpp"

namespace {

using platform::json::Encode;
using platform::json::Map;

// One parameter of the TextEscapes suite: the raw bytes handed to Encode and the exact JSON text
// expected back.
struct EscapeCase {
    std::string input;
    std::string expected;  // the encoded string, quotes included
};

// The cast to unsigned char keeps isalnum defined for bytes above 0x7F, which the multi-byte and
// invalid cases contain.
void PrintTo(const EscapeCase& c, std::ostream* os) {
    // Test names carry this text: letters and digits only.
    for (char ch : c.expected) *os << (std::isalnum(static_cast<unsigned char>(ch)) != 0 ? ch : '_');
}

class TextEscapes : public testing::TestWithParam<EscapeCase> {};

// Each instantiated case is its own test, so one failing input does not hide the others.
TEST_P(TextEscapes, EncodeAsExpected) { EXPECT_EQ(Encode(GetParam().input), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Writer, TextEscapes,
    testing::Values(EscapeCase{"plain", R"("plain")"}, EscapeCase{"a\"b", R"("a\"b")"}, EscapeCase{"a\\b", R"("a\\b")"},
                    EscapeCase{"\n\r\t\b\f", R"("\n\r\t\b\f")"},
                    EscapeCase{std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
                    EscapeCase{"<a href='x'>&</a>", R"("\u003ca href='x'\u003e\u0026\u003c/a\u003e")"},
                    EscapeCase{"/\x7f", "\"/\x7f\""},  // slash and DEL stay as they are
                    EscapeCase{"\xe2\x80\xa8|\xe2\x80\xa9", R"("\u2028|\u2029")"},
                    EscapeCase{"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\xa7",
                               "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\xa7\""},
                    EscapeCase{"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},  // a real U+FFFD is kept
                    EscapeCase{"a\xff"
                               "b",
                               R"("a\ufffdb")"},                                      // stray byte
                    EscapeCase{"\xc3", R"("\ufffd")"},                                // cut sequence at the end
                    EscapeCase{"\xe2\x82", R"("\ufffd\ufffd")"},                      // one replacement per byte
                    EscapeCase{"\xc0\xaf", R"("\ufffd\ufffd")"},                      // overlong form
                    EscapeCase{"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},            // encoded surrogate
                    EscapeCase{"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // above U+10FFFF
                    EscapeCase{"\x80x", R"("\ufffdx")"}));                            // lone continuation

// Plain text is copied in runs; each run must end exactly at the next escape
// or multi-byte character and resume right after it.
TEST(Writer, PlainRunsBetweenEscapes) {
    EXPECT_EQ(Encode(std::string("Line 3: \"P-120\" <hot> & cold\n\xc3\xa9t\xc3\xa9 \xe2\x80\xa8"
                                 "end\x01")),
              "\"Line 3: \\\"P-120\\\" \\u003chot\\u003e \\u0026 cold\\n\xc3\xa9t\xc3\xa9 \\u2028end\\u0001\"");
}

// Long texts are escaped in pieces; wherever a piece ends, every character
// (multi-byte ones, escapes, bytes that are not UTF-8) must come out as it
// would on its own.
TEST(Writer, LongTextsWhateverTheAlignment) {
    const std::string unit = "a\xc3\xa9\xe2\x80\xa8<\x01\xf0\x9f\x94\xa7\x80\x80\x80\x80\"";
    const std::string unitEscaped = "a\xc3\xa9\\u2028\\u003c\\u0001\xf0\x9f\x94\xa7\\ufffd\\ufffd\\ufffd\\ufffd\\\"";
    // Prefixing 0 to unit.size()-1 filler bytes shifts each element of the unit across every
    // offset, so a fixed piece boundary must at some lead fall inside each element.
    for (size_t lead = 0; lead < unit.size(); ++lead) {
        std::string text(lead, 'x');
        std::string expected = "\"" + text;
        // Repeats the unit until the text reaches at least 3 * 4096 = 12288 bytes, so several
        // pieces are needed. ASSERT_EQ stops the loop at the first failing lead.
        while (text.size() < 3 * 4096) {
            text += unit;
            expected += unitEscaped;
        }
        expected += '"';
        ASSERT_EQ(Encode(text), expected) << "lead " << lead;
    }
}

TEST(Writer, ScalarsAndLists) {
    EXPECT_EQ(Encode(int64_t{0}), "0");
    // The minimum is the one int64_t whose magnitude has no positive int64_t counterpart, so it
    // checks that its digits are written whole.
    EXPECT_EQ(Encode(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(Encode(std::numeric_limits<int64_t>::max()), "9223372036854775807");
    EXPECT_EQ(Encode(true), "true");
    EXPECT_EQ(Encode(false), "false");
    EXPECT_EQ(Encode(nullptr), "null");
    EXPECT_EQ(Encode(std::vector<int64_t>{1, -2}), "[1,-2]");
    EXPECT_EQ(Encode(std::vector<std::string>{"a<", "b"}), R"(["a\u003c","b"])");
    // The system's empty lists are absent lists.
    EXPECT_EQ(Encode(std::vector<models::Member>{}), "null");
    EXPECT_EQ(Encode(std::optional<std::vector<int64_t>>{}), "null");
    // An optional holding an empty vector writes the same as an empty optional.
    EXPECT_EQ(Encode(std::optional<std::vector<int64_t>>{std::vector<int64_t>{}}), "null");
    EXPECT_EQ(Encode(std::optional<std::string>{}), "null");
}

// One rule for every list the writer meets: without elements it is null.
TEST(Writer, AnEmptyListIsNullWhereverItStands) {
    EXPECT_EQ(Encode(std::vector<models::WorkOrder>{}), "null");
    // The rule holds inside a list: the empty inner list becomes null while its neighbour is
    // written as an array.
    EXPECT_EQ(Encode(std::vector<std::vector<int64_t>>{{}, {1}}), "[null,[1]]");
    EXPECT_EQ(Encode(Map().Set("checklist", std::vector<std::string>{})), R"({"checklist":null})");

    models::WorkOrder order;
    order.ID = 1;
    order.Executors = {};
    order.SafetyChecklist = {};
    // Encoding the order inside a list checks that its list fields follow the rule when the record
    // is nested, not only at top level.
    const std::string written = Encode(std::vector<models::WorkOrder>{order});
    EXPECT_NE(written.find(R"("executors":null)"), std::string::npos) << written;
    EXPECT_NE(written.find(R"("safetyChecklist":null)"), std::string::npos) << written;
    order.Executors = {5};
    EXPECT_NE(Encode(order).find(R"("executors":[5])"), std::string::npos);
}

TEST(Writer, WorkOrderKeysInDeclarationOrderWithLeftOutKeys) {
    models::WorkOrder bare;
    bare.ID = 7;
    // For a bare order, text fields are written as empty strings, while requester and both list
    // fields are written as null. workingHours and completedAt, never set, have no key at all.
    EXPECT_EQ(Encode(bare),
              R"({"id":7,"priority":"","time":"","requester":null,"location":"","device":"","problem":"",)"
              R"("executors":null,"status":"","safetyChecklist":null})");

    models::WorkOrder full;
    full.ID = 8;
    full.Priority = "high";
    full.Time = "09:00";
    full.Requester = "Ann";
    full.Location = "Hall 2";
    full.Device = "Press";
    full.Problem = "Leak";
    full.Executors = std::vector<int64_t>{3, 1};
    full.WorkingHours = 0;  // present zero is written
    full.Status = "progress";
    full.SafetyChecklist = std::vector<std::string>{"Gloves"};
    full.CompletedAt = "10:00";
    EXPECT_EQ(Encode(full),
              R"({"id":8,"priority":"high","time":"09:00","requester":"Ann","location":"Hall 2","device":"Press",)"
              R"("problem":"Leak","executors":[3,1],"workingHours":0,"status":"progress",)"
              R"("safetyChecklist":["Gloves"],"completedAt":"10:00"})");

    full.Requester = "";  // an empty text is still a text, not null
    EXPECT_NE(Encode(full).find(R"("requester":"")"), std::string::npos);
}

TEST(Writer, MemberPasswordLeftOutWhenEmpty) {
    // The aggregate fields go in the order id, name, password, role, status, avatar, so the empty
    // third value is the password and its key is left out.
    models::Member member{4, "ann", "", "Operator", "standby", "a.png"};
    EXPECT_EQ(Encode(member), R"({"id":4,"name":"ann","role":"Operator","status":"standby","avatar":"a.png"})");
    member.Password = "$2a$10$x";
    EXPECT_EQ(Encode(member),
              R"({"id":4,"name":"ann","password":"$2a$10$x","role":"Operator","status":"standby","avatar":"a.png"})");
}

TEST(Writer, KaizenAndListOfRecords) {
    EXPECT_EQ(Encode(models::Kaizen{}), R"({"totalKaizens":0,"implementedKaizens":0,"pendingKaizens":0})");
    // Records inside a list keep their own rules: neither has a password key, and an empty avatar
    // is still written.
    std::vector<models::Member> members{{1, "a", "", "Admin", "onjob", ""}, {2, "b", "", "Operator", "standby", ""}};
    EXPECT_EQ(Encode(members), R"([{"id":1,"name":"a","role":"Admin","status":"onjob","avatar":""},)"
                               R"({"id":2,"name":"b","role":"Operator","status":"standby","avatar":""}])");
}

TEST(Writer, MapKeysSortedByBytes) {
    Map map;
    // The expected order Zeta, _, data, message, then the multi-byte key follows byte values, with
    // uppercase before underscore before lowercase and a lead byte above 0x7F last. Insertion
    // order plays no part.
    map.Set("message", "m").Set("data", int64_t{1}).Set("Zeta", true).Set("\xc3\xa9", "e").Set("_", nullptr);
    EXPECT_EQ(Encode(map), "{\"Zeta\":true,\"_\":null,\"data\":1,\"message\":\"m\",\"\xc3\xa9\":\"e\"}");
    // An empty Map is written as {} rather than null, unlike an empty list.
    EXPECT_EQ(Encode(Map()), "{}");
}

TEST(Writer, MapValuesNestAndLaterSetReplaces) {
    // Set returns the map, so calls chain. The nested member map is written as an object with its
    // own keys sorted.
    Map member = Map().Set("status", "standby").Set("role", "Operator").Set("name", "ann").Set("id", int64_t{9});
    Map data = Map().Set("token", "t").Set("member", member);
    // A second Set for "token" replaces the value instead of adding a duplicate key.
    data.Set("token", "u");
    EXPECT_EQ(Encode(data), R"({"member":{"id":9,"name":"ann","role":"Operator","status":"standby"},"token":"u"})");
}

}  // namespace
