/*
 * Keeps stored details that parse as JSON unchanged and encodes any other text as a JSON string.
 */
#include "models/order_event_struct.hpp"
#include "platform/json/json.hpp"

namespace models {

platform::json::Raw ReadEventDetails(std::string_view stored) {
    if (platform::json::Parse(stored, platform::json::Input::WholeText)) return {std::string(stored)};
    return {platform::json::Encode(stored)};
}

}  // namespace models
