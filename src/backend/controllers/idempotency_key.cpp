/*
 * Accepts a key only if it has 1 to 191 bytes, each between '!' and '~'. Space and non-ASCII bytes
 * fail.
 */
#include "controllers/idempotency_key.hpp"

#include <cstddef>

namespace controllers {

bool IsValidIdempotencyKey(std::string_view key) {
    constexpr size_t kMaxIdempotencyKey = 191;
    if (key.empty() || key.size() > kMaxIdempotencyKey) return false;
    for (char ch : key)
        if (ch < 0x21 || ch > 0x7e) return false;
    return true;
}

}  // namespace controllers
