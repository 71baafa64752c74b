#pragma once
// The parameters of the reports: from and to (calendar days, UTC, both
// included) on the date an order was recorded, and for the export also
// status, priority, equipment (an id), location and technician (a member
// id). An unknown parameter is refused rather than ignored, so a misspelt
// filter never exports every order.

#include <expected>
#include <string_view>

#include "controllers/list_query.hpp"
#include "repository/order_report.hpp"

namespace controllers {

enum class ReportParams { PeriodOnly, ExportFilters };

std::expected<repository::ReportFilter, ParameterError> ReadReportFilter(std::string_view rawQuery,
                                                                         ReportParams allowed);

// "orders.csv", or "orders-FROM-to-TO.csv" for a period.
std::string ExportFileName(std::string_view rawQuery);

}  // namespace controllers
