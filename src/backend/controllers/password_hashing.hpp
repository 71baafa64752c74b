#pragma once
// Password hashing on threads of its own (one per core unless HASH_THREADS
// says otherwise) with a bounded queue (HASH_QUEUE). A caller waits for its
// hash; when the queue is full it gets nothing at once, so a flood of logins
// is refused instead of filling the API workers, and other routes never wait
// behind bcrypt.

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace controllers {

// How many hashes may run or wait at once (threads plus queue).
size_t HashingSlots();

// HashPassword on the hashing threads; nullopt when they are all taken.
std::optional<platform::Result<std::string>> HashOnPool(std::string_view password);
// ComparePassword on the hashing threads; nullopt when they are all taken.
std::optional<bool> CompareOnPool(std::string_view hash, std::string_view password);

}  // namespace controllers
