#pragma once
// Photos of an order: POST /api/workorders/:id/photos (the image as the raw
// body), PUT .../photos/:photoId/thumbnail, and GET .../photos/:photoId and
// .../thumbnail. All answer 501 while the database keeps no photos.

#include <cstdint>
#include <memory>
#include <optional>

#include "middleware/auth.hpp"
#include "platform/http/context.hpp"
#include "repository/order_photos.hpp"
#include "repository/table_presence.hpp"

namespace controllers {

struct PhotoController {
    std::shared_ptr<repository::PhotoRepository> Repo;
    std::shared_ptr<repository::TablePresence> Kept;

    void AddPhotoHandler(platform::http::Context& c, int64_t orderID,
                         const std::optional<middleware::Caller>& caller) const;
    void SetThumbnailHandler(platform::http::Context& c, int64_t orderID,
                             const std::optional<middleware::Caller>& caller) const;
    void GetPhotoHandler(platform::http::Context& c, int64_t orderID,
                         const std::optional<middleware::Caller>& caller) const;
    void GetThumbnailHandler(platform::http::Context& c, int64_t orderID,
                             const std::optional<middleware::Caller>& caller) const;
};

// The refusal of a photo larger than the route lets through, sent before
// its body is read.
inline constexpr std::string_view kPhotoTooLarge = "Photo must be at most 2 MB";

}  // namespace controllers
