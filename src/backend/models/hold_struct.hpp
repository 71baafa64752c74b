#pragma once
// An order in progress put on hold: why (one of a short list, and free
// text), who put it on hold and since when. Sent with the order in the lists
// while the hold lasts; the hold's request carries the reason and the text.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "models/record.hpp"

namespace models {

struct OrderHold {
    std::string Reason;
    std::optional<std::string> Text;
    std::string Since;  // "2026-03-04T05:06:07.123456Z"
    int64_t ByID = 0;
    std::optional<std::string> By;  // null when the member no longer exists
};

constexpr auto Describe(std::type_identity<OrderHold>) {
    using H = OrderHold;
    return Record<H>("OrderHold", "", Sent("reason", &H::Reason), Sent("text", &H::Text), Sent("since", &H::Since),
                     Sent("byId", &H::ByID), Sent("by", &H::By));
}

// POST /api/workorders/:id/hold.
struct HoldRequest {
    std::optional<std::string> Reason;
    std::optional<std::string> Text;
};

constexpr auto Describe(std::type_identity<HoldRequest>) {
    return UnnamedRecord<HoldRequest>("HoldRequest", Sent("reason", &HoldRequest::Reason),
                                      Sent("text", &HoldRequest::Text));
}

// What an order may wait for; anything more goes into the text.
inline constexpr std::array<std::string_view, 4> kHoldReasons = {"parts", "production", "contractor", "other"};

// The longest hold text, in characters.
inline constexpr size_t kHoldTextMaxChars = 500;

}  // namespace models
