#pragma once
// Reports over the work orders: the export's rows, read a page at a time in
// order id order, and the figures of the reports page, each computed by the
// database. Times come from the orders' history (recorded: the create event;
// completed: the latest completion event), hours from the close-outs,
// equipment from the links, preventive orders from the schedules' runs.
// Each of those tables may be missing: what it would give is then empty,
// and a filter that needs it is refused before reading (Unkept).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/result.hpp"
#include "platform/sql/sql.hpp"
#include "repository/order_history.hpp"
#include "repository/table_presence.hpp"

namespace repository {

// Recorded at or after `from` and before `until` (UTC, "YYYY-MM-DD HH:MM:SS").
struct RecordedPeriod {
    std::string from;
    std::string until;
};

struct ReportFilter {
    std::optional<RecordedPeriod> period;
    std::optional<std::string> status;
    std::optional<std::string> priority;
    std::optional<int64_t> equipmentID;
    std::optional<std::string> location;
    std::optional<int64_t> technicianID;
};

// One order as the export writes it; texts are empty where nothing is kept.
struct ReportRow {
    int64_t id = 0;
    std::string recorded;   // "YYYY-MM-DD HH:MM" UTC
    std::string completed;  // likewise
    std::string status;
    std::string priority;
    std::string device;
    std::string equipmentCode;
    std::string equipmentName;
    std::string location;
    std::string executors;  // names, "; " between them
    std::optional<int64_t> actualMinutes;
    bool preventive = false;
    std::string cause;
    std::string causeText;
    std::string problem;
};

// What the database keeps for the reports, asked once per request.
struct ReportTables {
    bool history = false;
    bool closeOuts = false;
    bool equipmentLinks = false;  // the register and the links
    bool scheduleRuns = false;
};

struct BacklogCell {
    std::string priority;
    std::string age;  // "day", "week", "month", "older" or "unknown"
    int64_t orders = 0;
};

// Orders and actual hours of one group; the mean time to repair only per
// equipment.
struct ReportGroup {
    std::optional<int64_t> id;
    std::string code;
    std::string name;
    int64_t orders = 0;
    int64_t completedOrders = 0;
    int64_t actualMinutes = 0;
    std::optional<int64_t> meanTimeToRepairMinutes;
};

struct ReportSummary {
    ReportTables tables;
    std::vector<BacklogCell> backlog;
    std::vector<ReportGroup> byEquipment;
    std::vector<ReportGroup> byLocation;
    std::vector<ReportGroup> byTechnician;
    int64_t preventive = 0;
    int64_t corrective = 0;
};

class ReportRepository {
  public:
    virtual ~ReportRepository() = default;
    virtual platform::Result<ReportTables> Tables() = 0;
    // Up to limit orders with an id above afterID that pass the filter,
    // lowest id first, with their executors' names.
    virtual platform::Result<std::vector<ReportRow>> ExportPage(const ReportTables& tables, const ReportFilter& filter,
                                                                int64_t afterID, size_t limit) = 0;
    // The figures of the orders recorded in the period (all orders without
    // one), read in one snapshot; backlog ages count from the clock's now.
    virtual platform::Result<ReportSummary> Summary(const ReportTables& tables,
                                                    const std::optional<RecordedPeriod>& period) = 0;
};

std::shared_ptr<ReportRepository> NewReportRepository(std::shared_ptr<platform::sql::DB> db,
                                                      std::shared_ptr<const platform::Clock> clock,
                                                      std::shared_ptr<OrderHistory> history,
                                                      std::shared_ptr<TablePresence> closeOuts,
                                                      std::shared_ptr<TablePresence> equipmentRegister,
                                                      std::shared_ptr<TablePresence> equipmentLinks,
                                                      std::shared_ptr<TablePresence> schedules);

// The UTC calendar time t as "YYYY-MM-DD HH:MM:SS", as the database compares it.
std::string SqlDateTime(std::chrono::system_clock::time_point t);

}  // namespace repository
