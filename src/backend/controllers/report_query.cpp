/*
 * Reads a report's query string into a repository filter, and names the export file from the same
 * query. ReadReportFilter walks the parsed parameters in order and returns at the first one that
 * is malformed, breaks its rule or is not allowed, with the rule it broke. It always takes from
 * and to, and takes the five other filters only under ReportParams::ExportFilters. The days it
 * finds become a recorded period that ends on the day after to. ExportFileName parses the query
 * again on its own and never fails, dropping whatever is not a date.
 */
#include "controllers/report_query.hpp"

#include <charconv>
#include <chrono>
#include <optional>
#include <string>

#include "models/recurrence.hpp"
#include "models/vocabulary.hpp"
#include "platform/http/query.hpp"

namespace controllers {
namespace {

constexpr size_t kMaxLocationBytes = 200;

std::unexpected<ParameterError> Invalid(std::string_view key, std::string_view rule) {
    return std::unexpected(ParameterError{"Invalid " + std::string(key) + " parameter", std::string(rule)});
}

std::optional<int64_t> PositiveID(std::string_view text) {
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number, so "12x", "0", "-3" and a value beyond int64
    // (result_out_of_range) all give nullopt.
    if (ec != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
    return value;
}

}  // namespace

std::expected<repository::ReportFilter, ParameterError> ReadReportFilter(std::string_view rawQuery,
                                                                         ReportParams allowed) {
    repository::ReportFilter filter;
    std::optional<std::chrono::sys_days> from, to;
    const bool filters = allowed == ReportParams::ExportFilters;
    for (const auto& param : platform::http::ParseQuery(rawQuery)) {
        const std::string_view key = param.key, value = param.value;
        if (key == "from" || key == "to") {
            // A parameter the parse marked not valid is refused under this key without reading its
            // value, and a later from or to replaces an earlier one.
            auto day = param.valid ? models::ParseDate(value) : std::nullopt;
            if (!day) return Invalid(key, "a day as YYYY-MM-DD");
            (key == "from" ? from : to) = day;
        } else if (filters && key == "status") {
            if (!param.valid || (value != models::kOrderPending && value != models::kOrderInProgress &&
                                 value != models::kOrderCompleted))
                return Invalid(key, "pending, progress or completed");
            // Copied from param.value so the filter keeps no view into the parsed query.
            filter.status = param.value;
        } else if (filters && key == "priority") {
            if (!param.valid || !models::IsKnownPriority(value)) return Invalid(key, "low, medium, high or urgent");
            filter.priority = param.value;
        } else if (filters && (key == "equipment" || key == "technician")) {
            auto id = param.valid ? PositiveID(value) : std::nullopt;
            if (!id) return Invalid(key, key == "equipment" ? "an equipment id" : "a member id");
            (key == "equipment" ? filter.equipmentID : filter.technicianID) = id;
        } else if (filters && key == "location") {
            if (!param.valid || value.empty() || value.size() > kMaxLocationBytes)
                return Invalid(key, "a location of 1 to 200 bytes");
            filter.location = param.value;
        } else {
            // Any other key ends up here, including the filter keys under PeriodOnly, and a
            // malformed key is reported as "(malformed)" rather than echoed.
            return std::unexpected(
                ParameterError{"Unknown parameter " + std::string(param.valid ? key : "(malformed)"),
                               filters ? "takes from, to, status, priority, equipment, location and technician"
                                       : "takes from and to"});
        }
    }
    // Checked only once every parameter is read, since from and to may come in either order; to
    // equal to from is one day.
    if (from && to && *to < *from) return Invalid("to", "a day not before from");
    if (from || to) {
        using namespace std::chrono_literals;
        // The end is the day after to, so the whole of to's day falls in the period: from=to=D
        // runs from D to D+1. A missing side takes a far bound written in the same form.
        filter.period = repository::RecordedPeriod{
            .from = from ? repository::SqlDateTime(*from) : std::string("0001-01-01 00:00:00"),
            .until = to ? repository::SqlDateTime(*to + std::chrono::days(1)) : std::string("9999-12-31 23:59:59")};
    }
    return filter;
}

std::string ExportFileName(std::string_view rawQuery) {
    std::string from, to;
    for (const auto& param : platform::http::ParseQuery(rawQuery)) {
        // Only days that ParseDate accepts are used, and the last valid one wins; from alone gives
        // "orders-FROM-to-now.csv".
        if (param.key == "from" && models::ParseDate(param.value)) from = param.value;
        if (param.key == "to" && models::ParseDate(param.value)) to = param.value;
    }
    if (from.empty() && to.empty()) return "orders.csv";
    return "orders-" + (from.empty() ? std::string("start") : from) + "-to-" + (to.empty() ? std::string("now") : to) +
           ".csv";
}

}  // namespace controllers
