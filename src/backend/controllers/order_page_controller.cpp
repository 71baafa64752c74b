// Each handler checks the caller's role, then the query, then reads once
// and answers through RespondRevalidated.

#include "controllers/order_page_controller.hpp"

#include <algorithm>
#include <charconv>
#include <utility>

#include "controllers/list_query.hpp"
#include "platform/json/json.hpp"
#include "utils/error.hpp"
#include "utils/revalidation.hpp"

namespace controllers {
namespace {

using platform::http::Context;

// Whose orders a caller may read.
struct Scope {
    bool allowed = false;             // false: 403 has been answered
    std::optional<int64_t> executor;  // only this member's orders; none: every order
};

// Only the exact strings "Admin" and "Operator" pass. A missing caller reads as an empty role and
// gets 403 like any other role.
Scope ScopeOf(Context& c, const std::optional<middleware::Caller>& caller) {
    const std::string role = caller ? caller->role : std::string();
    if (role == "Admin") return {.allowed = true};
    // An Operator is narrowed to their own member id, which the selection and count queries carry
    // to the repository.
    if (role == "Operator") return {.allowed = true, .executor = caller->id};
    // The 403 is written here, so every caller must return without writing anything when allowed
    // is false.
    utils::Forbidden(c, "Invalid role");
    return {};
}

// Answers 503 for a search the database stopped at its time limit.
bool AnsweredSearchTimeout(Context& c, const platform::Error& error) {
    // Only a timeout is answered here. Any other error returns false so that the caller answers it
    // with 500.
    if (!error.Is(platform::ErrorCode::TimedOut)) return false;
    utils::RespondError(c, 503, "Search took too long", "add words to the search or narrow it by status");
    return true;
}

// The page's selection in the caller's scope, or nullopt after answering 403
// or 400.
std::optional<repository::OrderSelection> Selection(Context& c, const std::optional<middleware::Caller>& caller) {
    const Scope scope = ScopeOf(c, caller);
    if (!scope.allowed) return std::nullopt;
    // The role is checked before the query, so an unauthorised caller gets 403 even when the query
    // is malformed.
    auto selection = ReadPageQuery(platform::http::ParseQuery(c.RawQuery()));
    if (!selection) {
        utils::BadRequest(c, selection.error().message, selection.error().details);
        return std::nullopt;
    }
    // The scope's executor is written last, so it is what the repository sees. For an Admin it is
    // empty and every order is read.
    selection->executor = scope.executor;
    return std::move(*selection);
}

// The page read, or the answer to its failure: 503 for a search stopped at
// its time limit, 500 with `failed` for any other.
template <class Items>
void AnswerPage(Context& c, const repository::OrderSelection& selection,
                const platform::Result<repository::Page<Items>>& page, std::string_view failed) {
    // The timeout check comes first, and the generic 500 below answers only when it returns false.
    if (!page && AnsweredSearchTimeout(c, page.error())) return;
    if (!page) return utils::InternalServerError(c, failed, page.error());
    // A next cursor means more rows remain. The Link header carries the path, the selection and
    // that cursor so the client can ask for the following page.
    if (page->nextBefore) c.SetHeader("Link", NextLink(c.Path(), selection, *page->nextBefore));
    // Only the items go in the body; paging travels in the Link header alone.
    utils::RespondRevalidated(c, platform::json::Encode(page->items));
}

// Sent as the details of the 400 for any bad by parameter.
constexpr std::string_view kByRule =
    "1 to 3 of status, priority, executor, location, device, month, completedMonth, comma-separated, each once";
constexpr size_t kMaxDimensions = 3;

// Reads the single "by" parameter into distinct dimensions, e.g. by=status,month gives [Status,
// Month]. It returns nullopt for no by, a second by, one the parser marked invalid, an unknown or
// repeated name, or more than three names.
std::optional<std::vector<repository::CountDimension>> Dimensions(
    const std::vector<platform::http::QueryParam>& params) {
    std::optional<std::vector<repository::CountDimension>> by;
    for (const auto& param : params) {
        if (param.key != "by") continue;
        // A second by parameter is refused rather than merged with the first.
        if (by || !param.valid) return std::nullopt;
        by.emplace();
        std::string_view text = param.value;
        // Each pass takes the text up to the next comma. substr(0, npos) takes the rest, so the
        // last name is checked before the loop breaks.
        while (true) {
            const size_t comma = text.find(',');
            auto dimension = repository::DimensionNamed(text.substr(0, comma));
            // by=status,status fails here on the second name because of the duplicate search.
            if (!dimension || std::find(by->begin(), by->end(), *dimension) != by->end()) return std::nullopt;
            by->push_back(*dimension);
            if (comma == std::string_view::npos) break;
            text.remove_prefix(comma + 1);
        }
    }
    // The count is checked after the loop, so by=status,priority,month,device reads all four names
    // and only then fails.
    if (!by || by->size() > kMaxDimensions) return std::nullopt;
    return by;
}

// A group as the API writes it: each dimension's value (an executor as a
// number) and the count.
platform::json::Map GroupObject(const repository::CountQuery& query, const repository::CountGroup& group) {
    platform::json::Map object;
    for (size_t i = 0; i < query.by.size(); ++i) {
        // group.values is read at the same index as query.by, so a group must carry one value per
        // requested dimension.
        const auto& value = group.values[i];
        const std::string name(repository::DimensionName(query.by[i]));
        if (query.by[i] != repository::CountDimension::Executor) {
            object.Set(name, value);
            continue;
        }
        std::optional<int64_t> member;
        // The executor comes as text. A missing value, or one from_chars cannot read as a number,
        // is written as null.
        if (value) {
            int64_t id = 0;
            if (std::from_chars(value->data(), value->data() + value->size(), id).ec == std::errc()) member = id;
        }
        object.Set(name, member);
    }
    // The count follows the dimension fields, under the fixed key "count".
    object.Set("count", group.count);
    return object;
}

}  // namespace

std::shared_ptr<OrderPageController> NewOrderPageController(std::shared_ptr<repository::OrderPageRepository> pages,
                                                            std::shared_ptr<repository::OrderCountRepository> counts) {
    auto controller = std::make_shared<OrderPageController>();
    controller->Pages = std::move(pages);
    controller->Counts = std::move(counts);
    return controller;
}

// Nothing is read when Selection has already answered 403 or 400.
void OrderPageController::GetOrderPageHandler(Context& c, const std::optional<middleware::Caller>& caller) const {
    auto selection = Selection(c, caller);
    if (!selection) return;
    AnswerPage(c, *selection, Pages->GetOrderPage(*selection), "Failed to retrieve tasks");
}

void OrderPageController::GetChecklistCountPageHandler(Context& c,
                                                       const std::optional<middleware::Caller>& caller) const {
    auto selection = Selection(c, caller);
    if (!selection) return;
    AnswerPage(c, *selection, Pages->GetChecklistCountPage(*selection), "Failed to retrieve checklist counts");
}

void OrderPageController::GetOrderCountsHandler(Context& c, const std::optional<middleware::Caller>& caller) const {
    // Counts apply the same role rule as pages, and the role is checked before any parameter.
    const Scope scope = ScopeOf(c, caller);
    if (!scope.allowed) return;
    const auto params = platform::http::ParseQuery(c.RawQuery());
    repository::CountQuery query;
    auto by = Dimensions(params);
    // by is checked before the other parameters, so a request with both a bad by and a q gets the
    // by error.
    if (!by) return utils::BadRequest(c, "Invalid by parameter", kByRule);
    query.by = std::move(*by);
    // The status filter follows the list's rules; its other parameters do
    // not apply to counts and are refused rather than ignored.
    for (const auto& param : params)
        if (param.key == "q" || param.key == "limit" || param.key == "before")
            return utils::BadRequest(c, "Invalid " + param.key + " parameter", "counts take only by and status");
    // ReadPageQuery is used here only for its status filter. q, limit and before were refused
    // above, so only the statuses carry over.
    auto selection = ReadPageQuery(params);
    if (!selection) return utils::BadRequest(c, selection.error().message, selection.error().details);
    query.statuses = std::move(selection->statuses);
    // An Operator counts only the orders they execute, as with pages.
    query.executor = scope.executor;

    auto groups = Counts->CountOrders(query);
    if (!groups) return utils::InternalServerError(c, "Failed to count orders", groups.error());
    std::vector<platform::json::Map> answer;
    // There is one JSON object per group, in the order the repository returned the groups.
    answer.reserve(groups->size());
    for (const auto& group : *groups) answer.push_back(GroupObject(query, group));
    utils::RespondRevalidated(c, platform::json::Encode(answer));
}

}  // namespace controllers
