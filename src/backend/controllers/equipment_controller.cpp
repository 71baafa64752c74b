// Each handler checks, in this order, that the register exists, the query or
// body, and the field rules (the route adapter has checked the path id and
// the gate the caller's role), then calls the repository once and writes
// exactly one answer.

#include "controllers/equipment_controller.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "controllers/equipment_csv.hpp"
#include "controllers/equipment_rules.hpp"
#include "controllers/query_params.hpp"
#include "controllers/refusal_answers.hpp"
#include "platform/json/json.hpp"
#include "utils/error.hpp"
#include "utils/response.hpp"

namespace controllers {
namespace {

using models::Refusal;
using platform::http::Context;

// A list without limit gets 50 rows; limit may be at most 200.
constexpr int64_t kDefaultPage = 50;
constexpr int64_t kMaxPage = 200;
constexpr size_t kMaxSearchChars = 200;

constexpr RefusalAnswer kWriteRefusals[] = {
    {Refusal::EquipmentNotFound, 404, "Equipment not found"},
    {Refusal::CodeInUse, 409, "Equipment code {} is already in use"},
    {Refusal::ParentNotFound, 400, "No equipment with ID {}"},
    {Refusal::ParentCycle, 400, "The parent cannot be the equipment itself or lie inside it"},
};

// The whole text must be a number above zero, so "0", "-3", "12a" and the empty text all give
// nullopt.
std::optional<int64_t> PositiveNumber(std::string_view text) {
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
    return value;
}

// The list's filters from the query, or the message that refuses it.
std::expected<repository::EquipmentFilter, std::string> FilterOf(std::string_view query) {
    // Absent "active" and "active=all" both leave filter.active unset.
    repository::EquipmentFilter filter;
    filter.limit = kDefaultPage;
    if (auto q = QueryValue(query, "q")) {
        // CheckSearchText trims q in place, so the trimmed text is what gets searched.
        if (auto broken = CheckSearchText(*q, kMaxSearchChars)) return std::unexpected(std::move(*broken));
        filter.search = std::move(*q);
    }
    if (auto active = QueryValue(query, "active")) {
        if (*active == "true")
            filter.active = true;
        else if (*active == "false")
            filter.active = false;
        else if (*active != "all")
            return std::unexpected("active must be true, false or all");
    }
    // "200" passes, while "0", "201" and "ten" are refused.
    if (auto limit = QueryValue(query, "limit")) {
        auto n = PositiveNumber(*limit);
        if (!n || *n > kMaxPage)
            return std::unexpected(fmt::format("limit must be a whole number from 1 to {}", kMaxPage));
        filter.limit = *n;
    }
    if (auto before = QueryValue(query, "before")) {
        filter.before = PositiveNumber(*before);
        if (!filter.before) return std::unexpected("before must be an equipment id");
    }
    return filter;
}

// The address of the page after the last one listed.
std::string NextPage(const repository::EquipmentFilter& filter, int64_t lastID) {
    // The next page keeps the same search, active filter and limit, with before set to the last id
    // listed. For active=false, limit 2 and last id 41 the header is
    // </api/equipment?active=false&limit=2&before=41>; rel="next".
    std::string query;
    if (!filter.search.empty()) query += "q=" + EncodeQueryValue(filter.search) + "&";
    if (filter.active) query += *filter.active ? "active=true&" : "active=false&";
    return fmt::format("</api/equipment?{}limit={}&before={}>; rel=\"next\"", query, filter.limit, lastID);
}

// Shared tail of create, update and deactivate: 500 on a failed call, the mapped answer for a
// refusal, otherwise status with the saved equipment.
void AnswerSaved(Context& c, const platform::Result<repository::EquipmentSaved>& saved, int status,
                 std::string_view message, std::string_view failed) {
    if (!saved) return utils::InternalServerError(c, failed, saved.error());
    if (AnswerRefusal(c, kWriteRefusals, saved->refused)) return;
    utils::RespondWithMessage(c, status, message, saved->equipment);
}

// The body's media type names CSV in UTF-8 (or no charset at all).
bool IsCsvBody(std::string_view contentType) {
    std::string lowered = repository::CodeKey(contentType);
    // Removing every blank lets "text/csv ; charset = utf-8" compare equal to
    // "text/csv;charset=utf-8".
    lowered.erase(std::remove(lowered.begin(), lowered.end(), ' '), lowered.end());
    const size_t semicolon = lowered.find(';');
    // With no parameters, substr(0, npos) is the whole text.
    if (lowered.substr(0, semicolon) != "text/csv") return false;
    if (semicolon == std::string::npos) return true;
    const std::string parameters = lowered.substr(semicolon);
    const size_t charset = parameters.find(";charset=");
    if (charset == std::string::npos) return true;
    // The 9 skips ";charset=". Other parameters are ignored, and without a charset the body counts
    // as CSV.
    std::string_view name = std::string_view(parameters).substr(charset + 9);
    name = name.substr(0, name.find(';'));
    // Only utf-8, bare or quoted, passes. "utf8" or any other charset answers 415.
    return name == "utf-8" || name == "\"utf-8\"";
}

}  // namespace

std::shared_ptr<EquipmentController> NewEquipmentController(std::shared_ptr<repository::EquipmentRepository> repo,
                                                            std::shared_ptr<repository::TablePresence> presence) {
    auto controller = std::make_shared<EquipmentController>();
    controller->Repo = std::move(repo);
    controller->Register = std::move(presence);
    return controller;
}

// A failed presence check answers 500, and a reachable store without the register's table answers
// 501.
bool EquipmentController::RegisterReady(Context& c) const {
    auto present = Register->Present();
    if (!present) {
        utils::InternalServerError(c, "Failed to reach the equipment register", present.error());
        return false;
    }
    if (!*present) {
        utils::RespondError(c, 501, "This server has no equipment register");
        return false;
    }
    return true;
}

void EquipmentController::ListHandler(Context& c) const {
    if (!RegisterReady(c)) return;
    auto filter = FilterOf(c.RawQuery());
    if (!filter) return utils::BadRequest(c, filter.error());
    repository::EquipmentFilter page = *filter;
    ++page.limit;  // one more tells whether a next page exists
    auto list = Repo->List(page);
    if (!list) return utils::InternalServerError(c, "Failed to list equipment", list.error());
    // If the extra row came back, it is dropped and the Link header points past the last row kept.
    // With limit 50, 51 rows are asked for, 51 come back, 50 are kept and before becomes the 50th
    // id. back() is valid because limit is at least 1.
    if (static_cast<int64_t>(list->size()) > filter->limit) {
        list->resize(static_cast<size_t>(filter->limit));
        c.SetHeader("Link", NextPage(*filter, list->back().ID));
    }
    utils::RespondSuccess(c, 200, *list);
}

void EquipmentController::GetHandler(Context& c, int64_t id) const {
    if (!RegisterReady(c)) return;
    auto found = Repo->Get(id);
    if (!found) return utils::InternalServerError(c, "Failed to read equipment", found.error());
    if (!*found) return utils::RespondError(c, 404, "Equipment not found");
    utils::RespondSuccess(c, 200, **found);
}

void EquipmentController::CreateHandler(Context& c) const {
    if (!RegisterReady(c)) return;
    auto fields = platform::json::Decode<models::EquipmentRequest>(c.Body());
    if (!fields) return utils::BadRequest(c, "Invalid request payload", fields.error().Text());
    // CheckEquipment trims the fields in place, so the trimmed values are what Create and Update
    // store.
    if (auto broken = CheckEquipment(*fields)) return utils::BadRequest(c, *broken);
    AnswerSaved(c, Repo->Create(*fields), 201, "Equipment created successfully", "Failed to create equipment");
}

void EquipmentController::UpdateHandler(Context& c, int64_t id) const {
    if (!RegisterReady(c)) return;
    auto fields = platform::json::Decode<models::EquipmentRequest>(c.Body());
    if (!fields) return utils::BadRequest(c, "Invalid request payload", fields.error().Text());
    if (auto broken = CheckEquipment(*fields)) return utils::BadRequest(c, *broken);
    AnswerSaved(c, Repo->Update(id, *fields), 200, "Equipment updated successfully", "Failed to update equipment");
}

void EquipmentController::DeactivateHandler(Context& c, int64_t id) const {
    if (!RegisterReady(c)) return;
    AnswerSaved(c, Repo->SetActive(id, false), 200, "Equipment deactivated successfully",
                "Failed to deactivate equipment");
}

void EquipmentController::ImportHandler(Context& c) const {
    if (!RegisterReady(c)) return;
    // The media type is checked before the body is read; anything else answers 415.
    if (!IsCsvBody(c.GetHeader("Content-Type")))
        return utils::RespondError(c, 415, "Send the file as text/csv in UTF-8");
    auto csv = ReadEquipmentCsv(c.Body());
    if (!csv) return utils::BadRequest(c, csv.error());
    // Only lines that passed the CSV checks reach the repository. Its rejections and the CSV
    // step's are merged and sorted by line number, so the report follows file order.
    auto report = Repo->Import(csv->lines);
    if (!report) return utils::InternalServerError(c, "Failed to import equipment", report.error());
    report->Rejected.insert(report->Rejected.end(), csv->rejected.begin(), csv->rejected.end());
    std::sort(report->Rejected.begin(), report->Rejected.end(),
              [](const auto& a, const auto& b) { return a.Line < b.Line; });
    utils::RespondWithMessage(c, 200, "Equipment imported", *report);
}

}  // namespace controllers
