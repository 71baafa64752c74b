// Each handler checks, in this order, that the schedules' tables exist, the
// query or body, and the field rules (the route adapter has checked the path
// id and the gate the caller's role), then calls the repository once and
// writes exactly one answer.

#include "controllers/schedule_controller.hpp"

#include <charconv>

#include "controllers/query_params.hpp"
#include "controllers/refusal_answers.hpp"
#include "controllers/schedule_rules.hpp"
#include "platform/json/json.hpp"
#include "utils/error.hpp"
#include "utils/response.hpp"

namespace controllers {
namespace {

using models::Refusal;
using platform::http::Context;

// The window of DueHandler is 30 days when days is absent and at most 366 when given.
constexpr int64_t kDefaultDueDays = 30;
constexpr int64_t kMaxDueDays = 366;

// These are the refusals the create, edit, pause and resume calls can return, with their status. A
// missing schedule is 404, while ids named in the body that match nothing are 400.
constexpr RefusalAnswer kWriteRefusals[] = {
    {Refusal::ScheduleNotFound, 404, "Schedule not found"},
    {Refusal::EquipmentNotFound, 400, "No equipment with ID {}"},
    {Refusal::UnknownMember, 400, "No member with ID {}"},
    {Refusal::UnknownMembers, 400, "No members with IDs {}"},
};

// There are three outcomes, in order: a failed call is 500 with the failed text, a refusal gets
// its entry from kWriteRefusals, and otherwise the saved schedule goes out with the given status
// and message.
void AnswerSaved(Context& c, const platform::Result<repository::ScheduleSaved>& saved, int status,
                 std::string_view message, std::string_view failed) {
    if (!saved) return utils::InternalServerError(c, failed, saved.error());
    if (AnswerRefusal(c, kWriteRefusals, saved->refused)) return;
    utils::RespondWithMessage(c, status, message, saved->schedule);
}

// The body of a create or an edit with the rules kept, or nothing (the
// answer written).
std::optional<models::ScheduleRequest> FieldsOf(Context& c, const ChecklistLimits& limits) {
    auto fields = platform::json::Decode<models::ScheduleRequest>(c.Body());
    if (!fields) {
        utils::BadRequest(c, "Invalid request payload", fields.error().Text());
        return std::nullopt;
    }
    // CheckSchedule trims and fills in defaults in place, so what is returned is the edited body,
    // not the one decoded.
    if (auto broken = CheckSchedule(*fields, limits)) {
        utils::BadRequest(c, *broken);
        return std::nullopt;
    }
    return std::move(*fields);
}

std::optional<int64_t> DaysOf(std::string_view query) {
    auto text = QueryValue(query, "days");
    if (!text) return kDefaultDueDays;
    int64_t days = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), days);
    // days=0, days=367 and days=7d are refused, while days=7 gives 7.
    if (ec != std::errc() || end != text->data() + text->size() || days < 1 || days > kMaxDueDays) return std::nullopt;
    return days;
}

}  // namespace

std::shared_ptr<ScheduleController> NewScheduleController(std::shared_ptr<repository::ScheduleRepository> repo,
                                                          std::shared_ptr<repository::TablePresence> presence,
                                                          ChecklistLimits checklist) {
    auto controller = std::make_shared<ScheduleController>();
    controller->Repo = std::move(repo);
    controller->Tables = std::move(presence);
    controller->Checklist = checklist;
    return controller;
}

bool ScheduleController::TablesReady(Context& c) const {
    // Present is a Result<bool>: failing to ask is 500 and a false answer is 501, so a server
    // without the tables refuses every route the same way.
    auto present = Tables->Present();
    if (!present) {
        utils::InternalServerError(c, "Failed to reach the schedules", present.error());
        return false;
    }
    if (!*present) {
        utils::RespondError(c, 501, "This server keeps no preventive schedules");
        return false;
    }
    return true;
}

void ScheduleController::ListHandler(Context& c) const {
    // TablesReady comes first in every handler, so without the tables even a bad body answers 501.
    if (!TablesReady(c)) return;
    auto list = Repo->List();
    if (!list) return utils::InternalServerError(c, "Failed to list schedules", list.error());
    utils::RespondSuccess(c, 200, *list);
}

void ScheduleController::DueHandler(Context& c) const {
    if (!TablesReady(c)) return;
    auto days = DaysOf(c.RawQuery());
    // The bound in the message is kMaxDueDays, so it follows the constant.
    if (!days) return utils::BadRequest(c, fmt::format("days must be a whole number from 1 to {}", kMaxDueDays));
    auto due = Repo->Due(*days);
    if (!due) return utils::InternalServerError(c, "Failed to compute the due dates", due.error());
    utils::RespondSuccess(c, 200, *due);
}

void ScheduleController::GetHandler(Context& c, int64_t id) const {
    if (!TablesReady(c)) return;
    auto found = Repo->Get(id);
    if (!found) return utils::InternalServerError(c, "Failed to read the schedule", found.error());
    // found is a Result of an optional: the outer error is a database failure, and an empty inner
    // value is a missing id.
    if (!*found) return utils::RespondError(c, 404, "Schedule not found");
    utils::RespondSuccess(c, 200, **found);
}

void ScheduleController::CreateHandler(Context& c, const std::optional<middleware::Caller>& caller) const {
    if (!TablesReady(c)) return;
    auto fields = FieldsOf(c, Checklist);
    if (!fields) return;
    // Without a caller, the creator id passed on is 0.
    AnswerSaved(c, Repo->Create(*fields, caller ? caller->id : 0), 201, "Schedule created successfully",
                "Failed to create the schedule");
}

void ScheduleController::UpdateHandler(Context& c, int64_t id) const {
    if (!TablesReady(c)) return;
    auto fields = FieldsOf(c, Checklist);
    if (!fields) return;
    // An edit goes through the same body checks as a create, including the filled defaults, so an
    // edit that omits interval saves 1.
    AnswerSaved(c, Repo->Update(id, *fields), 200, "Schedule updated successfully", "Failed to update the schedule");
}

void ScheduleController::PauseHandler(Context& c, int64_t id) const {
    if (!TablesReady(c)) return;
    // Pause and resume read no body and share SetPaused; they differ only in the flag and the
    // texts.
    AnswerSaved(c, Repo->SetPaused(id, true), 200, "Schedule paused", "Failed to pause the schedule");
}

void ScheduleController::ResumeHandler(Context& c, int64_t id) const {
    if (!TablesReady(c)) return;
    AnswerSaved(c, Repo->SetPaused(id, false), 200, "Schedule resumed", "Failed to resume the schedule");
}

}  // namespace controllers
