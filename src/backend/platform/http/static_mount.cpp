#include "platform/http/file_server.hpp"

namespace platform::http {

// Kept apart from the rest of the file server so that code serving files
// without a mount does not need the engine.
Handler StaticMount(std::string urlPrefix, std::string root, const Engine& engine) {
    return [urlPrefix = std::move(urlPrefix), root = std::move(root), &engine](Context& c) {
        ServeFromFolder(c, urlPrefix, root, [&engine](Context& fallThrough) { engine.HandleNoRouteBare(fallThrough); });
    };
}

}  // namespace platform::http
