// Each handler checks the body (comments), the caller's role and whether
// history is kept, in this order, then calls the repository once and writes
// exactly one answer.

#include "controllers/history_controller.hpp"

#include <fmt/format.h>

#include <string>

#include "controllers/refusal_answers.hpp"
#include "controllers/viewer.hpp"
#include "models/order_event_struct.hpp"
#include "models/vocabulary.hpp"
#include "platform/json/json.hpp"
#include "utils/error.hpp"
#include "utils/response.hpp"

namespace controllers {

using platform::http::Context;

namespace {

// Maps the refusal AddComment reports for an order that does not exist to a 404. AnswerRefusal
// checks this table after a successful repository call.
constexpr RefusalAnswer kCommentRefusals[] = {
    {models::Refusal::OrderNotFound, 404, "Work order not found"},
};

// True for empty text and for text made only of spaces, tabs, carriage returns and line feeds. So
// {"text": " \n"} is refused the same way as a missing text.
bool Blank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

}  // namespace

std::shared_ptr<HistoryController> NewHistoryController(std::shared_ptr<repository::HistoryRepository> repo,
                                                        std::shared_ptr<repository::OrderHistory> history) {
    auto controller = std::make_shared<HistoryController>();
    controller->Repo = std::move(repo);
    controller->History = std::move(history);
    return controller;
}

void HistoryController::GetHistoryHandler(Context& c, int64_t orderID,
                                          const std::optional<middleware::Caller>& caller) const {
    // The role is judged before the table check, so a caller with no valid role gets 403 even
    // where history is not kept. A failed check of the table is a 500.
    auto viewer = ViewerOf(caller);
    if (!viewer) return utils::Forbidden(c, "Invalid role");
    auto kept = History->Kept();
    if (!kept) return utils::InternalServerError(c, "Failed to retrieve history", kept.error());
    if (!*kept) return utils::RespondError(c, 501, kNotKept);
    // An error becomes a 500 and an empty answer a 404. The events go out under "data".
    auto events = Repo->ReadHistory(orderID, *viewer);
    if (!events) return utils::InternalServerError(c, "Failed to retrieve history", events.error());
    if (!*events) return utils::NotFound(c, "Work order not found");
    utils::RespondSuccess(c, 200, platform::json::Map().Set("data", **events));
}

void HistoryController::AddCommentHandler(Context& c, int64_t orderID,
                                          const std::optional<middleware::Caller>& caller) const {
    // The body comes first: a malformed or blank comment gets 400 before the role or the table is
    // looked at. The length rule counts characters, not bytes, so a comment at the character cap
    // can run to more bytes than that.
    auto req = platform::json::Decode<models::CommentRequest>(c.Body());
    if (!req) return utils::BadRequest(c, "Invalid request payload", req.error().Text());
    if (!req->Text || Blank(*req->Text)) return utils::BadRequest(c, "Comment text is required");
    if (models::detail::CharacterCount(*req->Text) > models::kCommentMaxChars)
        return utils::BadRequest(c,
                                 fmt::format("Comment text must be at most {} characters", models::kCommentMaxChars));
    auto viewer = ViewerOf(caller);
    if (!viewer) return utils::Forbidden(c, "Invalid role");
    auto kept = History->Kept();
    if (!kept) return utils::InternalServerError(c, "Failed to add comment", kept.error());
    if (!*kept) return utils::RespondError(c, 501, kNotKept);

    // A refusal from the repository is answered through kCommentRefusals. Otherwise the new
    // event's id and the order id come back with 201.
    auto added = Repo->AddComment(orderID, *viewer, *req->Text);
    if (!added) return utils::InternalServerError(c, "Failed to add comment", added.error());
    if (AnswerRefusal(c, kCommentRefusals, added->refused)) return;
    utils::RespondWithMessage(c, 201, "Comment added successfully",
                              platform::json::Map().Set("id", added->eventID).Set("orderId", orderID));
}

}  // namespace controllers
