#pragma once
// Serving files from disk: single files (pages) and folder mounts (assets).
// Files are opened per request and never cached.

#include <string>

#include "platform/http/context.hpp"
#include "platform/http/engine.hpp"

namespace platform::http {

// Serves one file as the answer to c: ".." refusal, the "/index.html"
// redirect, content type, Last-Modified, conditional requests, ranges, HEAD.
void ServeFile(Context& c, const std::string& filePath);

// A GET/HEAD handler for a mount registered as urlPrefix + "/*filepath":
// serves files below root; a tail that cannot be opened is handed to the
// engine's bare fall-through handlers.
Handler StaticMount(std::string urlPrefix, std::string root, const Engine& engine);

}  // namespace platform::http
