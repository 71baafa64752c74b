// Checks the caller's role, whether history is kept and the resume id, in
// this order, then opens the stream or answers why it cannot.

#include "controllers/events_controller.hpp"

#include <charconv>
#include <string>

#include "controllers/viewer.hpp"
#include "utils/error.hpp"

namespace controllers {

using platform::http::Context;

namespace {

// What one stream may hold unsent before its client counts as gone.
constexpr size_t kMaxUnsentBytes = 1 << 20;

// The Last-Event-ID header: absent, or the id of an event.
std::optional<std::optional<int64_t>> ResumeID(std::string_view text) {
    if (text.empty()) return std::optional<int64_t>();
    int64_t id = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (ec != std::errc() || end != text.data() + text.size() || id < 0) return std::nullopt;
    return std::optional<int64_t>(id);
}

}  // namespace

void EventsController::StreamEventsHandler(Context& c, const std::optional<middleware::Caller>& caller) const {
    auto viewer = ViewerOf(caller);
    if (!viewer) return utils::Forbidden(c, "Invalid role");
    auto kept = History->Kept();
    if (!kept) return utils::InternalServerError(c, "Failed to open the event stream", kept.error());
    if (!*kept) return utils::RespondError(c, 501, kNotKept);
    auto resume = ResumeID(c.GetHeader("Last-Event-ID"));
    if (!resume) return utils::BadRequest(c, "Invalid Last-Event-ID");

    auto body = std::make_shared<platform::http::StreamBody>(kMaxUnsentBytes);
    auto opened = Feed->Subscribe(*viewer, body, *resume);
    if (!opened) return utils::InternalServerError(c, "Failed to open the event stream", opened.error());
    switch (*opened) {
        case StreamRefusal::MemberFull:
            return utils::RespondError(c, 429, "Too many open event streams for this member");
        case StreamRefusal::ServerFull:
            c.SetHeader("Retry-After", "5");
            return utils::RespondError(c, 503, "Too many open event streams, please try again later");
        case StreamRefusal::None:
            break;
    }
    c.SetHeader("Cache-Control", "no-cache");
    // nginx would otherwise hold the events back to fill its buffers.
    c.SetHeader("X-Accel-Buffering", "no");
    c.Stream(200, "text/event-stream", std::move(body));
}

}  // namespace controllers
