/*
 * Decides a photo's image type from its leading bytes or from a Content-Type value. Both accept
 * only the three types in kImageTypes.
 */
#include "models/photo.hpp"

#include <array>
#include <cctype>
#include <string>

namespace models {
namespace {

constexpr std::string_view kJpeg = "image/jpeg";
constexpr std::string_view kPng = "image/png";
constexpr std::string_view kWebp = "image/webp";
constexpr std::array kImageTypes{kJpeg, kPng, kWebp};

}  // namespace

std::optional<std::string_view> SniffImageType(std::string_view bytes) {
    using namespace std::string_view_literals;
    if (bytes.starts_with("\xFF\xD8\xFF"sv)) return kJpeg;
    if (bytes.starts_with("\x89PNG\r\n\x1A\n"sv)) return kPng;
    // RIFF, a 4-byte length, then the form type.
    if (bytes.size() >= 12 && bytes.starts_with("RIFF"sv) && bytes.substr(8, 4) == "WEBP"sv) return kWebp;
    return std::nullopt;
}

std::optional<std::string_view> DeclaredImageType(std::string_view contentType) {
    // With no ';', find yields npos and the whole value is kept. For " Image/PNG; q=1", media
    // becomes "image/png" after trimming and lowering.
    std::string_view media = contentType.substr(0, contentType.find(';'));
    while (!media.empty() && (media.back() == ' ' || media.back() == '\t')) media.remove_suffix(1);
    while (!media.empty() && (media.front() == ' ' || media.front() == '\t')) media.remove_prefix(1);
    std::string lower(media);
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (std::string_view type : kImageTypes)
        if (lower == type) return type;
    return std::nullopt;
}

}  // namespace models
