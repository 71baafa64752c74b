// Each handler checks the tables, then its input, then the equipment or the
// caller's scope, reads or writes once and writes exactly one answer.

#include "controllers/order_equipment_controller.hpp"

#include <string>
#include <utility>

#include "controllers/list_query.hpp"
#include "controllers/refusal_answers.hpp"
#include "models/vocabulary.hpp"
#include "platform/json/json.hpp"
#include "platform/json/node.hpp"
#include "utils/error.hpp"
#include "utils/response.hpp"
#include "utils/revalidation.hpp"

namespace controllers {
namespace {

using models::Refusal;
using platform::http::Context;

// Matched exactly: a body that spells the key differently does not name a link and is refused.
constexpr std::string_view kEquipmentKey = "equipmentId";

// An unknown order answers 404 because the route names it. Unknown or inactive equipment answers
// 400 because its id comes from the body.
constexpr RefusalAnswer kLinkRefusals[] = {
    {Refusal::OrderNotFound, 404, "Work order not found"},
    {Refusal::EquipmentNotFound, 400, "Equipment {} not found"},
    {Refusal::EquipmentInactive, 400, "Equipment {} is inactive"},
};

// Sent as the details of every refusal of the part parameter.
constexpr std::string_view kPartRule = "part is open or history";

// The body's equipment id, null to clear the link; the key must be there,
// so that an empty body never clears a link by accident.
std::optional<std::optional<int64_t>> LinkRequested(std::string_view body) {
    // A body that is not valid JSON, or not an object, is refused as a whole.
    auto node = platform::json::Parse(body);
    if (!node || node->kind != platform::json::Node::Kind::Object) return std::nullopt;
    // Stays empty when the key is absent, which the handler answers with 400.
    std::optional<std::optional<int64_t>> requested;
    // Every key is examined. If equipmentId appears twice, the last value is used, as long as none
    // is invalid. Example: {"equipmentId":3,"equipmentId":null} clears the link.
    for (size_t i = 0; i < node->keys.size(); ++i) {
        if (node->keys[i] != kEquipmentKey) continue;
        const auto& value = node->items[i];
        // null becomes an engaged outer value with an empty inner one, meaning clear. A number in
        // integer form sets the link. Strings, booleans and other numbers refuse the whole body.
        if (value.kind == platform::json::Node::Kind::Null)
            requested = std::optional<int64_t>();
        else if (value.kind == platform::json::Node::Kind::Number &&
                 value.form == platform::json::Node::NumberForm::Int)
            requested = std::optional<int64_t>(value.int64);
        else
            return std::nullopt;
    }
    return requested;
}

// The page's cursor and limit from limit, before and part; status and q do
// not apply here and are refused rather than ignored.
std::expected<repository::EquipmentOrdersQuery, ParameterError> ReadOrdersQuery(std::string_view rawQuery) {
    // All parameters are read once here, and the same list is handed to ReadPageQuery below.
    const auto params = platform::http::ParseQuery(rawQuery);
    repository::EquipmentOrdersQuery query;
    for (const auto& param : params) {
        // Checked before part, so a request carrying both answers about status or q.
        if (param.key == "status" || param.key == "q")
            return std::unexpected(
                ParameterError{"Invalid " + param.key + " parameter", "takes limit, before and part"});
        if (param.key != "part") continue;
        // A part without a valid value fails as well. With no part, from.history stays false and
        // the open orders are listed.
        if (!param.valid || (param.value != "open" && param.value != "history"))
            return std::unexpected(ParameterError{"Invalid part parameter", std::string(kPartRule)});
        query.from.history = param.value == "history";
    }
    // limit and before are read by the shared page reader, and its error is passed on unchanged.
    auto page = ReadPageQuery(params);
    if (!page) return std::unexpected(std::move(page.error()));
    query.limit = page->limit;
    query.from.before = page->before;
    return query;
}

// Example: path /api/equipment/5/orders, limit 20, next.before 130 and history give
// "</api/equipment/5/orders?limit=20&before=130&part=history>; rel="next"". The link is relative,
// with no host.
std::string NextOrdersLink(std::string_view path, size_t limit, const repository::EquipmentOrdersCursor& next) {
    std::string link = "<" + std::string(path) + "?limit=" + std::to_string(limit);
    if (next.before) link += "&before=" + std::to_string(*next.before);
    if (next.history) link += "&part=history";
    return link + ">; rel=\"next\"";
}

}  // namespace

bool EquipmentLinksKept(Context& c, repository::TablePresence* registry, repository::TablePresence* linkTable) {
    // The register is checked before the link table. The first failure writes the answer and stops
    // the check.
    for (auto* table : {registry, linkTable}) {
        // A null table pointer counts as a table that is absent, so it answers 501 rather than
        // failing.
        auto present = table ? table->Present() : platform::Result<bool>(false);
        if (!present) {
            utils::InternalServerError(c, "Failed to reach the equipment register", present.error());
            return false;
        }
        if (!*present) {
            utils::RespondError(c, 501, "This server does not keep which equipment an order is about");
            return false;
        }
    }
    return true;
}

std::shared_ptr<OrderEquipmentController> NewOrderEquipmentController(
    std::shared_ptr<repository::OrderEquipmentRepository> links,
    std::shared_ptr<repository::EquipmentRepository> equipment, std::shared_ptr<repository::TablePresence> registry,
    std::shared_ptr<repository::TablePresence> linkTable) {
    auto controller = std::make_shared<OrderEquipmentController>();
    controller->Links = std::move(links);
    controller->Equipment = std::move(equipment);
    controller->Register = std::move(registry);
    controller->LinkTable = std::move(linkTable);
    return controller;
}

bool OrderEquipmentController::Ready(Context& c) const {
    return EquipmentLinksKept(c, Register.get(), LinkTable.get());
}

bool OrderEquipmentController::EquipmentExists(Context& c, int64_t equipmentID) const {
    // A read error answers 500, and an empty result answers 404.
    auto found = Equipment->Get(equipmentID);
    if (!found) {
        utils::InternalServerError(c, "Failed to read equipment", found.error());
        return false;
    }
    if (!*found) {
        utils::RespondError(c, 404, "Equipment not found");
        return false;
    }
    return true;
}

void OrderEquipmentController::SetLinkHandler(Context& c, int64_t orderID,
                                              const std::optional<middleware::Caller>& caller) const {
    // The tables are checked before the body, so a server without them answers 501 even to a
    // malformed body.
    if (!Ready(c)) return;
    auto requested = LinkRequested(c.Body());
    if (!requested)
        return utils::BadRequest(c, "Invalid request payload", "equipmentId must be an equipment id, or null to clear");
    // With no caller, the repository is given 0 as the member id.
    auto set = Links->SetLink(orderID, *requested, caller ? caller->id : 0);
    if (!set) return utils::InternalServerError(c, "Failed to update the order's equipment", set.error());
    // Returns here when AnswerRefusal reports that it answered a refusal from the table above.
    if (AnswerRefusal(c, kLinkRefusals, *set)) return;
    // Echoes the requested id, or null when the link was cleared.
    utils::RespondWithMessage(c, 200, "Work order equipment updated",
                              platform::json::Map().Set("id", orderID).Set("equipmentId", *requested));
}

void OrderEquipmentController::OrdersHandler(Context& c, int64_t equipmentID,
                                             const std::optional<middleware::Caller>& caller) const {
    if (!Ready(c)) return;
    // No caller gives an empty role, which the next line refuses with 403.
    const std::string role = caller ? caller->role : std::string();
    if (role != models::kRoleAdmin && role != models::kRoleOperator) return utils::Forbidden(c, "Invalid role");
    auto query = ReadOrdersQuery(c.RawQuery());
    if (!query) return utils::BadRequest(c, query.error().message, query.error().details);
    // Set after parsing, because the query string never carries the equipment id.
    query->equipmentID = equipmentID;
    // An Operator's page is limited to orders whose executor is the caller. An Admin's page is not
    // limited.
    if (role == models::kRoleOperator) query->executor = caller->id;
    // Checked after the input, so a bad query answers 400 even for equipment that does not exist.
    if (!EquipmentExists(c, equipmentID)) return;
    auto page = Links->OrdersOf(*query);
    if (!page) return utils::InternalServerError(c, "Failed to retrieve tasks", page.error());
    // The Link header is sent only when the repository returned a further cursor. The same limit
    // is carried into it.
    if (page->next) c.SetHeader("Link", NextOrdersLink(c.Path(), query->limit, *page->next));
    utils::RespondRevalidated(c, platform::json::Encode(page->items));
}

// No role check is made here. Only the tables and the equipment's existence are checked before the
// figures are read.
void OrderEquipmentController::FiguresHandler(Context& c, int64_t equipmentID) const {
    if (!Ready(c)) return;
    if (!EquipmentExists(c, equipmentID)) return;
    auto figures = Links->FiguresOf(equipmentID);
    if (!figures) return utils::InternalServerError(c, "Failed to compute equipment figures", figures.error());
    // No downtime is recorded yet: its figure stays null until it is.
    const auto answer = platform::json::Map()
                            .Set("equipmentId", equipmentID)
                            .Set("orders", figures->orders)
                            .Set("openOrders", figures->openOrders)
                            .Set("completedOrders", figures->completedOrders)
                            .Set("actualMinutes", figures->actualMinutes)
                            .Set("meanTimeToRepairMinutes", figures->meanTimeToRepairMinutes)
                            .Set("meanTimeBetweenFailuresMinutes", figures->meanTimeBetweenFailuresMinutes)
                            .Set("downtimeMinutes", nullptr);
    utils::RespondRevalidated(c, platform::json::Encode(answer));
}

}  // namespace controllers
