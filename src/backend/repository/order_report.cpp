/*
 * Builds and runs the report queries over work orders, shaping each statement to the optional
 * tables the database has. Tables() asks every presence check once and returns a ReportTables,
 * which the caller passes back into ExportPage and Summary to choose columns, joins and literal
 * NULLs. ExportPage reads orders a page at a time by id, then fills the executors' names with a
 * second query on the same page. Summary runs the backlog, group and preventive counts inside one
 * snapshot transaction. Filter values always go as bound arguments, pushed in the same order in
 * which the builders append their "?" marks.
 */
#include "repository/order_report.hpp"

#include <cstdio>
#include <unordered_map>
#include <utility>

#include "platform/log/log.hpp"
#include "repository/read_rows.hpp"

namespace repository {
namespace {

using platform::FailWrap;
using platform::Result;
using platform::sql::Arg;

// Every statement below is made of these fixed texts and "?" marks only.
constexpr std::string_view kRecordedAt =
    "(SELECT MIN(e.At) FROM order_events e WHERE e.OrderID = o.ID AND e.Kind = 'create')";
// MAX makes an order with several completion events show the latest one.
constexpr std::string_view kCompletedAt =
    "(SELECT MAX(e.At) FROM order_events e WHERE e.OrderID = o.ID AND e.Kind = 'complete')";
// Yields 1 when some schedule run produced the order and 0 otherwise; it is read as the preventive
// flag.
constexpr std::string_view kPreventive = "EXISTS (SELECT 1 FROM schedule_runs r WHERE r.OrderID = o.ID)";
// Both joins are LEFT, so an order without linked equipment still appears, with NULL code and
// name.
constexpr std::string_view kEquipmentJoin =
    " LEFT JOIN order_equipment l ON l.OrderID = o.ID LEFT JOIN equipment q ON q.ID = l.EquipmentID";
constexpr std::string_view kCloseOutJoin = " LEFT JOIN order_closeouts c ON c.OrderID = o.ID";
// MySQL DATE_FORMAT pattern down to the minute (%i is minutes), giving "YYYY-MM-DD HH:MM".
constexpr std::string_view kMinuteFormat = "'%Y-%m-%d %H:%i'";

// The summary reads each order's two times once, from the history grouped
// by order, rather than once per figure.
constexpr std::string_view kTimesJoin =
    " LEFT JOIN (SELECT e.OrderID, MIN(e.At) AS At FROM order_events e WHERE e.Kind = 'create' GROUP BY e.OrderID) "
    "rt ON rt.OrderID = o.ID LEFT JOIN (SELECT e.OrderID, MAX(e.At) AS At FROM order_events e WHERE e.Kind = "
    "'complete' GROUP BY e.OrderID) ct ON ct.OrderID = o.ID";

// Keeps the column lists the same length whatever tables are missing: an absent table's column
// becomes a literal NULL, so scans that read a fixed number of columns still line up.
std::string Either(bool kept, std::string_view expression) {
    return kept ? std::string(expression) : std::string("NULL");
}

// The export's statement for these tables and this filter; its "?" marks
// take ExportArgs' values in order.
std::string ExportStatement(const ReportTables& tables, const ReportFilter& filter) {
    // Kept in a variable because the period filter below repeats the same expression twice.
    const std::string recorded = Either(tables.history, kRecordedAt);
    // Fourteen columns in this exact order, matching the Scan in ExportPage; moving one means
    // changing that Scan too.
    std::string sql = "SELECT o.ID, DATE_FORMAT(" + recorded + ", " + std::string(kMinuteFormat) + "), DATE_FORMAT(" +
                      Either(tables.history, kCompletedAt) + ", " + std::string(kMinuteFormat) +
                      "), o.Status, o.Priority, o.Device, " + Either(tables.equipmentLinks, "q.Code") + ", " +
                      Either(tables.equipmentLinks, "q.Name") + ", o.Location, " +
                      Either(tables.closeOuts, "c.ActualMinutes") + ", " +
                      (tables.scheduleRuns ? std::string(kPreventive) : std::string("0")) + ", " +
                      Either(tables.closeOuts, "c.Cause") + ", " + Either(tables.closeOuts, "c.CauseText") +
                      ", o.Problem FROM orders o";
    // The joins are added only when their tables exist; the NULL columns chosen above then name
    // neither q nor c.
    if (tables.equipmentLinks) sql += kEquipmentJoin;
    if (tables.closeOuts) sql += kCloseOutJoin;
    // Keyset paging: the caller passes the last id of the previous page, and ORDER BY o.ID keeps
    // successive pages from overlapping.
    sql += " WHERE o.ID > ?";
    if (filter.status) sql += " AND o.Status = ?";
    if (filter.priority) sql += " AND o.Priority = ?";
    // This condition names the l alias, which exists only when kEquipmentJoin was appended.
    if (filter.equipmentID) sql += " AND l.EquipmentID = ?";
    if (filter.location) sql += " AND o.Location = ?";
    if (filter.technicianID) sql += " AND o.ID IN (SELECT x.ID FROM executors x WHERE x.Executors = ?)";
    // Without history, recorded is the literal NULL and both comparisons hold for no order, so any
    // period then matches nothing.
    if (filter.period) sql += " AND " + recorded + " >= ? AND " + recorded + " < ?";
    // LIMIT holds the last "?", so ExportArgs pushes limit last.
    return sql + " ORDER BY o.ID LIMIT ?";
}

// Pushes values in exactly the order ExportStatement appends its conditions: afterID, status,
// priority, equipment, location, technician, the period's start and end, then limit.
std::vector<Arg> ExportArgs(const ReportFilter& filter, int64_t afterID, size_t limit) {
    std::vector<Arg> args{afterID};
    if (filter.status) args.emplace_back(std::string_view(*filter.status));
    if (filter.priority) args.emplace_back(std::string_view(*filter.priority));
    if (filter.equipmentID) args.emplace_back(*filter.equipmentID);
    if (filter.location) args.emplace_back(std::string_view(*filter.location));
    if (filter.technicianID) args.emplace_back(*filter.technicianID);
    // Two values for the two comparisons that ExportStatement adds for a period.
    if (filter.period) {
        args.emplace_back(std::string_view(filter.period->from));
        args.emplace_back(std::string_view(filter.period->until));
    }
    args.emplace_back(static_cast<int64_t>(limit));
    return args;
}

// The executors' names of the orders in one statement whose "?" count is
// the page's size (a short page repeats its first id), so one prepared
// statement serves every page.
std::string ExecutorNamesStatement(size_t limit) {
    // DISTINCT drops repeated executor rows, and the ordering lists each order's names
    // alphabetically, the order in which addExecutorNames joins them.
    std::string sql =
        "SELECT DISTINCT x.ID, m.Name FROM executors x INNER JOIN members m ON m.ID = x.Executors WHERE x.ID IN (";
    // For example, a limit of 3 gives "IN (?, ?, ?)".
    for (size_t i = 0; i < limit; ++i) sql += i == 0 ? "?" : ", ?";
    return sql + ") ORDER BY x.ID, m.Name";
}

// The summary's FROM and WHERE for these tables and the period.
std::string SummarySource(const ReportTables& tables, bool period, std::string_view joins = {}) {
    std::string sql = " FROM orders o";
    if (tables.history) sql += kTimesJoin;
    if (tables.closeOuts) sql += kCloseOutJoin;
    sql += joins;
    // WHERE TRUE lets every caller append " AND ..." conditions without checking whether another
    // came first.
    sql += " WHERE TRUE";
    // rt is the grouped create-time join from kTimesJoin.
    if (period) sql += " AND rt.At >= ? AND rt.At < ?";
    return sql;
}

// id, code, name, orders, completed orders, minutes, mean time to repair.
std::string GroupColumns(const ReportTables& tables, std::string_view id, std::string_view code, std::string_view name,
                         bool repairTime) {
    // SUM over the comparison counts completed orders. COALESCE turns the NULL sum of an empty
    // group into 0. CAST AS SIGNED makes these columns integers that readGroups scans straight
    // into int64_t.
    std::string sql = "SELECT " + std::string(id) + ", " + std::string(code) + ", " + std::string(name) +
                      ", COUNT(*), CAST(COALESCE(SUM(o.Status = 'completed'), 0) AS SIGNED), CAST(" +
                      (tables.closeOuts ? "COALESCE(SUM(c.ActualMinutes), 0)" : "0") + " AS SIGNED), ";
    // Averages the create-to-completion span in seconds over completed orders only; other rows
    // give NULL, which AVG skips. Spans of 3600 and 5400 seconds average 4500, and 4500 / 60 = 75
    // minutes. A group with no completed order gets NULL, which is read as no value.
    sql += repairTime && tables.history
               ? "CAST(ROUND(AVG(CASE WHEN o.Status = 'completed' THEN TIMESTAMPDIFF(SECOND, rt.At, ct.At) END) / "
                 "60) AS SIGNED)"
               : "NULL";
    return sql;
}

class reportRepository final : public ReportRepository {
  public:
    reportRepository(std::shared_ptr<platform::sql::DB> handle, std::shared_ptr<const platform::Clock> time,
                     std::shared_ptr<OrderHistory> events, std::vector<std::shared_ptr<TablePresence>> presence)
        : db(std::move(handle)), clock(std::move(time)), history(std::move(events)), tables(std::move(presence)) {}

    Result<ReportTables> Tables() override {
        ReportTables kept;
        // A missing history object counts as not kept rather than as a failure.
        auto events = history ? history->Kept() : Result<bool>(false);
        if (!events) return platform::Fail(std::move(events.error()));
        kept.history = *events;
        // Indexed like the tables vector: close-outs, equipment register, equipment links,
        // schedules. NewReportRepository builds that vector with four entries, and a null entry
        // counts as absent.
        bool present[4] = {};
        for (size_t i = 0; i < tables.size(); ++i) {
            auto found = tables[i] ? tables[i]->Present() : Result<bool>(false);
            // The first presence check that fails makes the whole call fail.
            if (!found) return platform::Fail(std::move(found.error()));
            present[i] = *found;
        }
        kept.closeOuts = present[0];
        // Equipment columns need both the register and the links table.
        kept.equipmentLinks = present[1] && present[2];
        kept.scheduleRuns = present[3];
        return kept;
    }

    Result<std::vector<ReportRow>> ExportPage(const ReportTables& kept, const ReportFilter& filter, int64_t afterID,
                                              size_t limit) override {
        const auto args = ExportArgs(filter, afterID, limit);
        auto rows = db->Query(ExportStatement(kept, filter), std::span<const Arg>(args));
        if (!rows) return FailWrap("failed to read the orders", std::move(rows.error()));
        std::vector<ReportRow> page;
        page.reserve(rows->RowCount());
        // A row that fails Scan ends the loop; rows->Err() below reports why.
        for (auto& row : *rows) {
            ReportRow out;
            // Every column is read as optional text because any of them can be NULL: a literal
            // NULL from Either, a left join with no match, or a NULL value stored in orders.
            std::optional<std::string> recorded, completed, status, priority, device, code, name, location, minutes,
                preventive, cause, causeText, problem;
            if (!row.Scan(out.id, recorded, completed, status, priority, device, code, name, location, minutes,
                          preventive, cause, causeText, problem))
                break;
            out.recorded = recorded.value_or("");
            out.completed = completed.value_or("");
            out.status = status.value_or("");
            out.priority = priority.value_or("");
            out.device = device.value_or("");
            out.equipmentCode = code.value_or("");
            out.equipmentName = name.value_or("");
            out.location = location.value_or("");
            // IntegerOf gives no value for NULL, so an order without a close-out keeps no minutes
            // rather than zero.
            out.actualMinutes = IntegerOf(minutes);
            // This is the EXISTS column or a literal 0; text that IntegerOf cannot read also
            // counts as not preventive.
            out.preventive = IntegerOf(preventive).value_or(0) != 0;
            out.cause = cause.value_or("");
            out.causeText = causeText.value_or("");
            out.problem = problem.value_or("");
            page.push_back(std::move(out));
        }
        if (auto read = rows->Err(); !read) return FailWrap("failed to read the orders", std::move(read.error()));
        // An empty page skips the names query, which would otherwise index page[0].
        if (page.empty()) return page;
        // Passes limit rather than the page's size, so the statement text depends only on limit.
        if (auto named = addExecutorNames(page, limit); !named) return platform::Fail(std::move(named.error()));
        return page;
    }

    Result<ReportSummary> Summary(const ReportTables& kept, const std::optional<RecordedPeriod>& period) override {
        ReportSummary summary;
        summary.tables = kept;
        // A snapshot makes every figure below count the same state of the tables, even while
        // orders change.
        auto tx = db->Begin(platform::sql::Isolation::Snapshot);
        if (!tx) return FailWrap("failed to begin the report's read", std::move(tx.error()));
        std::vector<Arg> periodArgs;
        // Shared by the group and kinds queries, whose only "?" marks are the period's two.
        if (period) periodArgs = {std::string_view(period->from), std::string_view(period->until)};

        if (auto read = readBacklog(*tx, kept, period, summary); !read) return platform::Fail(std::move(read.error()));
        // The joins here are INNER, so orders without linked equipment are left out of this list,
        // and an order linked to two items counts under each.
        if (kept.equipmentLinks) {
            const std::string sql =
                GroupColumns(kept, "q.ID", "q.Code", "q.Name", true) +
                SummarySource(kept, period.has_value(),
                              " INNER JOIN order_equipment l ON l.OrderID = o.ID INNER JOIN equipment q ON q.ID = "
                              "l.EquipmentID") +
                " GROUP BY q.ID, q.Code, q.Name ORDER BY COUNT(*) DESC, q.Code";
            if (auto read = readGroups(*tx, sql, periodArgs, summary.byEquipment); !read)
                return platform::Fail(std::move(read.error()));
        }
        // Location groups have a NULL id and an empty name; the location text goes in the code
        // column, and ", 2" sorts ties by that second column.
        const std::string byLocation = GroupColumns(kept, "NULL", "CAST(o.Location AS CHAR(191))", "''", false) +
                                       SummarySource(kept, period.has_value()) +
                                       " GROUP BY CAST(o.Location AS CHAR(191)) ORDER BY COUNT(*) DESC, 2";
        if (auto read = readGroups(*tx, byLocation, periodArgs, summary.byLocation); !read)
            return platform::Fail(std::move(read.error()));
        // The DISTINCT subquery counts an order once per executor even if that executor is listed
        // twice on it. Orders without executors are left out, and a member with no members row
        // gets an empty name through the LEFT join.
        const std::string byTechnician =
            GroupColumns(kept, "x.Executors", "''", "m.Name", false) +
            SummarySource(kept, period.has_value(),
                          " INNER JOIN (SELECT DISTINCT ID, Executors FROM executors) x ON x.ID = o.ID LEFT JOIN "
                          "members m ON m.ID = x.Executors") +
            " GROUP BY x.Executors, m.Name ORDER BY COUNT(*) DESC, m.Name";
        if (auto read = readGroups(*tx, byTechnician, periodArgs, summary.byTechnician); !read)
            return platform::Fail(std::move(read.error()));

        // Groups by the preventive flag; without schedule runs every order falls in the flag-0
        // group and is counted as corrective.
        const std::string kinds = "SELECT " + std::string(kept.scheduleRuns ? kPreventive : "0") + ", COUNT(*)" +
                                  SummarySource(kept, period.has_value()) + " GROUP BY 1";
        auto rows = tx->Query(kinds, std::span<const Arg>(periodArgs));
        if (!rows) return FailWrap("failed to count preventive orders", std::move(rows.error()));
        for (auto& row : *rows) {
            int64_t preventive = 0, count = 0;
            if (!row.Scan(preventive, count)) break;
            (preventive != 0 ? summary.preventive : summary.corrective) += count;
        }
        if (auto read = rows->Err(); !read)
            return FailWrap("failed to count preventive orders", std::move(read.error()));
        (void)tx->Commit();
        return summary;
    }

  private:
    platform::Status addExecutorNames(std::vector<ReportRow>& page, size_t limit) {
        std::vector<Arg> ids;
        ids.reserve(limit);
        // Pads the list to limit ids by repeating page[0]'s id, so the count of values matches the
        // "?" count. A limit of 3 with page ids 5 and 8 binds 5, 8, 5; a repeated id in IN changes
        // nothing.
        for (size_t i = 0; i < limit; ++i) ids.emplace_back(page[i < page.size() ? i : 0].id);
        auto rows = db->Query(ExecutorNamesStatement(limit), std::span<const Arg>(ids));
        if (!rows) return FailWrap("failed to read the orders' executors", std::move(rows.error()));
        std::unordered_map<int64_t, std::string> names;
        for (auto& row : *rows) {
            int64_t order = 0;
            std::string name;
            if (!row.Scan(order, name)) break;
            // Names arrive sorted per order and are joined into one text with "; " between them.
            auto& list = names[order];
            if (!list.empty()) list += "; ";
            list += name;
        }
        if (auto read = rows->Err(); !read)
            return FailWrap("failed to read the orders' executors", std::move(read.error()));
        for (auto& out : page)
            if (auto found = names.find(out.id); found != names.end()) out.executors = std::move(found->second);
        return {};
    }

    // Open orders by priority and by how long ago they were recorded.
    platform::Status readBacklog(platform::sql::Tx& tx, const ReportTables& kept,
                                 const std::optional<RecordedPeriod>& period, ReportSummary& summary) {
        using namespace std::chrono_literals;
        const auto now = clock->WallNow();
        // Thresholds are formatted as the database compares datetimes; a month counts as 30 days.
        const std::string dayAgo = SqlDateTime(now - 24h), weekAgo = SqlDateTime(now - 7 * 24h),
                          monthAgo = SqlDateTime(now - 30 * 24h);
        std::vector<Arg> args;
        // Without history, every open order's age is 'unknown' and no threshold is bound.
        std::string age = "'unknown'";
        if (kept.history) {
            // The cases are tried in order, so each order falls in the narrowest bucket. One
            // recorded three days ago fails >= dayAgo, passes >= weekAgo and reads 'week'.
            age =
                "CASE WHEN rt.At IS NULL THEN 'unknown' WHEN rt.At >= ? THEN 'day' WHEN rt.At >= ? THEN 'week' "
                "WHEN rt.At >= ? THEN 'month' ELSE 'older' END";
            // The thresholds are bound first because the CASE sits in the SELECT list, ahead of
            // the period's "?" marks in WHERE.
            args = {std::string_view(dayAgo), std::string_view(weekAgo), std::string_view(monthAgo)};
        }
        if (period) {
            args.emplace_back(std::string_view(period->from));
            args.emplace_back(std::string_view(period->until));
        }
        // The null-safe <=> makes an order with a NULL status count as open, and a NULL priority
        // groups under ''.
        const std::string sql = "SELECT CAST(COALESCE(o.Priority, '') AS CHAR(191)) AS p, " + age + " AS a, COUNT(*)" +
                                SummarySource(kept, period.has_value()) +
                                " AND NOT (o.Status <=> 'completed') GROUP BY p, a ORDER BY p, a";
        auto rows = tx.Query(sql, std::span<const Arg>(args));
        if (!rows) return FailWrap("failed to read the backlog", std::move(rows.error()));
        for (auto& row : *rows) {
            BacklogCell cell;
            if (!row.Scan(cell.priority, cell.age, cell.orders)) break;
            summary.backlog.push_back(std::move(cell));
        }
        if (auto read = rows->Err(); !read) return FailWrap("failed to read the backlog", std::move(read.error()));
        return {};
    }

    static platform::Status readGroups(platform::sql::Tx& tx, const std::string& sql, const std::vector<Arg>& args,
                                       std::vector<ReportGroup>& groups) {
        auto rows = tx.Query(sql, std::span<const Arg>(args));
        if (!rows) return FailWrap("failed to read the report's groups", std::move(rows.error()));
        for (auto& row : *rows) {
            ReportGroup group;
            std::optional<std::string> id, code, name, repair;
            // Counts and minutes scan straight into int64_t because GroupColumns casts them; id,
            // code, name and repair time may be NULL, so they go through optional text.
            if (!row.Scan(id, code, name, group.orders, group.completedOrders, group.actualMinutes, repair)) break;
            // Location groups carry a NULL id and so end up with no id.
            group.id = IntegerOf(id);
            group.code = code.value_or("");
            group.name = name.value_or("");
            group.meanTimeToRepairMinutes = IntegerOf(repair);
            groups.push_back(std::move(group));
        }
        if (auto read = rows->Err(); !read)
            return FailWrap("failed to read the report's groups", std::move(read.error()));
        return {};
    }

    std::shared_ptr<platform::sql::DB> db;
    std::shared_ptr<const platform::Clock> clock;
    std::shared_ptr<OrderHistory> history;
    // close-outs, equipment register, equipment links, schedules
    std::vector<std::shared_ptr<TablePresence>> tables;
};

}  // namespace

std::string SqlDateTime(std::chrono::system_clock::time_point t) {
    // Flooring to seconds and then to days also gives the right day before the epoch, where
    // truncation would not.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(t);
    const auto day = std::chrono::floor<std::chrono::days>(seconds);
    const std::chrono::year_month_day date{day};
    // Time since midnight, split into hours, minutes and seconds; 3 h 4 min 5 s into the day
    // prints "03:04:05".
    const std::chrono::hh_mm_ss time{seconds - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02ld:%02ld:%02ld", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                  static_cast<long>(time.seconds().count()));
    return text;
}

std::shared_ptr<ReportRepository> NewReportRepository(std::shared_ptr<platform::sql::DB> db,
                                                      std::shared_ptr<const platform::Clock> clock,
                                                      std::shared_ptr<OrderHistory> history,
                                                      std::shared_ptr<TablePresence> closeOuts,
                                                      std::shared_ptr<TablePresence> equipmentRegister,
                                                      std::shared_ptr<TablePresence> equipmentLinks,
                                                      std::shared_ptr<TablePresence> schedules) {
    // The vector order here is the one Tables() indexes: 0 close-outs, 1 register, 2 links, 3
    // schedules.
    return std::make_shared<reportRepository>(
        std::move(db), std::move(clock), std::move(history),
        std::vector<std::shared_ptr<TablePresence>>{std::move(closeOuts), std::move(equipmentRegister),
                                                    std::move(equipmentLinks), std::move(schedules)});
}

}  // namespace repository
