#pragma once
// One entry of an order's history as GET /api/workorders/:id/history gives
// it: which change, who made it (id and name at that moment), when (UTC,
// microseconds) and what it changed, as the JSON object it was stored as.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "models/record.hpp"
#include "platform/json/writer.hpp"

namespace models {

struct OrderEvent {
    int64_t ID = 0;
    int64_t OrderID = 0;
    std::string Kind;
    int64_t MemberID = 0;
    std::optional<std::string> MemberName;  // null when the member no longer exists
    std::string At;
    platform::json::Raw Details;
};

// The stored details as JSON to write as they are; a value that is not one
// JSON value (written by hand) is answered as a string holding its text.
platform::json::Raw ReadEventDetails(std::string_view stored);

// "2026-03-04T05:06:07.123456Z".
inline constexpr std::string_view kEventTimeColumn = "DATE_FORMAT(At, '%Y-%m-%dT%H:%i:%s.%fZ')";

constexpr auto Describe(std::type_identity<OrderEvent>) {
    using E = OrderEvent;
    return Record<E>("OrderEvent", "order_events", Key("id", "ID", &E::ID), Stored("orderId", "OrderID", &E::OrderID),
                     Stored("kind", "Kind", &E::Kind, {}, Null::Empty),
                     Stored("memberId", "MemberID", &E::MemberID, {}, Null::Empty),
                     Stored("memberName", "MemberName", &E::MemberName), Computed("at", kEventTimeColumn, &E::At),
                     StoredAs("details", "Details", &E::Details, Null::Empty, ReadEventDetails));
}

// A note on an order, kept in its history as a "comment" event.
struct CommentRequest {
    std::optional<std::string> Text;
};

constexpr auto Describe(std::type_identity<CommentRequest>) {
    return UnnamedRecord<CommentRequest>("CommentRequest", Sent("text", &CommentRequest::Text));
}

// The longest comment, in characters.
inline constexpr size_t kCommentMaxChars = 2000;

}  // namespace models
