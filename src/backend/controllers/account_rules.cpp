#include "controllers/account_rules.hpp"

#include <array>

namespace controllers {
namespace {

// The UTF-8 forms of the characters with the Unicode White_Space property.
constexpr std::array<std::string_view, 25> kWhiteSpace = {
    "\t",     "\n",     "\v",     "\f",     "\r",     " ",      "\u0085", "\u00a0", "\u1680",
    "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
    "\u2009", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000",
};

// Lead bytes never occur inside another character's encoding, so a matching
// prefix or suffix is always one whole character.
std::size_t LeadingSpace(std::string_view text) {
    for (auto ws : kWhiteSpace)
        if (text.starts_with(ws)) return ws.size();
    return 0;
}

std::size_t TrailingSpace(std::string_view text) {
    for (auto ws : kWhiteSpace)
        if (text.ends_with(ws)) return ws.size();
    return 0;
}

}  // namespace

std::string_view TrimSpace(std::string_view text) {
    while (auto n = LeadingSpace(text)) text.remove_prefix(n);
    while (auto n = TrailingSpace(text)) text.remove_suffix(n);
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
    return std::nullopt;
}

std::optional<std::string_view> CheckNewAccount(std::string_view trimmedName, std::string_view password) {
    if (auto broken = CheckName(trimmedName)) return broken;
    return CheckPassword(password);
}

}  // namespace controllers
