// Each handler checks the tables its parameters need, then the parameters,
// reads, and writes exactly one answer (the export: its head, then pages).

#include "controllers/report_controller.hpp"

#include <string>
#include <utility>

#include "controllers/report_query.hpp"
#include "platform/csv/csv_writer.hpp"
#include "platform/http/stream_body.hpp"
#include "platform/json/json.hpp"
#include "platform/log/log.hpp"
#include "utils/error.hpp"
#include "utils/response.hpp"

namespace controllers {
namespace {

using platform::http::Context;
using repository::ReportFilter;
using repository::ReportRow;
using repository::ReportTables;

// Rows per page. A page shorter than this ends the export, so when the last page is full one more
// read comes back empty and ends it.
constexpr size_t kPageRows = 200;
// At most this many exports hold a place at once; one more is answered 503.
constexpr size_t kMaxExports = 4;
// The threads that read every page after the first.
constexpr size_t kExportThreads = 2;
// A page of the longest rows (every text at its column's 64 KiB) fits.
constexpr size_t kMaxPageBytes = size_t{64} << 20;

// Answered with 501 when a period filter meets a database without history.
constexpr std::string_view kHistoryMissing =
    "Reports by period need the orders' history, which this database does not keep";
constexpr std::string_view kLinksMissing = "This server does not keep which equipment an order is about";

// "1.5" for 90 minutes: hours with at most two decimals.
std::string HoursOf(const std::optional<int64_t>& minutes) {
    if (!minutes) return {};
    // Rounds to the nearest hundredth of an hour: 90 minutes gives (9000+30)/60 = 150, and 1
    // minute gives (100+30)/60 = 2, which is "0.02".
    const int64_t hundredths = (*minutes * 100 + 30) / 60;
    std::string text = std::to_string(hundredths / 100);
    if (const int64_t rest = hundredths % 100; rest != 0) {
        text += '.';
        text += static_cast<char>('0' + rest / 10);
        // A trailing zero is dropped: 150 writes "1.5", not "1.50", while 105 writes "1.05".
        if (rest % 10 != 0) text += static_cast<char>('0' + rest % 10);
    }
    return text;
}

void AppendHeader(std::string& out) {
    // The BOM is written only once, at the head of the file.
    out += platform::csv::kUtf8Bom;
    platform::csv::AppendRecord(out, {"Order", "Recorded (UTC)", "Completed (UTC)", "Status", "Priority", "Device",
                                      "Equipment code", "Equipment name", "Location", "Technicians", "Actual hours",
                                      "Kind", "Cause", "Cause details", "Problem"});
}

void AppendRows(std::string& out, const std::vector<ReportRow>& rows) {
    for (const auto& row : rows) {
        // An order with no actual minutes gets an empty hours cell.
        const std::string id = std::to_string(row.id), hours = HoursOf(row.actualMinutes);
        platform::csv::AppendRecord(
            out, {id, row.recorded, row.completed, row.status, row.priority, row.device, row.equipmentCode,
                  row.equipmentName, row.location, row.executors, hours, row.preventive ? "preventive" : "corrective",
                  row.cause, row.causeText, row.problem});
    }
}

// One export after its first page: reads the next page each time the client
// has taken what was written, until a short page ends it.
struct ExportRun {
    std::shared_ptr<repository::ReportRepository> reports;
    ReportTables tables;
    ReportFilter filter;
    // The id of the last row written; the next page is read after it.
    int64_t after = 0;
    std::shared_ptr<platform::http::StreamBody> body;
    // Keeps this export's place in Exports for as long as the run lives.
    platform::workers::Admission::Place place;
    // Points at the controller's page pool, which ExportPages creates once and keeps.
    platform::workers::WorkerPool* pool = nullptr;

    void WriteNext() {
        auto page = reports->ExportPage(tables, filter, after, kPageRows);
        if (!page) {
            // The head is out: all that is left is to end the download early.
            platform::log::Printf("Error exporting orders after order {}: {}", after, page.error().Text());
            body->End();
            return;
        }
        std::string out;
        AppendRows(out, *page);
        // An empty page leaves after unchanged. It is also short, so the export ends just below.
        if (!page->empty()) after = page->back().id;
        // When Write returns false the run returns before End, and no further page is read.
        if (!out.empty() && !body->Write(out)) return;
        if (page->size() < kPageRows) body->End();
    }
};

// Answers 501 when the filter needs a table the database lacks: a period needs history, and an
// equipment id needs equipment links.
bool TablesFor(Context& c, const ReportTables& tables, const ReportFilter& filter) {
    if (filter.period && !tables.history) {
        utils::RespondError(c, 501, kHistoryMissing);
        return false;
    }
    if (filter.equipmentID && !tables.equipmentLinks) {
        utils::RespondError(c, 501, kLinksMissing);
        return false;
    }
    return true;
}

// An empty key leaves its field out. Location groups, for example, write only their code, under
// "location".
platform::json::Map GroupJSON(const repository::ReportGroup& group, std::string_view idKey, std::string_view codeKey,
                              std::string_view nameKey) {
    auto map = platform::json::Map()
                   .Set("orders", group.orders)
                   .Set("completedOrders", group.completedOrders)
                   .Set("actualMinutes", group.actualMinutes);
    if (!idKey.empty()) map.Set(std::string(idKey), group.id);
    if (!codeKey.empty()) map.Set(std::string(codeKey), group.code);
    if (!nameKey.empty()) map.Set(std::string(nameKey), group.name);
    return map;
}

}  // namespace

std::shared_ptr<ReportController> NewReportController(std::shared_ptr<repository::ReportRepository> reports) {
    auto controller = std::make_shared<ReportController>();
    controller->Reports = std::move(reports);
    // Exports are admitted here when the controller is made, but the page pool is only made on
    // first use.
    controller->Exports = std::make_unique<platform::workers::Admission>(kMaxExports, 0);
    return controller;
}

// call_once makes the pool exactly once, even when two exports reach their second page at the same
// moment.
platform::workers::WorkerPool& ReportController::ExportPages() const {
    std::call_once(pagesStarted_,
                   [this] { pages_ = std::make_unique<platform::workers::WorkerPool>(kExportThreads, kMaxExports); });
    return *pages_;
}

void ReportController::ExportHandler(Context& c) const {
    auto tables = Reports->Tables();
    if (!tables) return utils::InternalServerError(c, "Failed to export orders", tables.error());
    auto filter = ReadReportFilter(c.RawQuery(), ReportParams::ExportFilters);
    if (!filter) return utils::BadRequest(c, filter.error().message, filter.error().details);
    if (!TablesFor(c, *tables, *filter)) return;
    // Admission comes after every check, so a refused request never takes a place. Only an export
    // longer than one page moves its place into a run.
    auto place = Exports->Enter();
    if (!place) {
        c.SetHeader("Retry-After", "5");
        return utils::RespondError(c, 503, "Too many exports running, please try again later");
    }
    // The first page is read before any header is written, so its failure can still answer with a
    // 500.
    auto first = Reports->ExportPage(*tables, *filter, 0, kPageRows);
    if (!first) return utils::InternalServerError(c, "Failed to export orders", first.error());

    auto body = std::make_shared<platform::http::StreamBody>(kMaxPageBytes);
    std::string out;
    AppendHeader(out);
    AppendRows(out, *first);
    body->Write(out);
    // A short first page is the whole export: 150 rows, say, end the stream at once, and no run or
    // pool is used.
    if (first->size() < kPageRows) {
        body->End();
    } else {
        auto run = std::make_shared<ExportRun>(ExportRun{.reports = Reports,
                                                         .tables = *tables,
                                                         .filter = std::move(*filter),
                                                         .after = first->back().id,
                                                         .body = body,
                                                         .place = std::move(*place),
                                                         .pool = &ExportPages()});
        // The stream holds the run only while it goes on (ending or
        // detaching it drops the hook), so nothing outlives the download.
        body->OnDrained([run] {
            // Each drain posts one page read. If Post refuses the work, the download is ended here
            // instead of being left open.
            if (!run->pool->Post([run] { run->WriteNext(); })) run->body->End();
        });
    }
    // The file name comes from the raw query.
    c.SetHeader("Content-Disposition", "attachment; filename=\"" + ExportFileName(c.RawQuery()) + "\"");
    c.SetHeader("Cache-Control", "no-store");
    // Asks a reverse proxy in front not to buffer the download, so pages reach the client as they
    // are written.
    c.SetHeader("X-Accel-Buffering", "no");
    c.Stream(200, "text/csv; charset=utf-8", std::move(body));
}

void ReportController::SummaryHandler(Context& c) const {
    auto tables = Reports->Tables();
    if (!tables) return utils::InternalServerError(c, "Failed to compute the report", tables.error());
    // Only period parameters are read for the summary, and TablesFor then needs history only when
    // a period is given.
    auto filter = ReadReportFilter(c.RawQuery(), ReportParams::PeriodOnly);
    if (!filter) return utils::BadRequest(c, filter.error().message, filter.error().details);
    if (!TablesFor(c, *tables, *filter)) return;
    auto summary = Reports->Summary(*tables, filter->period);
    if (!summary) return utils::InternalServerError(c, "Failed to compute the report", summary.error());

    std::vector<platform::json::Map> backlog, equipment, locations, technicians;
    for (const auto& cell : summary->backlog)
        backlog.push_back(
            platform::json::Map().Set("priority", cell.priority).Set("age", cell.age).Set("orders", cell.orders));
    for (const auto& group : summary->byEquipment)
        equipment.push_back(GroupJSON(group, "equipmentId", "code", "name")
                                .Set("meanTimeToRepairMinutes", group.meanTimeToRepairMinutes));
    for (const auto& group : summary->byLocation) locations.push_back(GroupJSON(group, "", "location", ""));
    for (const auto& group : summary->byTechnician) technicians.push_back(GroupJSON(group, "memberId", "", "name"));
    const auto kept = platform::json::Map()
                          .Set("history", summary->tables.history)
                          .Set("closeOuts", summary->tables.closeOuts)
                          .Set("equipment", summary->tables.equipmentLinks)
                          .Set("schedules", summary->tables.scheduleRuns);
    auto period = platform::json::Map();
    // The period echoes the query's parameters by name and value as they were parsed.
    for (const auto& param : platform::http::ParseQuery(c.RawQuery())) period.Set(param.key, param.value);
    utils::RespondSuccess(c, 200,
                          platform::json::Map()
                              .Set("period", period)
                              .Set("kept", kept)
                              .Set("backlog", backlog)
                              .Set("byEquipment", equipment)
                              .Set("byLocation", locations)
                              .Set("byTechnician", technicians)
                              .Set("preventive", summary->preventive)
                              .Set("corrective", summary->corrective));
}

}  // namespace controllers
