#pragma once
// The close-out a completion may carry: what was done, the cause (one of a
// short list, and free text), the actual working time in minutes and the
// parts used. Sent as extra keys of the completion's body; a completion
// without any of them has no close-out.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "models/record.hpp"

namespace models {

// One line of the parts used: free text and how many.
struct PartUsed {
    std::string Name;
    std::optional<int64_t> Quantity;
};

constexpr auto Describe(std::type_identity<PartUsed>) {
    return Record<PartUsed>("PartUsed", "", Sent("name", &PartUsed::Name), Sent("quantity", &PartUsed::Quantity));
}

struct CloseOut {
    std::optional<std::string> WorkDone;
    std::optional<std::string> Cause;
    std::optional<std::string> CauseText;
    std::optional<int64_t> ActualMinutes;
    std::optional<std::vector<PartUsed>> Parts;

    bool Given() const { return WorkDone || Cause || CauseText || ActualMinutes || Parts; }
};

// The keys of the completion's body that carry it.
constexpr auto Describe(std::type_identity<CloseOut>) {
    using C = CloseOut;
    return Record<C>("CompleteWorkOrder", "", Sent("work_done", &C::WorkDone), Sent("cause", &C::Cause),
                     Sent("cause_text", &C::CauseText), Sent("actual_minutes", &C::ActualMinutes),
                     Sent("parts", &C::Parts));
}

// The causes a close-out names; anything more goes into the cause's text.
inline constexpr std::array<std::string_view, 5> kCauses = {"wear", "misuse", "design", "unknown", "other"};

}  // namespace models
