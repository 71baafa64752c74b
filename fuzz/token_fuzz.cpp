// libFuzzer target for the token verifier: no input may crash it, every
// refusal must say "invalid token", and an accepted token must carry claims
// that survive being signed again and verified. Build and run with
// scripts/fuzz.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "utils/jwt.hpp"

namespace {

// A fixed clock, so the corpus keeps its meaning whatever the day.
const auto kNow = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("JWT_SECRET", "fuzz-secret", 1);
    if (!utils::InitJWTSecret()) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view token(reinterpret_cast<const char*>(data), size);
    auto claims = utils::ValidateTokenAt(token, kNow);
    if (!claims) {
        if (!claims.error().Text().starts_with("invalid token")) std::abort();
        return 0;
    }
    auto again = utils::GenerateTokenAt(claims->ID, claims->Name, claims->Role, kNow);
    if (!again) return 0;
    auto reread = utils::ValidateTokenAt(*again, kNow);
    if (!reread || reread->ID != claims->ID || reread->Name != claims->Name) std::abort();
    return 0;
}
