#pragma once
// Pages of the order list and of the checklist counts: the orders a filter
// selects, newest first, a bounded number at a time, continued below the
// last id of the page before (a cursor on the order id, so orders created
// or deleted between pages neither shift nor repeat the rest). Each page
// costs a fixed number of statements, read in one snapshot.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/clock.hpp"
#include "platform/result.hpp"
#include "platform/sql/sql.hpp"
#include "repository/table_presence.hpp"
#include "repository/workorder_assignment.hpp"
#include "repository/workorder_repository.hpp"

namespace repository {

// Which orders a page holds. Every part is optional but the limit.
struct OrderSelection {
    std::vector<std::string> statuses;  // any of these, compared as the column compares; empty: any status
    std::string text;                   // found in requester, location, device or problem; empty: no search
    std::optional<int64_t> before;      // only ids below this
    std::optional<int64_t> executor;    // only orders this member is an executor of
    size_t limit = 50;
};

template <class Items>
struct Page {
    Items items;
    // The lowest order id of the page when more orders match below it.
    std::optional<int64_t> nextBefore;
};

// A search stops after this long and fails with ErrorCode::TimedOut; the
// other selections read through indexes and need no limit.
inline constexpr int kSearchSeconds = 3;

class OrderPageRepository {
  public:
    virtual ~OrderPageRepository() = default;
    // The page's orders, highest id first, each with its executors.
    virtual platform::Result<Page<WorkOrderList>> GetOrderPage(const OrderSelection& selection) = 0;
    // The item counts of the page's orders that have items, by ascending id.
    virtual platform::Result<Page<ChecklistCounts>> GetChecklistCountPage(const OrderSelection& selection) = 0;
};

// Reads only; the clock is kept like every repository's, for what comes to
// run on it (pauses, time bounds).
// holds: whether order_holds is there (each order on hold comes with its
// hold); null: not kept.
std::shared_ptr<OrderPageRepository> NewOrderPageRepository(std::shared_ptr<platform::sql::DB> db,
                                                            std::shared_ptr<const platform::Clock> clock,
                                                            std::shared_ptr<TablePresence> holds = nullptr);

// The statements of a page, with "?" for each value in the order of
// OrderSelectionArgs: exposed so that the tests can ask the database how it
// runs them.
struct OrderPageStatements {
    std::string orders;      // the page's orders, limit + 1 rows
    std::string ids;         // the page's order ids, limit + 1 rows
    std::string executors;   // (order id, member id) of the orders between two ids
    std::string checklists;  // (order id, item count) of the orders between two ids
};
OrderPageStatements OrderPageSql(const OrderSelection& selection);

// The values of a selection's conditions, in the order the statements name
// them (the search text already made a LIKE pattern).
using SelectionValue = std::variant<int64_t, std::string>;
std::vector<SelectionValue> OrderSelectionArgs(const OrderSelection& selection);

}  // namespace repository
