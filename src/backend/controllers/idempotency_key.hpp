#pragma once
// The Idempotency-Key request header, which makes a create that may be sent
// more than once (a lost answer, a copy kept offline) happen once.

#include <string_view>

namespace controllers {

inline constexpr std::string_view kIdempotencyKey = "Idempotency-Key";

// A key is 1 to 191 visible ASCII characters (a UUID fits with room to spare).
bool IsValidIdempotencyKey(std::string_view key);

// The details of the 400 answered for an invalid key.
inline constexpr std::string_view kIdempotencyKeyRule = "the key must be 1 to 191 visible ASCII characters";

}  // namespace controllers
