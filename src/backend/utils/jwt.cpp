/*
 * Issues and checks HS256-signed compact tokens under one key kept in a file-level string.
 * InitJWTSecret must run first: it copies JWT_SECRET into jwtSecret, and both GenerateTokenAt and
 * ValidateTokenAt refuse to work while that string is empty. Generation encodes a fixed header and
 * the Claims, joins their base64url forms with a dot, and appends the base64url HMAC-SHA256 of
 * that text. Validation splits the token at its two dots, decodes header and claims, checks the
 * header's algorithm, recomputes the HMAC over the received first two segments, compares it in
 * constant time, and only then looks at exp and nbf. GenerateToken and ValidateToken only pass
 * Clock::now() to the ...At versions.
 */
#include "utils/jwt.hpp"

#include <cstdlib>
#include <utility>

#include "platform/crypto/base64url.hpp"
#include "platform/crypto/hmac.hpp"
#include "platform/json/json.hpp"

namespace utils {
namespace {

using platform::Error;
using platform::Fail;
using platform::crypto::Hash;
using Clock = std::chrono::system_clock;

// Set once before serving, read-only afterwards.
std::string jwtSecret;

// An unset variable gives the same empty string as an empty one, so InitJWTSecret treats both
// cases alike.
std::string getJWTSecret() {
    const char* value = std::getenv("JWT_SECRET");
    return value != nullptr ? std::string(value) : std::string();
}

// Every refusal in ValidateTokenAt goes through here, so each error text starts with "invalid
// token" and the cause is wrapped beneath it.
std::unexpected<Error> Invalid(std::string cause) {
    return platform::FailWrap("invalid token", Error(std::move(cause)));
}

// Every algorithm name a verifier may meet; only the HMAC ones are usable
// with this service's key.
bool IsKnownAlgorithm(std::string_view alg) {
    // Names outside this list fail at step 4 as "unavailable"; listed but non-HMAC names, "none"
    // included, get past step 4 and fail at step 6 as "unexpected signing method".
    for (std::string_view known : {"HS256", "HS384", "HS512", "RS256", "RS384", "RS512", "PS256", "PS384", "PS512",
                                   "ES256", "ES384", "ES512", "EdDSA", "none"})
        if (alg == known) return true;
    return false;
}

// Only the three HMAC names map to a hash; nullopt for any other is what makes step 6 refuse.
std::optional<Hash> HmacHashFor(std::string_view alg) {
    if (alg == "HS256") return Hash::SHA256;
    if (alg == "HS384") return Hash::SHA384;
    if (alg == "HS512") return Hash::SHA512;
    return std::nullopt;
}

// floor, not truncation: a time half a second before the epoch gives -1, so times before 1970
// still round down.
int64_t WholeSeconds(Clock::time_point t) {
    return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

// The header as one JSON object.
platform::Result<platform::json::Node> ParseHeader(std::string_view headerJson) {
    auto header = platform::json::Parse(headerJson, platform::json::Input::WholeText);
    // A header that parses but is an array, text or number is refused the same way as one that
    // does not parse.
    if (!header || header->kind != platform::json::Node::Kind::Object) return Fail("could not JSON-decode header");
    return header;
}

// The header's "alg" when it is a text (a key given twice counts as its last
// value).
std::optional<std::string> Algorithm(const platform::json::Node& header) {
    // Every "alg" key is visited and the last one wins: {"alg":"HS256","alg":5} ends as nullopt
    // because a non-text value resets the result.
    std::optional<std::string> alg;
    for (size_t i = 0; i < header.keys.size(); ++i) {
        if (header.keys[i] != "alg") continue;
        const platform::json::Node& value = header.items[i];
        alg = value.kind == platform::json::Node::Kind::String ? std::optional(value.text) : std::nullopt;
    }
    return alg;
}

}  // namespace

platform::Status InitJWTSecret() {
    std::string secret = getJWTSecret();
    // Refusing here keeps the server from starting with an empty key, which the later guards would
    // otherwise hit on every request.
    if (secret.empty())
        return Fail("JWT_SECRET is not set: export JWT_SECRET=<a long random value> before starting the server");
    jwtSecret = std::move(secret);
    return {};
}

platform::Result<std::string> GenerateTokenAt(int64_t id, std::string_view name, std::string_view role,
                                              Clock::time_point now) {
    // Guards against calls made before InitJWTSecret succeeded.
    if (jwtSecret.empty()) return Fail("JWT_SECRET is not set");
    Claims claims;
    claims.ID = id;
    claims.Name = std::string(name);
    claims.Role = std::string(role);
    // Example: now at 1000.7 s gives iat 1000 and exp 1000 + 86400 = 87400.
    claims.ExpiresAt = WholeSeconds(now) + kTokenLifetimeSeconds;
    claims.IssuedAt = WholeSeconds(now);

    // The header always names HS256, which must match the Hash::SHA256 used for the MAC below.
    const std::string header = platform::json::Encode(platform::json::Map().Set("alg", "HS256").Set("typ", "JWT"));
    std::string signingInput = platform::crypto::Base64URLEncode(header) + "." +
                               platform::crypto::Base64URLEncode(platform::json::Encode(claims));
    auto mac = platform::crypto::Hmac(Hash::SHA256, jwtSecret, signingInput);
    if (!mac) return platform::FailWrap("failed to sign token", mac.error());
    return signingInput + "." + platform::crypto::Base64URLEncode(*mac);
}

platform::Result<std::string> GenerateToken(int64_t id, std::string_view name, std::string_view role) {
    return GenerateTokenAt(id, name, role, Clock::now());
}

platform::Result<Claims> ValidateTokenAt(std::string_view tokenString, Clock::time_point now) {
    // 1. Exactly three segments.
    const size_t firstDot = tokenString.find('.');
    // Without a first dot secondDot stays npos, so the single check below covers zero and one dot
    // alike.
    const size_t secondDot = firstDot == std::string_view::npos ? firstDot : tokenString.find('.', firstDot + 1);
    // "a.b" fails because there is no second dot, and "a.b.c.d" fails because a third dot is
    // found.
    if (secondDot == std::string_view::npos || tokenString.find('.', secondDot + 1) != std::string_view::npos)
        return Invalid("token contains an invalid number of segments");
    const std::string_view headerPart = tokenString.substr(0, firstDot);
    // For "h.p.s" firstDot is 1 and secondDot is 3, so this takes substr(2, 1) = "p"; empty
    // segments pass here and fail in decoding.
    const std::string_view payloadPart = tokenString.substr(firstDot + 1, secondDot - firstDot - 1);
    const std::string_view signaturePart = tokenString.substr(secondDot + 1);

    // 2. The header.
    auto headerJson = platform::crypto::Base64URLDecode(headerPart);
    if (!headerJson) return Invalid("could not base64-decode header: " + headerJson.error().Text());
    auto header = ParseHeader(*headerJson);
    if (!header) return Invalid(header.error().Text());

    // 3. The claims, one JSON object with nothing after it.
    auto payloadJson = platform::crypto::Base64URLDecode(payloadPart);
    if (!payloadJson) return Invalid("could not base64-decode claims: " + payloadJson.error().Text());
    // The claims are decoded before the algorithm is checked, so a token with broken claims
    // reports the decode error even when its alg is unusable.
    auto claims = platform::json::Decode<Claims>(*payloadJson, platform::json::Input::WholeText);
    if (!claims) return Invalid("could not JSON-decode claims: " + claims.error().Text());

    // 4. A known algorithm.
    auto alg = Algorithm(*header);
    if (!alg || !IsKnownAlgorithm(*alg)) return Invalid("signing method (alg) is unavailable");

    // 5. The signature bytes.
    auto signature = platform::crypto::Base64URLDecode(signaturePart);
    if (!signature) return Invalid("could not base64-decode signature: " + signature.error().Text());

    // 6. Only HMAC methods can use this service's key.
    auto hash = HmacHashFor(*alg);
    if (!hash) return Invalid("unexpected signing method: " + *alg);
    if (jwtSecret.empty()) return Invalid("no signing key");

    // 7. The signature over the first two segments as received.
    auto expected = platform::crypto::Hmac(*hash, jwtSecret, tokenString.substr(0, secondDot));
    if (!expected) return Invalid(expected.error().Text());
    if (!platform::crypto::ConstantTimeEqual(*expected, *signature)) return Invalid("signature is invalid");

    // 8. Times, without leeway. The claims are whole seconds, so comparing
    // the current second decides "before" exactly (and cannot overflow).
    const int64_t second = WholeSeconds(now);
    // exp is exclusive: with exp 87400, 87399.9 s floors to 87399 and passes, while 87400.0 s is
    // refused.
    if (claims->ExpiresAt && !(second < *claims->ExpiresAt)) return Invalid("token is expired");
    // nbf is inclusive: a token is usable from the second equal to nbf.
    if (claims->NotBefore && second < *claims->NotBefore) return Invalid("token is not valid yet");

    return std::move(*claims);
}

platform::Result<Claims> ValidateToken(std::string_view tokenString) {
    return ValidateTokenAt(tokenString, Clock::now());
}

}  // namespace utils
