#pragma once
// The reports, for Admins: the figures of the reports page and the orders'
// CSV export. The export is written as it is read, a page of orders at a
// time on a small pool of its own, each page only once the client has taken
// the one before, so its memory stays the same whatever the range; a few
// exports run at once and one beyond them is answered 503.

#include <memory>
#include <mutex>

#include "platform/http/context.hpp"
#include "platform/workers/admission.hpp"
#include "platform/workers/worker_pool.hpp"
#include "repository/order_report.hpp"

namespace controllers {

struct ReportController {
    std::shared_ptr<repository::ReportRepository> Reports;
    // The exports running at once.
    std::unique_ptr<platform::workers::Admission> Exports;

    // GET /api/reports/orders.csv
    void ExportHandler(platform::http::Context& c) const;
    // GET /api/reports/summary?from=&to=
    void SummaryHandler(platform::http::Context& c) const;

  private:
    // The threads that read the exports' pages, started with the first
    // export: threads made before the server has set up its signals would
    // take a SIGTERM meant for the graceful stop.
    platform::workers::WorkerPool& ExportPages() const;
    mutable std::once_flag pagesStarted_;
    mutable std::unique_ptr<platform::workers::WorkerPool> pages_;
};

std::shared_ptr<ReportController> NewReportController(std::shared_ptr<repository::ReportRepository> reports);

}  // namespace controllers
