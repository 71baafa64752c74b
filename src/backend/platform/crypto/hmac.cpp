#include "platform/crypto/hmac.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <array>
#include <memory>

namespace platform::crypto {
namespace {

const char* DigestName(Hash hash) {
    switch (hash) {
        case Hash::SHA256:
            return "SHA256";
        case Hash::SHA384:
            return "SHA384";
        case Hash::SHA512:
            return "SHA512";
    }
    return "SHA256";
}

struct MacContextFree {
    void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
};

// Setting up a keyed context costs several times more than the MAC of a
// token, and the key (the token secret) rarely changes: each thread keeps one
// keyed context per hash and only restarts it for the next message.
struct KeyedContext {
    std::string key;
    std::unique_ptr<EVP_MAC_CTX, MacContextFree> ctx;

    KeyedContext() = default;
    KeyedContext(const KeyedContext&) = delete;
    KeyedContext& operator=(const KeyedContext&) = delete;
    ~KeyedContext() { Forget(); }

    void Forget() {
        ctx.reset();
        if (!key.empty()) OPENSSL_cleanse(key.data(), key.size());
        key.clear();
    }

    bool Start(Hash hash, std::string_view newKey) {
        if (ctx && key == newKey) return EVP_MAC_init(ctx.get(), nullptr, 0, nullptr) == 1;
        Forget();
        static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        if (mac == nullptr) return false;
        ctx.reset(EVP_MAC_CTX_new(mac));
        if (!ctx) return false;
        std::array<OSSL_PARAM, 2> params{
            OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(DigestName(hash)), 0),
            OSSL_PARAM_construct_end()};
        // A non-null key pointer even for an empty key: null means "keep the old key".
        static const unsigned char kEmpty = 0;
        const auto* keyBytes = newKey.empty() ? &kEmpty : reinterpret_cast<const unsigned char*>(newKey.data());
        if (EVP_MAC_init(ctx.get(), keyBytes, newKey.size(), params.data()) != 1) {
            ctx.reset();
            return false;
        }
        key.assign(newKey);
        return true;
    }
};

}  // namespace

Result<std::string> Hmac(Hash hash, std::string_view key, std::string_view data) {
    thread_local std::array<KeyedContext, 3> contexts;
    KeyedContext& keyed = contexts[static_cast<size_t>(hash)];
    unsigned char mac[EVP_MAX_MD_SIZE];
    size_t length = 0;
    if (!keyed.Start(hash, key) ||
        EVP_MAC_update(keyed.ctx.get(), reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1 ||
        EVP_MAC_final(keyed.ctx.get(), mac, &length, sizeof mac) != 1) {
        keyed.Forget();
        return Fail("HMAC computation failed");
    }
    return std::string(reinterpret_cast<const char*>(mac), length);
}

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace platform::crypto
