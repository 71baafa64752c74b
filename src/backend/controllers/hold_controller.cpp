// Each handler checks the body (hold), the caller's role and whether holds
// are kept, in this order, then calls the repository once and writes
// exactly one answer.

#include "controllers/hold_controller.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "controllers/refusal_answers.hpp"
#include "models/hold_struct.hpp"
#include "models/vocabulary.hpp"
#include "platform/json/json.hpp"
#include "utils/error.hpp"
#include "utils/response.hpp"

namespace controllers {

using models::Refusal;
using platform::http::Context;

namespace {

// Message of the 501 that ActorOrAnswer writes when holds are not kept.
constexpr std::string_view kHoldsNotKept = "This server does not keep holds of work orders";

// Refusals of PutOnHold: a missing order is a 404, a caller who is not assigned a 403, and an
// order in the wrong state a 409.
constexpr RefusalAnswer kHoldRefusals[] = {
    {Refusal::OrderNotFound, 404, "Work order not found"},
    {Refusal::NotAssigned, 403, "You are not assigned to this work order"},
    {Refusal::NotInProgress, 409, "Only a work order in progress can be put on hold"},
    {Refusal::OnHold, 409, "Work order is already on hold"},
};

// Refusals of Resume. MemberOnJob is a 409, like a wrong state.
constexpr RefusalAnswer kResumeRefusals[] = {
    {Refusal::OrderNotFound, 404, "Work order not found"},
    {Refusal::NotAssigned, 403, "You are not assigned to this work order"},
    {Refusal::NotOnHold, 409, "Work order is not on hold"},
    {Refusal::MemberOnJob, 409, "{} is already on another job"},
};

// Absent text counts as blank, as does text made only of spaces, tabs, CR and LF.
bool Blank(const std::optional<std::string>& text) {
    return !text || text->find_first_not_of(" \t\r\n") == std::string::npos;
}

// The reason must be present and match an entry of kHoldReasons exactly, case included.
bool KnownReason(const std::optional<std::string>& reason) {
    return reason && std::ranges::find(models::kHoldReasons, *reason) != models::kHoldReasons.end();
}

// The role and the table checks both routes make; the actor when they pass
// (an answer is written otherwise).
std::optional<repository::HoldActor> ActorOrAnswer(Context& c, const std::optional<middleware::Caller>& caller,
                                                   repository::TablePresence* holds, std::string_view failed) {
    // Only the Admin and Operator roles pass. A request with no caller or another role gets 403
    // before the table is checked.
    if (!caller || (caller->role != models::kRoleAdmin && caller->role != models::kRoleOperator)) {
        utils::Forbidden(c, "Invalid role");
        return std::nullopt;
    }
    // An error reading whether holds are kept becomes a 500 under the route's own message, passed
    // in as failed.
    auto kept = repository::HoldsKept(holds);
    if (!kept) {
        utils::InternalServerError(c, failed, kept.error());
        return std::nullopt;
    }
    if (!*kept) {
        utils::RespondError(c, 501, kHoldsNotKept);
        return std::nullopt;
    }
    // The flag tells the repository the caller is an Admin. The repository reports NotAssigned for
    // a caller who is not assigned to the order.
    return repository::HoldActor{.memberID = caller->id, .admin = caller->role == models::kRoleAdmin};
}

}  // namespace

void HoldController::HoldHandler(Context& c, int64_t orderID, const std::optional<middleware::Caller>& caller) const {
    // Checks run in this order: payload, reason, text length, then text required for "other". So
    // {"reason": "other", "text": " "} gets a 400 before any role or table check.
    auto req = platform::json::Decode<models::HoldRequest>(c.Body());
    if (!req) return utils::BadRequest(c, "Invalid request payload", req.error().Text());
    if (!KnownReason(req->Reason))
        return utils::BadRequest(c, "Invalid hold reason. Must be: parts, production, contractor, or other");
    if (req->Text && models::detail::CharacterCount(*req->Text) > models::kHoldTextMaxChars)
        return utils::BadRequest(c, fmt::format("Hold text must be at most {} characters", models::kHoldTextMaxChars));
    if (*req->Reason == "other" && Blank(req->Text))
        return utils::BadRequest(c, "Hold text is required when the reason is other");
    // Whitespace-only text for any other reason is dropped, so {"reason": "parts", "text": " "}
    // reaches the repository with no text.
    if (Blank(req->Text)) req->Text.reset();
    auto actor = ActorOrAnswer(c, caller, Holds.get(), "Failed to put order on hold");
    if (!actor) return;

    // Dereferencing Reason is sound because KnownReason has already confirmed it is present.
    auto held = Repo->PutOnHold(orderID, *actor, *req->Reason, req->Text);
    if (!held) return utils::InternalServerError(c, "Failed to put order on hold", held.error());
    if (AnswerRefusal(c, kHoldRefusals, *held)) return;
    utils::RespondWithMessage(c, 200, "Work order put on hold", platform::json::Map().Set("id", orderID));
}

void HoldController::ResumeHandler(Context& c, int64_t orderID, const std::optional<middleware::Caller>& caller) const {
    // Resume reads no body, so the role and table checks come first.
    auto actor = ActorOrAnswer(c, caller, Holds.get(), "Failed to resume order");
    if (!actor) return;
    auto resumed = Repo->Resume(orderID, *actor);
    if (!resumed) return utils::InternalServerError(c, "Failed to resume order", resumed.error());
    if (AnswerRefusal(c, kResumeRefusals, *resumed)) return;
    utils::RespondWithMessage(c, 200, "Work order resumed", platform::json::Map().Set("id", orderID));
}

}  // namespace controllers
