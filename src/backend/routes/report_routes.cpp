/*
 * Registers the reports' routes, the CSV export and the summary, with both the authentication and
 * the Admin gate on the whole group.
 */
#include "routes/report_routes.hpp"

#include "controllers/report_controller.hpp"
#include "middleware/auth.hpp"
#include "routes/adapters.hpp"

namespace routes {
using controllers::ReportController;

void RegisterReportRoutes(platform::http::RouterGroup& rg, const Services& services) {
    // No reports without a database handle.
    if (!services.db) return;
    auto controller = controllers::NewReportController(services.reports);

    auto reports = rg.Group("/reports");
    reports.Use(middleware::AuthMiddleware());
    // Set after AuthMiddleware, so the Admin check can read the caller it recorded.
    reports.Use(middleware::AdminMiddleware());
    reports.GET("/orders.csv", {Bind(controller, &ReportController::ExportHandler)});
    reports.GET("/summary", {Bind(controller, &ReportController::SummaryHandler)});
}

}  // namespace routes
