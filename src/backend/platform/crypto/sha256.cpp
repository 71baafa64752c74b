/*
 * Hashes data with OpenSSL's one-shot EVP_Digest and spells the digest in lower-case hex, two
 * digits per byte.
 */
#include "platform/crypto/sha256.hpp"

#include <openssl/evp.h>

#include <array>

namespace platform::crypto {

Result<std::string> Sha256Hex(std::string_view data) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1)
        return Fail("SHA-256 digest failed");
    constexpr std::string_view kHex = "0123456789abcdef";
    std::string hex;
    hex.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
        // High nibble first, so byte 0xa7 becomes "a7".
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 0x0f]);
    }
    return hex;
}

}  // namespace platform::crypto
