/*
 * Checks ParseDSN against strings of the form user:password@tcp(host:port)/database?params: which
 * parts it splits out, which defaults it fills in, which parameters it reads, and which malformed
 * strings it refuses. Error texts are compared whole. Each refused case also checks that the
 * password never appears in the error. The last test checks that DB::Open only parses: it succeeds
 * against an address where nothing listens, and fails with the same text ParseDSN gives.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/sql/sql.hpp"

namespace {

using platform::sql::ParseDSN;

// Parameter text appended to several cases; the first good case shows it does not end up in the
// database name.
constexpr const char* kParams = "?charset=utf8mb4&parseTime=True&loc=Local";

// One expected split. port is the parsed number and portText the text as written, so a port that
// cannot be read shows as port 0 with its text kept.
struct GoodCase {
    std::string dsn;
    std::string user, password, host;
    unsigned port;
    std::string portText, database;
};

TEST(ParseDSN, SplitsEveryPart) {
    const GoodCase cases[] = {
        {std::string("app:pw@tcp(db.local:3307)/dbwoit") + kParams, "app", "pw", "db.local", 3307, "3307", "dbwoit"},
        {"app:@tcp(127.0.0.1:3306)/dbwoit", "app", "", "127.0.0.1", 3306, "3306", "dbwoit"},
        // The password may hold '@', ':' and '/': user info ends at the last '@'
        // before the last '/', the password starts after the first ':'.
        {"app:p@ss:w/rd@tcp(h:1)/db", "app", "p@ss:w/rd", "h", 1, "1", "db"},
        {"app@tcp(h:2)/db", "app", "", "h", 2, "2", "db"},
        {"tcp(h:2)/db", "", "", "h", 2, "2", "db"},
        {"app:pw@tcp([::1]:3308)/db", "app", "pw", "::1", 3308, "3308", "db"},
        {"app:pw@tcp(h)/db", "app", "pw", "h", 3306, "3306", "db"},
        {"app:pw@tcp()/", "app", "pw", "127.0.0.1", 3306, "3306", ""},
        {"app:pw@/db", "app", "pw", "127.0.0.1", 3306, "3306", "db"},
        // A port that is no number is not an opening error; connecting refuses it.
        {"app:pw@tcp(h:abc)/db", "app", "pw", "h", 0, "abc", "db"},
        {"app:pw@tcp(h:70000)/db", "app", "pw", "h", 0, "70000", "db"},
    };
    for (const auto& c : cases) {
        // Adds the DSN to any failure message, so the failing row of the table can be told apart.
        SCOPED_TRACE(c.dsn);
        auto config = ParseDSN(c.dsn);
        // On a parse failure the error text is printed and this test stops, since the field checks
        // below would read a missing value.
        ASSERT_TRUE(config) << config.error().Text();
        EXPECT_EQ(config->user, c.user);
        EXPECT_EQ(config->password, c.password);
        EXPECT_EQ(config->host, c.host);
        EXPECT_EQ(config->port, c.port);
        EXPECT_EQ(config->portText, c.portText);
        EXPECT_EQ(config->database, c.database);
    }
}

TEST(ParseDSN, ReadsTheParameters) {
    auto config = ParseDSN(std::string("u:p@tcp(h:1)/db") + kParams);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->charset, "utf8mb4");
    EXPECT_TRUE(config->parseTime);
    EXPECT_TRUE(config->localTime);

    // Without parameters, charset stays empty and parseTime stays false.
    auto plain = ParseDSN("u:p@tcp(h:1)/db");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->charset, "");
    EXPECT_FALSE(plain->parseTime);

    // charset may list several values separated by commas, and only the first is kept; loc=UTC
    // turns localTime off.
    auto utc = ParseDSN("u:p@tcp(h:1)/db?parseTime=false&loc=UTC&charset=utf8mb4,utf8");
    ASSERT_TRUE(utc);
    EXPECT_FALSE(utc->parseTime);
    EXPECT_FALSE(utc->localTime);
    EXPECT_EQ(utc->charset, "utf8mb4");
}

TEST(ParseDSN, RefusesMalformedNamesWithoutShowingThePassword) {
    const std::string secret = "Sup3r-secret";
    struct BadCase {
        std::string dsn;
        std::string error;
    };
    // Each case puts the secret in the password, so the check in the loop can look for it in every
    // error text. The duration cases show that a number without a unit, a unit without a number
    // and a negative value are all refused.
    const BadCase cases[] = {
        // A database name with a slash moves the split: the address no longer
        // ends right before it.
        {"app:" + secret + "@tcp(h:3306)/db/x" + kParams,
         "invalid DSN: network address not terminated (missing closing brace)"},
        {"app:" + secret + "@tcp(h:3306)", "invalid DSN: missing the slash separating the database name"},
        {"app:" + secret + "@unix(/tmp/sock)/db", "invalid DSN: only the network \"tcp\" is supported"},
        {"app:" + secret + "@udp/db", "invalid DSN: only the network \"tcp\" is supported"},
        {"app:" + secret + "@tcp(h:1)/db?parseTime", "invalid DSN: did you forget to escape a param value?"},
        {"app:" + secret + "@tcp(h:1)/db?parseTime=maybe", "invalid DSN: invalid bool value for parseTime: maybe"},
        {"app:" + secret + "@tcp(h:1)/db?loc=Mars", "invalid DSN: unsupported time zone for loc: Mars"},
        {"app:" + secret + "@tcp(h:1)/db?sql_mode=x", "invalid DSN: unsupported parameter sql_mode"},
        {"app:" + secret + "@tcp(h:1)/db?readTimeout=30", "invalid DSN: invalid duration for readTimeout: 30"},
        {"app:" + secret + "@tcp(h:1)/db?timeout=s", "invalid DSN: invalid duration for timeout: s"},
        {"app:" + secret + "@tcp(h:1)/db?writeTimeout=-1s", "invalid DSN: invalid duration for writeTimeout: -1s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dsn);
        auto config = ParseDSN(c.dsn);
        ASSERT_FALSE(config);
        EXPECT_EQ(config.error().Text(), c.error);
        // The secret must not appear anywhere in the error, even when the failure lies in the part
        // that holds it.
        EXPECT_EQ(config.error().Text().find(secret), std::string::npos);
    }
}

TEST(ParseDSN, ReadsTheTimeOuts) {
    auto config = ParseDSN("app:pw@tcp(h:1)/db?timeout=5s&readTimeout=30s&writeTimeout=31s");
    ASSERT_TRUE(config) << config.error().Text();
    // Each value written with the s suffix is stored as its plain count, so 5s becomes 5.
    EXPECT_EQ(config->connectTimeout, 5u);
    EXPECT_EQ(config->readTimeout, 30u);
    EXPECT_EQ(config->writeTimeout, 31u);
    auto plain = ParseDSN("app:pw@tcp(h:1)/db");
    ASSERT_TRUE(plain);
    // An absent readTimeout stays 0.
    EXPECT_EQ(plain->readTimeout, 0u);
}

TEST(OpenDB, ParsesOnlyAndFailsLikeParseDSN) {
    // Nothing listens on port 1; opening must not notice.
    EXPECT_TRUE(platform::sql::DB::Open("u:p@tcp(127.0.0.1:1)/db"));
    // A port that is not a number passes opening too, as in the 'abc' ParseDSN case.
    EXPECT_TRUE(platform::sql::DB::Open("u:p@tcp(127.0.0.1:abc)/db"));
    // The extra slash in the database part fails when opening, with the same text ParseDSN gives
    // for that shape.
    auto bad = platform::sql::DB::Open("u:p@tcp(127.0.0.1:1)/a/b");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().Text(), "invalid DSN: network address not terminated (missing closing brace)");
}

}  // namespace
