#pragma once
// Counts of orders grouped by what the summary pages show: status,
// priority, executor, location, device and the month reported or completed.
// The database counts; only the groups travel.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.hpp"
#include "platform/result.hpp"
#include "platform/sql/sql.hpp"

namespace repository {

enum class CountDimension { Status, Priority, Executor, Location, Device, Month, CompletedMonth };

// The name of a dimension in the API ("completedMonth"), and back.
std::string_view DimensionName(CountDimension dimension);
std::optional<CountDimension> DimensionNamed(std::string_view name);

struct CountQuery {
    std::vector<CountDimension> by;     // one to three, each once
    std::vector<std::string> statuses;  // only orders in these statuses; empty: all
    std::optional<int64_t> executor;    // only orders this member is an executor of
};

// One group: its value in each dimension of the query, in the query's
// order (NULL as nothing; an executor as its member id in text), and how
// many orders it holds. An order with several executors counts once for
// each of them when grouped by executor.
struct CountGroup {
    std::vector<std::optional<std::string>> values;
    int64_t count = 0;
};

class OrderCountRepository {
  public:
    virtual ~OrderCountRepository() = default;
    // The groups in ascending order of their values.
    virtual platform::Result<std::vector<CountGroup>> CountOrders(const CountQuery& query) = 0;
};

// Reads only; the clock is kept like every repository's, for what comes to
// run on it (pauses, time bounds).
std::shared_ptr<OrderCountRepository> NewOrderCountRepository(std::shared_ptr<platform::sql::DB> db,
                                                              std::shared_ptr<const platform::Clock> clock);

// The statement of a query, "?" for the statuses and then the executor;
// exposed so that the tests can ask the database how it runs it.
std::string OrderCountSql(const CountQuery& query);

}  // namespace repository
