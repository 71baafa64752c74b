#pragma once
// The rules a new account's name and password must meet, shared by the
// registration handler and the admin tool.

#include <cstddef>
#include <optional>
#include <string_view>

namespace controllers {

// Bounds in bytes of the trimmed name and of the password (all allowed).
inline constexpr std::size_t minNameLength = 3;
inline constexpr std::size_t maxNameLength = 50;
inline constexpr std::size_t minPasswordLength = 8;
inline constexpr std::size_t maxPasswordLength = 72;

// Removes every Unicode white-space character (not only the blank) from both
// ends of UTF-8 text. Bytes that are not well-formed UTF-8 are not white space.
std::string_view TrimSpace(std::string_view text);

// At least minPasswordLength bytes with one each of A-Z, a-z and 0-9; other
// characters are allowed and count only towards the length.
bool isStrongPassword(std::string_view password);

// The answer message when the trimmed name breaks its length rule.
std::optional<std::string_view> CheckName(std::string_view trimmedName);
// The answer message when the password is missing, not strong enough,
// longer than maxPasswordLength or holds a NUL character.
std::optional<std::string_view> CheckPassword(std::string_view password);

// The answer message for the first rule that the trimmed name or the password
// breaks, in the order name, password present, password strength; nullopt when
// both are acceptable.
std::optional<std::string_view> CheckNewAccount(std::string_view trimmedName, std::string_view password);

}  // namespace controllers
