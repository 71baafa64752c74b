// Each handler checks, in this order, the body, the field values and the
// caller's right (the route adapter has checked the path id), then calls the
// repositories, and writes exactly one answer.

#include "controllers/workorder_controller.hpp"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "controllers/checklist_limits.hpp"
#include "controllers/closeout_rules.hpp"
#include "controllers/idempotency_key.hpp"
#include "controllers/order_equipment_controller.hpp"
#include "controllers/refusal_answers.hpp"
#include "middleware/auth.hpp"
#include "models/vocabulary.hpp"
#include "platform/crypto/sha256.hpp"
#include "platform/json/json.hpp"
#include "utils/error.hpp"
#include "utils/response.hpp"

namespace controllers {
namespace {

using platform::http::Context;

platform::json::Map IdData(int64_t id) { return platform::json::Map().Set("id", id); }

// The first failing presence check of a new order, or empty when all pass.
std::string_view MissingOrderField(const models::WorkOrderRequest& task) {
    if (task.Priority.empty()) return "Priority is required";
    if (task.Requester.empty()) return "Requester is required";
    if (task.Location.empty()) return "Location is required";
    // A named piece of equipment fills an empty device with its name.
    if (task.Device.empty() && !task.EquipmentID) return "Device is required";
    if (task.Problem.empty()) return "Problem description is required";
    return {};
}

// A create that names equipment the order may not name.
constexpr RefusalAnswer kCreateRefusals[] = {
    {models::Refusal::EquipmentNotFound, 400, "Equipment {} not found"},
    {models::Refusal::EquipmentInactive, 400, "Equipment {} is inactive"},
};

// Answers the create under the request's Idempotency-Key: the new order, the
// first answer again for a repeat (marked "Idempotent-Replayed: true"), or
// 422 when the key came with another body or from another member.
void CreateOnce(Context& c, repository::WorkOrderRepository& repo, models::WorkOrderRequest task, int64_t callerID,
                std::optional<int64_t> recorder) {
    const std::string_view key = c.GetHeader(kIdempotencyKey);
    if (!IsValidIdempotencyKey(key)) return utils::BadRequest(c, "Invalid Idempotency-Key header", kIdempotencyKeyRule);
    // The request is the caller and the body's bytes: a key is one member's.
    const std::string request = std::to_string(callerID) + "\n" + std::string(c.Body());
    auto hash = platform::crypto::Sha256Hex(request);
    if (!hash) return utils::InternalServerError(c, "Failed to save task", hash.error());
    auto done = repo.CreateTaskOnce(std::move(task), key, *hash, recorder, callerID);
    if (!done) return utils::InternalServerError(c, "Failed to save task", done.error());
    if (AnswerRefusal(c, kCreateRefusals, done->refused)) return;
    using Outcome = repository::KeyedCreate::Outcome;
    if (done->outcome == Outcome::Mismatch)
        return utils::RespondError(c, 422, "Idempotency-Key was already used with a different request");
    if (done->outcome == Outcome::Repeated) c.SetHeader("Idempotent-Replayed", "true");
    utils::RespondWithMessage(c, done->status, "Work order created successfully", IdData(done->orderID));
}

// A caller without an id is no order's executor.
int64_t CallerID(const std::optional<middleware::Caller>& caller) { return caller ? caller->id : 0; }

using models::Refusal;

constexpr RefusalAnswer kTakeRefusals[] = {
    {Refusal::OrderNotFound, 404, "Work order not found"},
    {Refusal::NotAssigned, 403, "You are not assigned to this work order"},
    {Refusal::UnknownMember, 500, "Failed to take order", "executor with ID {} not found"},
    // A member on a job is the client's stale view of who is free, not a
    // failure of the server.
    {Refusal::MemberOnJob, 409, "{} is already on another job"},
    {Refusal::OnHold, 409, "Work order is on hold; resume it first"},
};

constexpr RefusalAnswer kCompleteRefusals[] = {
    {Refusal::OrderNotFound, 404, "Work order not found"},
    {Refusal::NotAssigned, 403, "You are not assigned to this work order"},
    {Refusal::ChecklistEmpty, 400, "Safety checklist must be completed before finishing the work order"},
};

// Who records a new order is kept when the database has the table for it.
platform::Result<std::optional<int64_t>> RecorderOf(repository::TablePresence* recorders,
                                                    const std::optional<middleware::Caller>& caller) {
    if (!recorders || !caller) return std::nullopt;
    auto kept = recorders->Present();
    if (!kept) return platform::Fail(std::move(kept.error()));
    return *kept ? std::optional<int64_t>(caller->id) : std::nullopt;
}

// A take's checklist holds a check when one of its items is more than blanks.
bool HasACheck(const std::optional<std::vector<std::string>>& items) {
    if (!items) return false;
    for (const std::string& item : *items)
        if (item.find_first_not_of(" \t\r\n") != std::string::npos) return true;
    return false;
}

// Answers a take or completion whose statement failed, with the message of
// the step that failed.
void AnswerStepFailure(Context& c, const repository::StepFailure& failure, std::string_view writeFailed) {
    switch (failure.step) {
        case repository::FailedStep::Assignment:
            return utils::InternalServerError(c, "Failed to check assignment", failure.error);
        case repository::FailedStep::Checklist:
            return utils::InternalServerError(c, "Failed to check safety checklist", failure.error);
        case repository::FailedStep::Write:
            return utils::InternalServerError(c, writeFailed, failure.error);
    }
}

// A place among the whole lists being built, or nothing when none is free
// and as many wait already; without a bound, always a place.
std::optional<platform::workers::Admission::Place> WholeListPlace(
    const std::shared_ptr<platform::workers::Admission>& admission) {
    if (!admission) return platform::workers::Admission::Place(nullptr);
    return admission->Enter();
}

void AnswerWholeListsBusy(Context& c) {
    c.SetHeader("Retry-After", "1");
    utils::RespondError(c, 503, "Server busy", "too many whole order lists are being built; try again shortly");
}

// Every order, encoded once for all the Admins who share the answer.
WorkOrderController::SharedList EncodeAllOrders(repository::WorkOrderRepository& repo,
                                                const std::shared_ptr<platform::workers::Admission>& admission) {
    auto place = WholeListPlace(admission);
    if (!place) return platform::Fail("too many whole lists at once", platform::ErrorCode::Busy);
    auto tasks = repo.GetAllTasks();
    if (!tasks) return platform::Fail(std::move(tasks.error()));
    return std::make_shared<const platform::http::SharedBody>(platform::json::Encode(*tasks));
}

}  // namespace

std::shared_ptr<WorkOrderController> NewWorkOrderController(WorkOrderDependencies deps) {
    auto controller = std::make_shared<WorkOrderController>();
    controller->Repo = std::move(deps.repo);
    controller->IdempotencyKeys = std::move(deps.idempotencyKeys);
    controller->Recorders = std::move(deps.recorders);
    controller->Checklist = deps.checklist;
    controller->RequireChecklistAtTake = deps.requireChecklistAtTake;
    controller->WholeLists = std::move(deps.wholeLists);
    controller->CloseOuts = std::move(deps.closeOuts);
    controller->EquipmentRegister = std::move(deps.equipmentRegister);
    controller->EquipmentLinks = std::move(deps.equipmentLinks);
    return controller;
}

void WorkOrderController::GetTaskListHandler(Context& c, const std::optional<middleware::Caller>& caller) const {
    const std::string role = caller ? caller->role : std::string();
    if (role == models::kRoleAdmin) {
        auto body = AllOrders->Get([this] { return EncodeAllOrders(*Repo, WholeLists); });
        if (!body && body.error().Is(platform::ErrorCode::Busy)) return AnswerWholeListsBusy(c);
        if (!body) return utils::InternalServerError(c, "Failed to retrieve tasks", body.error());
        return utils::WriteSharedJSON(c, 200, *body);
    }
    platform::Result<repository::WorkOrderList> tasks;
    if (role != models::kRoleOperator) return utils::Forbidden(c, "Invalid role");
    auto place = WholeListPlace(WholeLists);
    if (!place) return AnswerWholeListsBusy(c);
    tasks = Repo->GetTasksByExecutor(caller->id);
    if (!tasks) return utils::InternalServerError(c, "Failed to retrieve tasks", tasks.error());
    utils::RespondSuccess(c, 200, *tasks);
}

void WorkOrderController::GetRecordedTasksHandler(Context& c, const std::optional<middleware::Caller>& caller) const {
    auto kept = Recorders ? Recorders->Present() : platform::Result<bool>(false);
    if (!kept) return utils::InternalServerError(c, "Failed to retrieve tasks", kept.error());
    if (!*kept) return utils::RespondError(c, 501, "This server does not keep who recorded each work order");
    auto tasks = Repo->GetTasksRecordedBy(CallerID(caller));
    if (!tasks) return utils::InternalServerError(c, "Failed to retrieve tasks", tasks.error());
    utils::RespondSuccess(c, 200, *tasks);
}

void WorkOrderController::CreateTaskHandler(Context& c, const std::optional<middleware::Caller>& caller) const {
    auto task = platform::json::Decode<models::WorkOrderRequest>(c.Body());
    if (!task) return utils::BadRequest(c, "Invalid request payload", task.error().Text());
    if (auto missing = MissingOrderField(*task); !missing.empty()) return utils::BadRequest(c, missing);
    if (!models::IsKnownPriority(task->Priority))
        return utils::BadRequest(c, "Invalid priority. Must be: low, medium, high, or urgent");
    if (auto tooLong = models::Oversized(*task)) return utils::BadRequest(c, *tooLong);
    if (task->Status.empty()) task->Status = models::kOrderPending;
    if (task->EquipmentID && !EquipmentLinksKept(c, EquipmentRegister.get(), EquipmentLinks.get())) return;

    // Not knowing whether the recorder is kept must not drop it silently.
    auto recorder = RecorderOf(Recorders.get(), caller);
    if (!recorder) return utils::InternalServerError(c, "Failed to save task", recorder.error());
    if (IdempotencyKeys && c.HasRequestHeader(kIdempotencyKey)) {
        // Not knowing whether keys are kept must not create an order twice.
        auto kept = IdempotencyKeys->Present();
        if (!kept) return utils::InternalServerError(c, "Failed to save task", kept.error());
        if (*kept) return CreateOnce(c, *Repo, std::move(*task), CallerID(caller), *recorder);
    }
    auto created = Repo->CreateTask(std::move(*task), *recorder, CallerID(caller));
    if (!created) return utils::InternalServerError(c, "Failed to save task", created.error());
    if (AnswerRefusal(c, kCreateRefusals, created->refused)) return;
    utils::RespondWithMessage(c, 201, "Work order created successfully", IdData(created->id));
}

void WorkOrderController::TakeOrderHandler(Context& c, int64_t orderID,
                                           const std::optional<middleware::Caller>& caller) const {
    auto req = platform::json::Decode<models::TakeWorkOrder>(c.Body());
    if (!req) return utils::BadRequest(c, "Invalid request payload", req.error().Text());
    if (req->Status != models::kOrderInProgress) return utils::BadRequest(c, "Status must be 'progress' to take order");
    if (req->SafetyChecklistItems)
        if (auto tooLong = OversizedChecklist(*req->SafetyChecklistItems, Checklist))
            return utils::BadRequest(c, *tooLong);
    if (RequireChecklistAtTake && !HasACheck(req->SafetyChecklistItems))
        return utils::BadRequest(c, "Safety checklist must be completed before taking the work order");

    // The order's existence and the caller's assignment are checked inside
    // the take's transaction, after the order's row is locked.
    auto taken = Repo->TakeOrder(orderID, CallerID(caller), *req);
    if (!taken) return AnswerStepFailure(c, taken.error(), "Failed to take order");
    if (AnswerRefusal(c, kTakeRefusals, *taken)) return;
    utils::RespondWithMessage(c, 200, "Order taken successfully", IdData(orderID));
}

void WorkOrderController::CompleteOrderHandler(Context& c, int64_t orderID,
                                               const std::optional<middleware::Caller>& caller) const {
    auto req = platform::json::Decode<models::CompleteWorkOrder>(c.Body());
    if (!req) return utils::BadRequest(c, "Invalid request payload", req.error().Text());
    if (req->Status != models::kOrderCompleted) return utils::BadRequest(c, "Status must be 'completed'");
    if (auto tooLong = models::Oversized(*req)) return utils::BadRequest(c, *tooLong);
    // A body without close-out keys is answered exactly as before they existed.
    auto closeOut = platform::json::Decode<models::CloseOut>(c.Body());
    if (!closeOut) return utils::BadRequest(c, "Invalid request payload", closeOut.error().Text());
    std::optional<models::CloseOut> given;
    if (closeOut->Given()) {
        if (auto problem = CloseOutProblem(*closeOut)) return utils::BadRequest(c, *problem);
        auto kept = CloseOuts ? CloseOuts->Present() : platform::Result<bool>(false);
        if (!kept) return utils::InternalServerError(c, "Failed to complete order", kept.error());
        if (!*kept) return utils::RespondError(c, 501, "This server does not keep close-out records");
        given = std::move(*closeOut);
    }

    // Existence, assignment and checklist are checked inside the completion's
    // transaction, after the order's row is locked.
    auto completed = Repo->CompleteOrder(orderID, CallerID(caller), *req, given);
    if (!completed) return AnswerStepFailure(c, completed.error(), "Failed to complete order");
    if (AnswerRefusal(c, kCompleteRefusals, *completed)) return;
    utils::RespondWithMessage(c, 200, "Order completed successfully", IdData(orderID));
}

void WorkOrderController::DeleteOrderHandler(Context& c, int64_t orderID,
                                             const std::optional<middleware::Caller>& caller) const {
    if (auto deleted = Repo->DeleteOrder(orderID, CallerID(caller)); !deleted)
        return utils::InternalServerError(c, "Failed to delete order", deleted.error());
    utils::RespondWithMessage(c, 200, "Order deleted successfully", IdData(orderID));
}

}  // namespace controllers
