// Each handler checks what the request carries (the image's type by its
// bytes, its size, the key), then the caller and whether photos are kept, in
// this order, calls the repository once and writes exactly one answer.

#include "controllers/photo_controller.hpp"

#include <fmt/format.h>

#include <string>

#include "controllers/idempotency_key.hpp"
#include "controllers/order_id.hpp"
#include "controllers/refusal_answers.hpp"
#include "controllers/viewer.hpp"
#include "models/photo.hpp"
#include "platform/crypto/sha256.hpp"
#include "platform/json/json.hpp"
#include "utils/error.hpp"
#include "utils/response.hpp"

namespace controllers {

using models::Refusal;
using platform::http::Context;

namespace {

// Answered with 501 by every photo route while photos are not kept.
constexpr std::string_view kPhotosNotKept = "This server does not keep photos of work orders";
// One year in seconds. ServePhoto tags the bytes by their hash, so a cached copy never needs
// revalidating.
constexpr std::string_view kLongLived = "private, max-age=31536000, immutable";

// The refusals AddPhoto can return. AnswerRefusal answers any reason missing from this table with
// 500.
constexpr RefusalAnswer kAddRefusals[] = {
    {Refusal::OrderNotFound, 404, "Work order not found"},
    {Refusal::TooManyPhotos, 409, "A work order keeps at most 5 photos"},
};

// The refusals SetThumbnail can return, with the same fallback to 500 for any other reason.
constexpr RefusalAnswer kThumbnailRefusals[] = {
    {Refusal::PhotoNotFound, 404, "Photo not found"},
    {Refusal::NotPhotoAdder, 403, "Only who added the photo gives it its thumbnail"},
    {Refusal::ThumbnailSet, 409, "The photo has another thumbnail already"},
};

// The image of the body, or the answer that refuses it (written to c).
std::optional<repository::PhotoUpload> CheckedImage(Context& c, std::string_view what, size_t maxBytes,
                                                    std::string_view tooLarge) {
    const std::string_view bytes = c.Body();
    // The declared type is checked before the body, so a wrong Content-Type gets 415 even with an
    // empty body.
    auto declared = models::DeclaredImageType(c.GetHeader("Content-Type"));
    if (!declared) {
        utils::RespondError(c, 415, fmt::format("{} must be sent as image/jpeg, image/png or image/webp", what));
        return std::nullopt;
    }
    if (bytes.empty()) {
        utils::BadRequest(c, fmt::format("{} is required", what));
        return std::nullopt;
    }
    // The size is checked before sniffing, so an oversized body is refused without its type being
    // examined.
    if (bytes.size() > maxBytes) {
        utils::RespondError(c, 413, tooLarge);
        return std::nullopt;
    }
    // The type is taken from the bytes themselves. A PNG sent as image/png passes, but one sent as
    // image/jpeg is refused at the next check.
    auto actual = models::SniffImageType(bytes);
    if (!actual) {
        utils::RespondError(c, 415, fmt::format("{} is not a JPEG, PNG or WebP image", what));
        return std::nullopt;
    }
    if (*actual != *declared) {
        utils::RespondError(c, 415, fmt::format("{} is {}, not {} as its Content-Type says", what, *actual, *declared));
        return std::nullopt;
    }
    // The hex hash goes to the repository with the bytes. A hashing failure is a 500, not a
    // refusal of the image.
    auto sha = platform::crypto::Sha256Hex(bytes);
    if (!sha) {
        utils::InternalServerError(c, fmt::format("Failed to store {}", what), sha.error());
        return std::nullopt;
    }
    return repository::PhotoUpload{.contentType = *actual, .bytes = bytes, .sha256 = std::move(*sha)};
}

// Whether photos are kept; answers 501 or 500 (and false) otherwise.
bool PhotosKept(Context& c, repository::TablePresence& kept, std::string_view failure) {
    // A failed presence check answers 500, which is kept apart from the 501 for a server that
    // keeps no photos.
    auto present = kept.Present();
    if (!present) {
        utils::InternalServerError(c, failure, present.error());
        return false;
    }
    // Both failing outcomes return false, so the handler only needs to return.
    if (!*present) utils::RespondError(c, 501, kPhotosNotKept);
    return *present;
}

// The photo id of the ":photoId" segment; answers 400 when it is none.
std::optional<int64_t> PhotoID(Context& c) {
    // Photo ids follow the same rules as order ids: an optional sign, digits, and the int64 range.
    auto id = ParseOrderID(c.Param("photoId"));
    if (!id) utils::BadRequest(c, "Invalid Photo ID");
    return id;
}

// The SHA-256 that a strong If-None-Match names, when it names one tag.
std::string_view HeldSha256(const Context& c) {
    // Only a value wrapped in quotes is taken. A weak W/"…" tag or * yields empty, and the photo
    // is then sent whole.
    std::string_view tag = c.GetHeader("If-None-Match");
    if (tag.size() < 2 || tag.front() != '"' || tag.back() != '"') return {};
    return tag.substr(1, tag.size() - 2);
}

// Checks the photo id, the role and whether photos are kept, in that order, before one read that
// serves the photo or its thumbnail.
void ServePhoto(Context& c, repository::PhotoRepository& repo, int64_t orderID,
                const std::optional<middleware::Caller>& caller, repository::PhotoPart part,
                repository::TablePresence& kept) {
    auto photoID = PhotoID(c);
    if (!photoID) return;
    auto viewer = ViewerOf(caller);
    if (!viewer) return utils::Forbidden(c, "Invalid role");
    if (!PhotosKept(c, kept, "Failed to retrieve photo")) return;
    // held goes to ReadPhoto as well as to the 304 check below.
    const std::string_view held = HeldSha256(c);
    auto file = repo.ReadPhoto(orderID, *photoID, *viewer, part, held);
    if (!file) return utils::InternalServerError(c, "Failed to retrieve photo", file.error());
    // A successful read with nothing in it answers 404.
    if (!*file) return utils::NotFound(c, "Photo not found");
    // A photo's bytes never change: the tag is their hash, and a browser
    // keeps them for a year without asking again.
    c.SetHeader("ETag", "\"" + (*file)->sha256 + "\"");
    c.SetHeader("Cache-Control", std::string(kLongLived));
    c.SetHeader("X-Content-Type-Options", "nosniff");
    // The 304 keeps the ETag and Cache-Control set above, and the bytes that were read are not
    // sent.
    if (!held.empty() && held == (*file)->sha256) return c.StatusOnly(304);
    c.Data(200, (*file)->contentType, std::move((*file)->bytes));
}

}  // namespace

void PhotoController::AddPhotoHandler(Context& c, int64_t orderID,
                                      const std::optional<middleware::Caller>& caller) const {
    // The body is checked before the key and the role, so a bad image is refused even for a caller
    // who would get 403.
    auto photo = CheckedImage(c, "Photo", models::kPhotoMaxBytes, kPhotoTooLarge);
    if (!photo) return;
    std::optional<std::string_view> key;
    // The key is optional. When the header is present but fails IsValidIdempotencyKey the answer
    // is 400; when it is absent, key stays nullopt.
    if (c.HasRequestHeader(kIdempotencyKey)) {
        key = c.GetHeader(kIdempotencyKey);
        if (!IsValidIdempotencyKey(*key))
            return utils::BadRequest(c, "Invalid Idempotency-Key header", kIdempotencyKeyRule);
    }
    auto viewer = ViewerOf(caller);
    if (!viewer) return utils::Forbidden(c, "Invalid role");
    if (!PhotosKept(c, *Kept, "Failed to add photo")) return;

    auto added = Repo->AddPhoto(orderID, *viewer, *photo, key);
    if (!added) return utils::InternalServerError(c, "Failed to add photo", added.error());
    // A refusal, such as an unknown order or a sixth photo, is answered before the outcome is
    // looked at.
    if (AnswerRefusal(c, kAddRefusals, added->refused)) return;
    using Outcome = repository::PhotoAdded::Outcome;
    // Mismatch means the key came before with a different request, and the answer is 422. Repeated
    // answers the same 201 with a replay marker.
    if (added->outcome == Outcome::Mismatch)
        return utils::RespondError(c, 422, "Idempotency-Key was already used with a different request");
    if (added->outcome == Outcome::Repeated) c.SetHeader("Idempotent-Replayed", "true");
    utils::RespondWithMessage(c, 201, "Photo added successfully",
                              platform::json::Map().Set("id", added->photoID).Set("orderId", orderID));
}

void PhotoController::SetThumbnailHandler(Context& c, int64_t orderID,
                                          const std::optional<middleware::Caller>& caller) const {
    // The photo id is checked before the body, so a bad id gets 400 whatever the image is.
    auto photoID = PhotoID(c);
    if (!photoID) return;
    // The 256 KB in the message is text only; the limit applied is models::kThumbnailMaxBytes.
    auto thumbnail = CheckedImage(c, "Thumbnail", models::kThumbnailMaxBytes, "Thumbnail must be at most 256 KB");
    if (!thumbnail) return;
    auto viewer = ViewerOf(caller);
    if (!viewer) return utils::Forbidden(c, "Invalid role");
    if (!PhotosKept(c, *Kept, "Failed to store thumbnail")) return;
    auto stored = Repo->SetThumbnail(orderID, *photoID, *viewer, *thumbnail);
    if (!stored) return utils::InternalServerError(c, "Failed to store thumbnail", stored.error());
    if (AnswerRefusal(c, kThumbnailRefusals, *stored)) return;
    utils::RespondWithMessage(c, 200, "Thumbnail stored successfully",
                              platform::json::Map().Set("id", *photoID).Set("orderId", orderID));
}

void PhotoController::GetPhotoHandler(Context& c, int64_t orderID,
                                      const std::optional<middleware::Caller>& caller) const {
    // Photo and thumbnail reads differ only in the part asked of the repository.
    ServePhoto(c, *Repo, orderID, caller, repository::PhotoPart::Photo, *Kept);
}

void PhotoController::GetThumbnailHandler(Context& c, int64_t orderID,
                                          const std::optional<middleware::Caller>& caller) const {
    ServePhoto(c, *Repo, orderID, caller, repository::PhotoPart::Thumbnail, *Kept);
}

}  // namespace controllers
