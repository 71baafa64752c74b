/*
 * Validates a close-out's optional fields in a fixed order (cause, the two texts, minutes, then
 * parts) and returns the message for the first broken rule. Absent fields are not checked. Texts
 * are measured in bytes, part names in characters.
 */
#include "controllers/closeout_rules.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace controllers {
namespace {

constexpr size_t kTextMaxBytes = 65535;
constexpr int64_t kMaxMinutes = 100000;
constexpr size_t kMaxParts = 100;
constexpr size_t kPartNameMaxChars = 200;
constexpr int64_t kMaxQuantity = 1000000;

// Only space, tab, CR and LF count as blank. An empty name is blank too, since find_first_not_of
// then returns npos.
bool Blank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

}  // namespace

std::optional<std::string> CloseOutProblem(const models::CloseOut& closeOut) {
    if (closeOut.Cause && std::ranges::find(models::kCauses, *closeOut.Cause) == models::kCauses.end())
        return fmt::format("Invalid cause. Must be: {}", fmt::join(models::kCauses, ", "));
    if (closeOut.WorkDone && closeOut.WorkDone->size() > kTextMaxBytes)
        return fmt::format("work_done must be at most {} bytes", kTextMaxBytes);
    if (closeOut.CauseText && closeOut.CauseText->size() > kTextMaxBytes)
        return fmt::format("cause_text must be at most {} bytes", kTextMaxBytes);
    // Both bounds are allowed: 0 and 100000 pass, while -1 and 100001 refuse.
    if (closeOut.ActualMinutes && (*closeOut.ActualMinutes < 0 || *closeOut.ActualMinutes > kMaxMinutes))
        return fmt::format("actual_minutes must be from 0 to {}", kMaxMinutes);
    // Without parts the close-out passes. With parts, every line needs a non-blank name and a
    // quantity, and a missing quantity fails just as 0 does.
    if (!closeOut.Parts) return std::nullopt;
    if (closeOut.Parts->size() > kMaxParts) return fmt::format("parts may have at most {} lines", kMaxParts);
    for (const auto& part : *closeOut.Parts) {
        if (Blank(part.Name) || models::detail::CharacterCount(part.Name) > kPartNameMaxChars)
            return fmt::format("Each part needs a name of 1 to {} characters", kPartNameMaxChars);
        if (!part.Quantity || *part.Quantity < 1 || *part.Quantity > kMaxQuantity)
            return fmt::format("Each part needs a quantity from 1 to {}", kMaxQuantity);
    }
    return std::nullopt;
}

}  // namespace controllers
