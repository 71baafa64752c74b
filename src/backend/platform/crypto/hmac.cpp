#include "platform/crypto/hmac.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace platform::crypto {
namespace {

const EVP_MD* Digest(Hash hash) {
    switch (hash) {
        case Hash::SHA256:
            return EVP_sha256();
        case Hash::SHA384:
            return EVP_sha384();
        case Hash::SHA512:
            return EVP_sha512();
    }
    return nullptr;
}

}  // namespace

Result<std::string> Hmac(Hash hash, std::string_view key, std::string_view data) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A non-null key pointer even for an empty key: HMAC treats null as "reuse".
    static const unsigned char kEmpty = 0;
    const void* keyBytes = key.empty() ? static_cast<const void*>(&kEmpty) : key.data();
    if (HMAC(Digest(hash), keyBytes, static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
             data.size(), mac, &length) == nullptr)
        return Fail("HMAC computation failed");
    return std::string(reinterpret_cast<const char*>(mac), length);
}

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace platform::crypto
