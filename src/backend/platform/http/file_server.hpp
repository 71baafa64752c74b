#pragma once
// Serving files from disk: single files (pages) and folder mounts (assets).
// Files are opened per request and never cached.

#include <string>
#include <string_view>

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

// What a StaticMount handler does, with the answer for a tail that cannot be
// opened given as notFound.
void ServeFromFolder(Context& c, std::string_view urlPrefix, const std::string& root, const Handler& notFound);

// The path as an absolute path with ".", ".." and repeated slashes resolved
// and no trailing slash ("/" for the root); ".." never climbs above "/".
std::string CleanAbsolutePath(std::string_view path);

}  // namespace platform::http
