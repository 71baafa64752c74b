/*
 * Counts UTF-8 characters by counting each byte that is not a continuation byte (top bits 10).
 */
#include "models/record.hpp"

namespace models::detail {

size_t CharacterCount(std::string_view utf8) {
    size_t count = 0;
    for (char ch : utf8)
        if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++count;
    return count;
}

}  // namespace models::detail
