// libFuzzer target for the JSON binder: any input must decode or fail with a
// message, never crash; whatever decodes must survive a write and a second
// decode unchanged. Build and run with fuzz/build (clang).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "models/member_struct.hpp"
#include "models/workorder_struct.hpp"
#include "platform/json/json.hpp"
#include "utils/jwt.hpp"

namespace {

template <class T>
void RoundTrip(std::string_view input) {
    auto first = platform::json::Decode<T>(input);
    if (!first) {
        if (first.error().Text().empty()) std::abort();
        return;
    }
    (void)platform::json::Validate(*first);
    const std::string encoded = platform::json::Encode(*first);
    auto second = platform::json::Decode<T>(encoded, platform::json::Input::WholeText);
    if (!second || platform::json::Encode(*second) != encoded) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    RoundTrip<models::WorkOrderRequest>(input);
    RoundTrip<models::TakeWorkOrder>(input);
    RoundTrip<models::LoginRequest>(input);
    RoundTrip<models::ChecklistUpdateRequest>(input);
    RoundTrip<utils::Claims>(input);
    return 0;
}
