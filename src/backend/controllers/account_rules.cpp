#include "controllers/account_rules.hpp"

#include "platform/json/utf8.hpp"

namespace controllers {

std::string_view TrimSpace(std::string_view text) {
    while (auto n = platform::json::utf8::LeadingSpace(text)) text.remove_prefix(n);
    while (auto n = platform::json::utf8::TrailingSpace(text)) text.remove_suffix(n);
    return text;
}

bool isStrongPassword(std::string_view password) {
    if (password.size() < minPasswordLength) return false;
    bool upper = false, lower = false, digit = false;
    // ASCII bytes are never part of a multibyte UTF-8 character, so a byte
    // scan sees exactly the ASCII letters and digits.
    for (unsigned char ch : password) {
        upper |= ch >= 'A' && ch <= 'Z';
        lower |= ch >= 'a' && ch <= 'z';
        digit |= ch >= '0' && ch <= '9';
    }
    return upper && lower && digit;
}

std::optional<std::string_view> CheckName(std::string_view trimmedName) {
    if (trimmedName.size() < minNameLength || trimmedName.size() > maxNameLength)
        return "Username must be between 3 and 50 characters";
    return std::nullopt;
}

std::optional<std::string_view> CheckPassword(std::string_view password) {
    if (password.empty()) return "Password is required";
    if (!isStrongPassword(password))
        return "Password must be at least 8 characters with uppercase, lowercase, and digits";
    // bcrypt reads no more than this; a longer password is the client's
    // mistake, not a failure of the server.
    if (password.size() > maxPasswordLength) return "Password must be at most 72 bytes";
    // bcrypt reads a password up to its first NUL: what followed would not count.
    if (password.find('\0') != std::string_view::npos) return "Password must not contain a NUL character";
    return std::nullopt;
}

std::optional<std::string_view> CheckNewAccount(std::string_view trimmedName, std::string_view password) {
    if (auto broken = CheckName(trimmedName)) return broken;
    return CheckPassword(password);
}

}  // namespace controllers
