#include "platform/http/file_server.hpp"

namespace platform::http {

// Placeholder until the file server lands.
void ServeFile(Context& c, const std::string& /*filePath*/) { c.StatusOnly(501); }

Handler StaticMount(std::string /*urlPrefix*/, std::string /*root*/, const Engine& /*engine*/) {
    return [](Context& c) { c.StatusOnly(501); };
}

}  // namespace platform::http
