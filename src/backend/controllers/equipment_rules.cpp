/*
 * Field rules for equipment, shared by the JSON routes and the CSV import. Characters are counted
 * by UTF-8 sequences, and trimming strips white space via the utf8 helpers at each end.
 * CheckEquipment trims all four texts in place, then checks code, name, location, notes and parent
 * id in that order, answering the first broken rule.
 */
#include "controllers/equipment_rules.hpp"

#include <fmt/format.h>

#include "platform/json/utf8.hpp"

namespace controllers {
namespace {

namespace utf8 = platform::json::utf8;

// Characters of well-formed UTF-8 text; nullopt when it is not well formed.
std::optional<size_t> Characters(std::string_view text) {
    size_t count = 0;
    // count rises once per sequence, so a two-byte "é" counts as one character. A malformed
    // sequence gives nullopt.
    for (size_t at = 0; at < text.size(); ++count) {
        const size_t n = utf8::SequenceLength(text, at);
        if (n == 0) return std::nullopt;
        at += n;
    }
    return count;
}

}  // namespace

// required refuses only the empty value, and an optional empty value passes. The limit counts
// characters, not bytes.
std::optional<std::string> TextRule(std::string_view key, std::string_view value, size_t maxChars, bool required) {
    if (required && value.empty()) return fmt::format("{} is required", key);
    auto chars = Characters(value);
    if (!chars) return fmt::format("{} must be UTF-8 text", key);
    if (*chars > maxChars) return fmt::format("{} must be at most {} characters", key, maxChars);
    return std::nullopt;
}

std::string Trimmed(std::string_view text) {
    while (size_t n = utf8::LeadingSpace(text)) text.remove_prefix(n);
    while (size_t n = utf8::TrailingSpace(text)) text.remove_suffix(n);
    return std::string(text);
}

std::optional<std::string> CheckSearchText(std::string& text, size_t maxChars) {
    text = Trimmed(text);
    return TextRule("q", text, maxChars, false);
}

bool IsEquipmentCode(std::string_view code) {
    // Only ASCII is allowed, so the size in bytes equals the character count.
    if (code.empty() || code.size() > models::kEquipmentCodeMaxChars) return false;
    for (char ch : code) {
        const bool ok = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' ||
                        ch == '_' || ch == '.' || ch == '/';
        if (!ok) return false;
    }
    return true;
}

std::optional<std::string> CheckEquipment(models::EquipmentRequest& fields) {
    fields.Code = Trimmed(fields.Code);
    fields.Name = Trimmed(fields.Name);
    fields.Location = Trimmed(fields.Location);
    fields.Notes = Trimmed(fields.Notes);

    // Testing empty first gives a blank code its own message instead of the format message.
    if (fields.Code.empty()) return "code is required";
    if (!IsEquipmentCode(fields.Code))
        return fmt::format("code must be 1 to {} letters, digits or - _ . / (no spaces)",
                           models::kEquipmentCodeMaxChars);
    if (auto broken = TextRule("name", fields.Name, models::kEquipmentNameMaxChars, true)) return broken;
    if (auto broken = TextRule("location", fields.Location, models::kEquipmentLocationMaxChars, false)) return broken;
    // Unlike the other texts, notes is limited in bytes (kText.bytes), though it must still be
    // well-formed UTF-8.
    if (!Characters(fields.Notes)) return "notes must be UTF-8 text";
    if (fields.Notes.size() > models::kText.bytes)
        return fmt::format("notes must be at most {} bytes", models::kText.bytes);
    // An absent ParentID means no parent, while 0 or a negative id is refused.
    if (fields.ParentID && *fields.ParentID <= 0) return "parentId must be a positive equipment id";
    return std::nullopt;
}

}  // namespace controllers
