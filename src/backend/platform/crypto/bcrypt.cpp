#include "platform/crypto/bcrypt.hpp"

#include <crypt.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <memory>

namespace platform::crypto {
namespace {

constexpr size_t kHashLength = 60;
constexpr int kSaltBytes = 16;

// crypt_data is large (tens of KB) and holds key material: keep it off the
// stack and wipe it after use.
struct CryptArea {
    std::unique_ptr<crypt_data> data = std::make_unique<crypt_data>();
    ~CryptArea() { OPENSSL_cleanse(data.get(), sizeof(crypt_data)); }
};

// "$2a$", "$2b$", "$2x$" or "$2y$", two cost digits, "$", 53 salt+hash characters.
bool LooksLikeBcrypt(std::string_view hash) {
    if (hash.size() != kHashLength || hash[0] != '$' || hash[1] != '2' || hash[3] != '$' || hash[6] != '$')
        return false;
    const char minor = hash[2];
    if (minor != 'a' && minor != 'b' && minor != 'x' && minor != 'y') return false;
    return hash[4] >= '0' && hash[4] <= '3' && hash[5] >= '0' && hash[5] <= '9';
}

// crypt over a NUL-terminated copy of the password.
Result<std::string> Crypt(std::string_view password, const char* setting) {
    CryptArea area;
    std::string phrase(password);
    const char* result = crypt_r(phrase.c_str(), setting, area.data.get());
    OPENSSL_cleanse(phrase.data(), phrase.size());
    // On failure crypt_r returns null or a text starting with '*'.
    if (result == nullptr || result[0] == '*') return Fail("bcrypt hashing failed");
    return std::string(result);
}

}  // namespace

Result<std::string> HashPassword(std::string_view password) {
    if (password.size() > kBcryptMaxPasswordBytes) return Fail("bcrypt: password length exceeds 72 bytes");
    if (password.find('\0') != std::string_view::npos) return Fail("bcrypt: password contains a NUL byte");

    unsigned char random[kSaltBytes];
    if (RAND_bytes(random, kSaltBytes) != 1) return Fail("bcrypt: no random bytes for the salt");
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    if (crypt_gensalt_rn("$2a$", kBcryptCost, reinterpret_cast<const char*>(random), kSaltBytes, setting,
                         sizeof setting) == nullptr)
        return Fail("bcrypt: could not make a salt");

    auto hash = Crypt(password, setting);
    if (hash && hash->size() != kHashLength) return Fail("bcrypt: unexpected hash length");
    return hash;
}

bool ComparePassword(std::string_view hash, std::string_view password) {
    if (!LooksLikeBcrypt(hash)) return false;
    if (password.find('\0') != std::string_view::npos) return false;
    std::string setting(hash);
    auto computed = Crypt(password, setting.c_str());
    if (!computed || computed->size() != hash.size()) return false;
    return CRYPTO_memcmp(computed->data(), hash.data(), hash.size()) == 0;
}

}  // namespace platform::crypto
