#pragma once
// Photos of work orders in the table order_photos: adding one (with its
// "photo" history event, in one transaction, once per idempotency key),
// giving it its thumbnail, and reading either for a viewer. Who may see an
// order's photos is who may read its history.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "models/refusal.hpp"
#include "platform/clock.hpp"
#include "platform/result.hpp"
#include "platform/sql/sql.hpp"
#include "repository/order_history.hpp"
#include "repository/table_presence.hpp"

namespace repository {

// An image checked by its bytes, with its SHA-256 (hex).
struct PhotoUpload {
    std::string_view contentType;
    std::string_view bytes;
    std::string sha256;
};

struct PhotoAdded {
    enum class Outcome {
        Added,     // stored now
        Repeated,  // the key's photo was stored before: same order, member and bytes
        Mismatch,  // the key was used for another photo, order or member
    };
    models::Refused refused;  // OrderNotFound, TooManyPhotos
    Outcome outcome = Outcome::Added;
    int64_t photoID = 0;
};

// A stored image: its bytes are read only when the client lacks them.
struct PhotoFile {
    std::string contentType;
    std::string sha256;
    std::string bytes;
};

enum class PhotoPart { Photo, Thumbnail };

class PhotoRepository {
  public:
    virtual ~PhotoRepository() = default;
    // Adds a photo to an order that exists and that the viewer may see.
    // With a key, a photo sent again is found instead of stored twice.
    virtual platform::Result<PhotoAdded> AddPhoto(int64_t orderID, const Viewer& viewer, const PhotoUpload& photo,
                                                  std::optional<std::string_view> key) = 0;
    // Stores the photo's thumbnail: PhotoNotFound when the viewer may not
    // see it, NotPhotoAdder for a member other than its adder (Admins may),
    // ThumbnailSet when another one is stored (the same one again is fine).
    virtual platform::Result<models::Refused> SetThumbnail(int64_t orderID, int64_t photoID, const Viewer& viewer,
                                                           const PhotoUpload& thumbnail) = 0;
    // The photo or its thumbnail (the photo itself while it has none);
    // nullopt when the viewer may not see it. The bytes are left empty when
    // the client holds the version whose SHA-256 is heldSha256.
    virtual platform::Result<std::optional<PhotoFile>> ReadPhoto(int64_t orderID, int64_t photoID, const Viewer& viewer,
                                                                 PhotoPart part, std::string_view heldSha256) = 0;
};

std::shared_ptr<PhotoRepository> NewPhotoRepository(std::shared_ptr<platform::sql::DB> db,
                                                    std::shared_ptr<const platform::Clock> clock,
                                                    std::shared_ptr<OrderHistory> history,
                                                    std::shared_ptr<TablePresence> recorders);

// Whether order_photos is there; the routes answer 501 while it is not.
std::shared_ptr<TablePresence> NewOrderPhotosPresence(std::shared_ptr<platform::sql::DB> db,
                                                      std::shared_ptr<const platform::Clock> clock);

}  // namespace repository
