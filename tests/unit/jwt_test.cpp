/*
 * Exercises the token helpers: issuing with GenerateToken and GenerateTokenAt, checking with
 * ValidateToken and ValidateTokenAt at a chosen instant, and loading the key through InitJWTSecret
 * from JWT_SECRET. The fixture sets the variable and reloads the key before every test. Sign
 * builds tokens by hand with the platform Base64URL and Hmac helpers, so headers and payloads the
 * issuer never produces can be fed to the validator. Tests compare exact segment texts and the
 * exact error each refusal gives.
 */
#include "utils/jwt.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/crypto/base64url.hpp"
#include "platform/crypto/hmac.hpp"

namespace {

using platform::crypto::Base64URLDecode;
using platform::crypto::Base64URLEncode;
using platform::crypto::Hash;
using std::chrono::system_clock;

constexpr const char* kSecret = "test-signing-key";

// Whole seconds since the epoch plus nanoseconds converted to the clock's tick, so tests can probe
// one nanosecond before an expiry boundary.
system_clock::time_point At(int64_t seconds, int64_t extraNanos = 0) {
    return system_clock::time_point(std::chrono::seconds(seconds)) +
           std::chrono::duration_cast<system_clock::duration>(std::chrono::nanoseconds(extraNanos));
}

class Tokens : public testing::Test {
  protected:
    void SetUp() override { UseKey(kSecret); }

    // The variable must be set before InitJWTSecret reads it; tests that change the key mid-test
    // come back through here.
    static void UseKey(const char* key) {
        ASSERT_EQ(setenv("JWT_SECRET", key, 1), 0);
        ASSERT_TRUE(utils::InitJWTSecret());
    }

    // A token made by hand from the JSON texts of header and payload.
    static std::string Sign(const std::string& header, const std::string& payload, Hash hash = Hash::SHA256,
                            const std::string& key = kSecret) {
        // The signing input is the two encoded segments joined by a dot; its HMAC, encoded, is the
        // third segment. The dereference assumes Hmac succeeds for the chosen hash.
        std::string input = Base64URLEncode(header) + "." + Base64URLEncode(payload);
        return input + "." + Base64URLEncode(*platform::crypto::Hmac(hash, key, input));
    }

    // Steps past index dots, then decodes up to the next dot. For the last segment find returns
    // npos, and substr takes the rest of the token.
    static std::string Segment(const std::string& token, int index) {
        size_t start = 0;
        for (int i = 0; i < index; ++i) start = token.find('.', start) + 1;
        return *Base64URLDecode(token.substr(start, token.find('.', start) - start));
    }

    static constexpr const char* kHS256 = R"({"alg":"HS256","typ":"JWT"})";
};

TEST_F(Tokens, IssuedTokenHasSortedHeaderAndPayloadKeysInOrder) {
    // The 700 ms fraction is dropped: iat is 1700000000 and exp is iat + 86400 = 1700086400.
    auto token = utils::GenerateTokenAt(42, "ann<&>", "Operator", At(1700000000, 700'000'000));
    ASSERT_TRUE(token) << token.error().Text();
    EXPECT_EQ(Segment(*token, 0), R"({"alg":"HS256","typ":"JWT"})");
    EXPECT_EQ(Segment(*token, 1),
              R"({"id":42,"name":"ann\u003c\u0026\u003e","role":"Operator","exp":1700086400,"iat":1700000000})");
    // No '=' anywhere, so every segment is unpadded.
    EXPECT_EQ(token->find('='), std::string::npos);
}

TEST_F(Tokens, IssueThenVerify) {
    auto token = utils::GenerateToken(7, "bob", "Admin");
    ASSERT_TRUE(token);
    auto claims = utils::ValidateToken(*token);
    ASSERT_TRUE(claims) << claims.error().Text();
    EXPECT_EQ(claims->ID, 7);
    EXPECT_EQ(claims->Name, "bob");
    EXPECT_EQ(claims->Role, "Admin");
    ASSERT_TRUE(claims->ExpiresAt && claims->IssuedAt);
    // Two clock readings: the difference may lose one second at a boundary.
    int64_t lifetime = *claims->ExpiresAt - *claims->IssuedAt;
    EXPECT_TRUE(lifetime == 86400 || lifetime == 86399) << lifetime;
}

TEST_F(Tokens, ExpiresAtTheExactSecondItNames) {
    auto token = utils::GenerateTokenAt(1, "a", "Operator", At(1000));
    ASSERT_TRUE(token);
    // Valid through the last nanosecond before exp and refused at exp itself.
    EXPECT_TRUE(utils::ValidateTokenAt(*token, At(1000 + 86400 - 1, 999'999'999)));
    auto expired = utils::ValidateTokenAt(*token, At(1000 + 86400));
    ASSERT_FALSE(expired);
    EXPECT_EQ(expired.error().Text(), "invalid token: token is expired");
}

TEST_F(Tokens, NotBeforeAndFractionalTimes) {
    // Fractional times come back as 2000 and 1000, so fractions are dropped. The token is refused
    // just before 1000 s, accepted at 1000 s and refused again at 2000 s.
    std::string token = Sign(kHS256, R"({"id":1,"exp":2000.9,"nbf":1000.5})");
    EXPECT_FALSE(utils::ValidateTokenAt(token, At(999, 999'999'999)));
    auto claims = utils::ValidateTokenAt(token, At(1000));
    ASSERT_TRUE(claims) << claims.error().Text();
    EXPECT_EQ(claims->ExpiresAt, 2000);
    EXPECT_EQ(claims->NotBefore, 1000);
    EXPECT_FALSE(utils::ValidateTokenAt(token, At(2000)));
}

TEST_F(Tokens, WithoutExpiryValidAtAnyTime) {
    std::string token = Sign(kHS256, R"({"id":3,"name":"c","role":"Operator"})");
    // Without exp, even an instant 4'000'000'000 seconds after the epoch is accepted.
    EXPECT_TRUE(utils::ValidateTokenAt(token, At(4'000'000'000)));
    EXPECT_TRUE(utils::ValidateToken(token));
}

TEST_F(Tokens, AcceptsEveryHmacStrengthUnderTheSameKey) {
    std::string payload = R"({"id":5})";
    EXPECT_TRUE(utils::ValidateToken(Sign(R"({"alg":"HS384","typ":"JWT"})", payload, Hash::SHA384)));
    EXPECT_TRUE(utils::ValidateToken(Sign(R"({"alg":"HS512"})", payload, Hash::SHA512)));
    // The header names the hash: a mismatch is a bad signature.
    EXPECT_FALSE(utils::ValidateToken(Sign(R"({"alg":"HS512"})", payload, Hash::SHA256)));
}

TEST_F(Tokens, RefusesOtherAlgorithms) {
    struct Case {
        const char* header;
        const char* cause;
    };
    // Known non-HMAC names are quoted in the message. Unknown, wrongly cased, missing or
    // non-string alg values give the "unavailable" message. A header that is not a single JSON
    // object fails to decode.
    for (const Case& c : {
             Case{R"({"alg":"none","typ":"JWT"})", "unexpected signing method: none"},
             Case{R"({"alg":"RS256","typ":"JWT"})", "unexpected signing method: RS256"},
             Case{R"({"alg":"EdDSA"})", "unexpected signing method: EdDSA"},
             Case{R"({"alg":"HS999"})", "signing method (alg) is unavailable"},
             Case{R"({"alg":"hs256"})", "signing method (alg) is unavailable"},
             Case{R"({"typ":"JWT"})", "signing method (alg) is unavailable"},
             Case{R"({"alg":256})", "signing method (alg) is unavailable"},
             Case{R"(["alg"])", "could not JSON-decode header"},
             Case{R"({"alg":"HS256"} {})", "could not JSON-decode header"},
             Case{R"({"alg":"HS256")", "could not JSON-decode header"},
         }) {
        auto result = utils::ValidateToken(Sign(c.header, R"({"id":1})"));
        ASSERT_FALSE(result) << c.header;
        EXPECT_EQ(result.error().Text(), std::string("invalid token: ") + c.cause) << c.header;
    }
    // "none" with an empty signature, as such tokens are usually sent.
    std::string unsigned_ = Base64URLEncode(R"({"alg":"none"})") + "." + Base64URLEncode(R"({"id":1})") + ".";
    // The usual form of an unsigned token, with an empty third segment, is refused too.
    EXPECT_FALSE(utils::ValidateToken(unsigned_));
}

TEST_F(Tokens, RefusesMalformedTokens) {
    auto good = *utils::GenerateToken(1, "a", "Admin");
    const size_t dot1 = good.find('.');
    const size_t dot2 = good.find('.', dot1 + 1);
    std::string tampered = good;
    // Swaps the payload's second encoded character between 'A' and 'B', so it always differs from
    // what was signed.
    tampered[dot1 + 2] = tampered[dot1 + 2] == 'A' ? 'B' : 'A';
    for (const std::string& token : {
             std::string(), good.substr(0, dot2),                     // two segments
             good + ".e30",                                           // four segments
             good.substr(0, dot1) + "=" + good.substr(dot1),          // padded header
             good + "=",                                              // padded signature
             good.substr(0, dot2 + 1) + "+" + good.substr(dot2 + 2),  // outside the URL-safe alphabet
             tampered,                                                // payload changed after signing
             good.substr(0, good.size() - 2),                         // signature cut
         }) {
        auto result = utils::ValidateToken(token);
        ASSERT_FALSE(result) << token;
        // Only the common prefix is checked, since these malformed tokens fail for different
        // causes.
        EXPECT_EQ(result.error().Text().rfind("invalid token: ", 0), 0u) << result.error().Text();
    }
}

TEST_F(Tokens, ClaimsDecodeByTheBinderRules) {
    // Claim keys match whatever their case, and unknown keys such as "extra" are ignored.
    auto upper = utils::ValidateToken(Sign(kHS256, R"({"ID":9,"Name":"n","ROLE":"Admin","extra":[1]})"));
    ASSERT_TRUE(upper) << upper.error().Text();
    EXPECT_EQ(upper->ID, 9);
    EXPECT_EQ(upper->Role, "Admin");

    // Each payload is refused: id as a string, as a fraction or one past the int64 maximum, exp as
    // a string, two JSON values, or a cut-off object. A fractional id is refused even though a
    // fractional exp is accepted.
    for (const char* payload : {R"({"id":"9"})", R"({"id":9.5})", R"({"id":9223372036854775808})", R"({"exp":"2000"})",
                                R"({"id":1} {"id":2})", R"({"id":1)"}) {
        EXPECT_FALSE(utils::ValidateToken(Sign(kHS256, payload))) << payload;
    }
}

TEST_F(Tokens, KeyChangeInvalidatesEarlierTokens) {
    auto token = *utils::GenerateToken(1, "a", "Admin");
    // Tokens carry no key id, so after a key change an old token fails only as a bad signature,
    // and it passes again once the old key is restored.
    UseKey("another-key");
    auto result = utils::ValidateToken(token);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().Text(), "invalid token: signature is invalid");
    UseKey(kSecret);
    EXPECT_TRUE(utils::ValidateToken(token));
}

TEST(TokenKey, RefusesToStartWithoutASecret) {
    // An unset variable and an empty one are refused alike, with the same message.
    for (bool set : {false, true}) {
        if (set)
            ASSERT_EQ(setenv("JWT_SECRET", "", 1), 0);
        else
            ASSERT_EQ(unsetenv("JWT_SECRET"), 0);
        auto status = utils::InitJWTSecret();
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().Text(),
                  "JWT_SECRET is not set: export JWT_SECRET=<a long random value> before starting the server");
    }
}

}  // namespace
