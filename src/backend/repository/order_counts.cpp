/*
 * Counts orders in the database, grouped by up to three dimensions, and returns only the groups.
 * kDimensions pairs each CountDimension with its API name and its SQL expression. DimensionName
 * and DimensionNamed translate in both directions. OrderCountSql builds the statement from the
 * query's dimensions in their given order. CountOrders binds the status values and then the
 * executor in the order of the statement's placeholders, and reads each row as the group's values
 * followed by its count.
 */
#include "repository/order_counts.hpp"

#include <array>
#include <utility>

#include "platform/log/log.hpp"
#include "repository/read_rows.hpp"

namespace repository {
namespace {

// One row of the table below: the enum value, its API name, and the SQL expression that is grouped
// on.
struct DimensionColumn {
    CountDimension dimension;
    std::string_view name;
    std::string_view expression;  // over orders o and executors e
};

// Months are the first seven characters of the stored times, which the
// pages write as "YYYY-MM-..." (reported: ISO 8601; completed: as shown).
// Texts are grouped by their first 191 characters: a group key of TEXT type
// sends the database's grouping to a table on disk, at twice the cost.
constexpr std::array<DimensionColumn, 7> kDimensions = {{
    {CountDimension::Status, "status", "o.Status"},
    {CountDimension::Priority, "priority", "CAST(o.Priority AS CHAR(191))"},
    {CountDimension::Executor, "executor", "e.Executors"},
    {CountDimension::Location, "location", "CAST(o.Location AS CHAR(191))"},
    {CountDimension::Device, "device", "CAST(o.Device AS CHAR(191))"},
    {CountDimension::Month, "month", "LEFT(o.TimeSort, 7)"},
    {CountDimension::CompletedMonth, "completedMonth", "LEFT(o.CompletedAt, 7)"},
}};

// A linear search over the seven entries. A value missing from the table falls back to the first
// entry, Status.
const DimensionColumn& ColumnOf(CountDimension dimension) {
    for (const auto& column : kDimensions)
        if (column.dimension == dimension) return column;
    return kDimensions.front();
}

class orderCountRepository final : public OrderCountRepository {
  public:
    orderCountRepository(std::shared_ptr<platform::sql::DB> handle, std::shared_ptr<const platform::Clock> timeSource)
        : db(std::move(handle)), clock(std::move(timeSource)) {}

    platform::Result<std::vector<CountGroup>> CountOrders(const CountQuery& query) override {
        std::vector<platform::sql::Arg> args;
        // The bind order must match OrderCountSql: one argument per status for the IN list, then
        // the executor for the subquery.
        for (const auto& status : query.statuses) args.emplace_back(std::string_view(status));
        if (query.executor) args.emplace_back(*query.executor);
        auto rows = db->Query(OrderCountSql(query), std::span<const platform::sql::Arg>(args));
        if (!rows) {
            platform::log::Printf("Error counting orders: {}", rows.error().Text());
            return platform::FailWrap("counting orders failed", std::move(rows.error()));
        }
        // Each row has width group columns followed by COUNT(*). With by = {Status, Month},
        // columns 0 and 1 are the values and column 2 is the count.
        const size_t width = query.by.size();
        return ReadEach<CountGroup>(*rows, {.scanLog = "Error scanning order count", .logIteration = true},
                                    [width](platform::sql::Rows& row, CountGroup& group) -> platform::Status {
                                        // Sized to the query's dimension count so that each
                                        // ScanColumn has a slot to fill.
                                        group.values.resize(width);
                                        for (size_t i = 0; i < width; ++i)
                                            if (auto read = row.ScanColumn(i, group.values[i]); !read) return read;
                                        return row.ScanColumn(width, group.count);
                                    });
    }

  private:
    std::shared_ptr<platform::sql::DB> db;
    std::shared_ptr<const platform::Clock> clock;
};

}  // namespace

std::string_view DimensionName(CountDimension dimension) { return ColumnOf(dimension).name; }

// An exact, case-sensitive match on the API name; an unknown name gives nullopt.
std::optional<CountDimension> DimensionNamed(std::string_view name) {
    for (const auto& column : kDimensions)
        if (column.name == name) return column.dimension;
    return std::nullopt;
}

std::string OrderCountSql(const CountQuery& query) {
    std::string columns;
    bool joinsExecutors = false;
    for (CountDimension dimension : query.by) {
        if (!columns.empty()) columns += ", ";
        columns += ColumnOf(dimension).expression;
        joinsExecutors = joinsExecutors || dimension == CountDimension::Executor;
    }
    std::string sql = "SELECT " + columns + ", COUNT(*) FROM orders o";
    // The join is added only when grouping by executor, so other counts are not multiplied per
    // executor. LEFT keeps orders that have no executor, as a NULL group.
    if (joinsExecutors) sql += " LEFT JOIN executors e ON e.ID = o.ID";
    // "WHERE 1" lets each filter be added with a leading AND, whether or not a filter came before
    // it.
    sql += " WHERE 1";
    if (!query.statuses.empty()) {
        sql += " AND o.Status IN (?";
        for (size_t i = 1; i < query.statuses.size(); ++i) sql += ", ?";
        sql += ")";
    }
    // The executor filter is a subquery, not a join, so filtering by executor never counts one
    // order twice.
    if (query.executor) sql += " AND o.ID IN (SELECT ID FROM executors WHERE Executors = ?)";
    // Grouping and ordering use the same expressions, which gives the ascending order that the
    // interface promises.
    sql += " GROUP BY " + columns + " ORDER BY " + columns;
    return sql;
}

std::shared_ptr<OrderCountRepository> NewOrderCountRepository(std::shared_ptr<platform::sql::DB> db,
                                                              std::shared_ptr<const platform::Clock> clock) {
    return std::make_shared<orderCountRepository>(std::move(db), std::move(clock));
}

}  // namespace repository
