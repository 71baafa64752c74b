/*
 * Checks the crypto helpers against fixed expected outputs. These are HMAC in three SHA-2 sizes
 * compared as lowercase hex, a length-aware constant-time comparison, base64url encoding without
 * padding together with a strict decoder, and bcrypt hashing and checking. The bcrypt cases cover
 * the 72-byte limit, passwords containing a NUL byte, and stored values that are not bcrypt
 * hashes. Hash results are tested for truth or dereferenced directly, so a refused input shows up
 * as a false value.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/crypto/base64url.hpp"
#include "platform/crypto/bcrypt.hpp"
#include "platform/crypto/hmac.hpp"

namespace {

using namespace platform::crypto;

// Each byte becomes two lowercase hex digits, high nibble first; for example, byte 0x5b becomes
// "5b".
std::string Hex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0xF];
    }
    return out;
}

TEST(Hmac, KnownAnswers) {
    // Test case 2 of the HMAC-SHA-2 test vectors: key "Jefe".
    const std::string data = "what do ya want for nothing?";
    EXPECT_EQ(Hex(*Hmac(Hash::SHA256, "Jefe", data)),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(Hex(*Hmac(Hash::SHA384, "Jefe", data)),
              "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649");
    EXPECT_EQ(Hex(*Hmac(Hash::SHA512, "Jefe", data)),
              "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1a3"
              "4d4a6b4b636e070a38bce737");
}

TEST(Hmac, KeyChangesBetweenCallsOnOneThread) {
    // Keyed contexts are reused per thread: every switch of key must re-key,
    // and a repeat must not carry state over from the previous message.
    const std::string jefe = "what do ya want for nothing?";
    const std::string jefeAnswer = "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843";
    const std::string rfcKey(20, '\x0b');
    const std::string rfcAnswer = "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7";
    const std::string emptyAnswer = "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad";
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(Hex(*Hmac(Hash::SHA256, "Jefe", jefe)), jefeAnswer);
        EXPECT_EQ(Hex(*Hmac(Hash::SHA256, "Jefe", jefe)), jefeAnswer);
        EXPECT_EQ(Hex(*Hmac(Hash::SHA256, rfcKey, "Hi There")), rfcAnswer);
        // An empty key and an empty message are also valid inputs and give a fixed answer.
        EXPECT_EQ(Hex(*Hmac(Hash::SHA256, "", "")), emptyAnswer);
    }
}

TEST(ConstantTimeEqual, ComparesContentAndLength) {
    EXPECT_TRUE(ConstantTimeEqual("abc", "abc"));
    EXPECT_TRUE(ConstantTimeEqual("", ""));
    EXPECT_FALSE(ConstantTimeEqual("abc", "abd"));
    // Strings of different lengths never compare equal, even when one is a prefix of the other.
    EXPECT_FALSE(ConstantTimeEqual("abc", "ab"));
}

TEST(Base64URL, EncodesWithoutPaddingAndRoundTrips) {
    EXPECT_EQ(Base64URLEncode(""), "");
    // No '=' padding is added: 1 byte gives 2 characters, 2 bytes give 3, and 3 bytes give 4.
    EXPECT_EQ(Base64URLEncode("f"), "Zg");
    EXPECT_EQ(Base64URLEncode("fo"), "Zm8");
    EXPECT_EQ(Base64URLEncode("foo"), "Zm9v");
    // These bytes are encoded with '-' and '_', the URL-safe letters that take the place of '+'
    // and '/'.
    EXPECT_EQ(Base64URLEncode("\xfb\xff\xbf"), "-_-_");
    std::string all;
    // Every one of the 256 byte values survives an encode and decode round trip.
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    EXPECT_EQ(*Base64URLDecode(Base64URLEncode(all)), all);
}

TEST(Base64URL, DecodingRefusesPaddingAndForeignCharacters) {
    // Refused inputs are padding, characters from the standard alphabet, whitespace or a newline,
    // and lengths that leave 1 over when divided by 4 ("Z", "Zm9vY"), which no whole number of
    // bytes can produce.
    for (const char* text : {"Zg==", "Zm8=", "Zm9v+", "ab/c", "Zm 9v", "Z", "Zm9vY", "Zm9v\n"}) {
        EXPECT_FALSE(Base64URLDecode(text)) << text;
    }
}

TEST(Bcrypt, HashesAtCostTenAndCompares) {
    auto hash = HashPassword("Passw0rd");
    ASSERT_TRUE(hash) << hash.error().Text();
    EXPECT_EQ(hash->size(), 60u);
    // A bcrypt hash is 60 characters long, and the "$2a$10$" prefix records a cost of 10.
    EXPECT_EQ(hash->substr(0, 7), "$2a$10$");
    EXPECT_TRUE(ComparePassword(*hash, "Passw0rd"));
    EXPECT_FALSE(ComparePassword(*hash, "passw0rd"));
    EXPECT_FALSE(ComparePassword(*hash, ""));
    // A fresh salt each time.
    EXPECT_NE(*HashPassword("Passw0rd"), *hash);
}

TEST(Bcrypt, SeventyTwoBytesAtMost) {
    const std::string longest(72, 'a');
    auto hash = HashPassword(longest);
    ASSERT_TRUE(hash);
    EXPECT_TRUE(ComparePassword(*hash, longest));
    // Dropping the last of the 72 bytes breaks the match, so all 72 bytes count; a 73rd byte makes
    // hashing fail.
    EXPECT_FALSE(ComparePassword(*hash, longest.substr(0, 71)));
    EXPECT_FALSE(HashPassword(longest + "a"));
}

TEST(Bcrypt, RefusesPasswordsThatCryptWouldCutAtANulByte) {
    EXPECT_FALSE(HashPassword(std::string("Passw0rd\0tail", 13)));
    auto hash = HashPassword("Passw0rd");
    ASSERT_TRUE(hash);
    // Checking a candidate that contains a NUL byte fails too, instead of matching on the part
    // before the NUL.
    EXPECT_FALSE(ComparePassword(*hash, std::string("Passw0rd\0tail", 13)));
}

TEST(Bcrypt, StoredValuesThatAreNotBcryptHashesNeverMatch) {
    auto hash = *HashPassword("Passw0rd");
    // The stored values are empty, plain text, one character short, one character long, other
    // crypt schemes, and an unknown bcrypt variant; none of them ever matches.
    for (const std::string& stored :
         {std::string(), std::string("Passw0rd"), hash.substr(0, 59), hash + "x", "$1$" + hash.substr(3),
          "$6$rounds=5000$saltsalt$" + std::string(36, 'a'), "$2z$" + hash.substr(4)}) {
        EXPECT_FALSE(ComparePassword(stored, "Passw0rd")) << stored;
    }
}

}  // namespace
