// libFuzzer target for path cleaning: whatever a request target holds, the
// decoded path cleaned for the file server is absolute, has no empty, "."
// or ".." segment (so it never leaves the served folder) and is a fixed
// point of the cleaning. Build and run with scripts/fuzz.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/http/file_server.hpp"
#include "platform/http/url.hpp"
#include "platform/http/wire.hpp"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

void CheckClean(std::string_view raw) {
    std::string clean = platform::http::CleanAbsolutePath(raw);
    Check(!clean.empty() && clean.front() == '/');
    Check(clean == "/" || clean.back() != '/');
    Check(clean.find("//") == std::string::npos);
    for (std::string_view bad : {"/./", "/../"}) Check((clean + "/").find(bad) == std::string::npos);
    Check(platform::http::CleanAbsolutePath(clean) == clean);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    CheckClean(input);
    if (auto decoded = platform::http::DecodePath(input)) CheckClean(*decoded);
    platform::http::Request req;
    req.target = std::string(input);
    if (platform::http::ParseTarget(req)) {
        Check(!req.path.empty() && req.path.front() == '/');
        CheckClean(req.path);
    }
    return 0;
}
