#pragma once
// bcrypt password hashing ("$2a$", cost 10, 60-character hashes) through the
// system's crypt library. Safe to call from many threads at once; each call
// costs tens of milliseconds of CPU, so call it off the I/O threads.

#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace platform::crypto {

inline constexpr int kBcryptCost = 10;
// bcrypt reads at most this many bytes of a password.
inline constexpr size_t kBcryptMaxPasswordBytes = 72;

// A new hash with a fresh random salt. Fails for a password longer than 72
// bytes (bcrypt would silently ignore the rest) or containing a NUL byte
// (the crypt interface would silently cut it there).
Result<std::string> HashPassword(std::string_view password);

// True when password matches hash. A stored value that is not a bcrypt hash
// compares as a mismatch.
bool ComparePassword(std::string_view hash, std::string_view password);

}  // namespace platform::crypto
