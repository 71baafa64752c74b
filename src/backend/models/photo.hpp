#pragma once
// Photos of work orders: which image types are taken, told by their bytes
// (a name or a Content-Type can say anything), and their limits.

#include <cstddef>
#include <optional>
#include <string_view>

namespace models {

// The most photos one order keeps.
inline constexpr size_t kPhotosPerOrder = 5;
// The largest photo and thumbnail, in bytes. The page scales photos to at
// most 1600 px, which a JPEG or WebP of ordinary quality fits well within.
inline constexpr size_t kPhotoMaxBytes = 2 * 1024 * 1024;
inline constexpr size_t kThumbnailMaxBytes = 256 * 1024;

// "image/jpeg", "image/png" or "image/webp" when the bytes start as one of
// those formats does; nullopt otherwise.
std::optional<std::string_view> SniffImageType(std::string_view bytes);

// The media type of a Content-Type value, lower-cased and without its
// parameters, when it is one of the three image types; nullopt otherwise.
std::optional<std::string_view> DeclaredImageType(std::string_view contentType);

}  // namespace models
