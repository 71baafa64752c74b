#include "repository/order_page.hpp"

#include <algorithm>
#include <utility>

#include "platform/log/log.hpp"
#include "repository/order_holds.hpp"
#include "repository/read_rows.hpp"
#include "repository/workorder_repository_impl.hpp"

namespace repository {
namespace {

using platform::sql::Arg;

// "%text%" with the pattern characters of text escaped by "!".
std::string ContainsPattern(std::string_view text) {
    std::string pattern = "%";
    for (char ch : text) {
        if (ch == '%' || ch == '_' || ch == '!') pattern += '!';
        pattern += ch;
    }
    pattern += '%';
    return pattern;
}

// The WHERE clause of a selection over orders o ("WHERE 1" when it selects
// every order). Only fixed texts and "?" go into it.
std::string WhereOf(const OrderSelection& selection) {
    std::string where = "WHERE 1";
    if (!selection.statuses.empty()) {
        where += " AND o.Status IN (?";
        for (size_t i = 1; i < selection.statuses.size(); ++i) where += ", ?";
        where += ")";
    }
    if (!selection.text.empty())
        where +=
            " AND (o.Requester LIKE ? ESCAPE '!' OR o.Location LIKE ? ESCAPE '!' OR o.Device LIKE ? ESCAPE '!' "
            "OR o.Problem LIKE ? ESCAPE '!')";
    if (selection.before) where += " AND o.ID < ?";
    if (selection.executor) where += " AND o.ID IN (SELECT ID FROM executors WHERE Executors = ?)";
    return where;
}

// A search may scan the whole history, so the database stops it after
// kSearchSeconds; the other selections read through indexes.
std::string Bounded(const OrderSelection& selection, std::string statement) {
    if (selection.text.empty()) return statement;
    return "SET STATEMENT max_statement_time = " + std::to_string(kSearchSeconds) + " FOR " + statement;
}

// The statement's parameters, viewing the texts of values (which must
// outlive them), with room for the two values a statement adds.
std::vector<Arg> ArgsOf(const std::vector<SelectionValue>& values) {
    std::vector<Arg> args;
    args.reserve(values.size() + 2);
    for (const auto& value : values) {
        if (const auto* number = std::get_if<int64_t>(&value))
            args.emplace_back(*number);
        else
            args.emplace_back(std::string_view(std::get<std::string>(value)));
    }
    return args;
}

class orderPageRepository final : public OrderPageRepository {
  public:
    orderPageRepository(std::shared_ptr<platform::sql::DB> handle, std::shared_ptr<const platform::Clock> timeSource,
                        std::shared_ptr<TablePresence> heldOrders)
        : db(std::move(handle)), clock(std::move(timeSource)), holds(std::move(heldOrders)) {}

    platform::Result<Page<WorkOrderList>> GetOrderPage(const OrderSelection& selection) override;
    platform::Result<Page<ChecklistCounts>> GetChecklistCountPage(const OrderSelection& selection) override;

  private:
    std::shared_ptr<platform::sql::DB> db;
    std::shared_ptr<const platform::Clock> clock;
    std::shared_ptr<TablePresence> holds;  // null: no holds kept
};

// Keeps the first `limit` of items read with one more row than the limit,
// and tells where the next page starts when that extra row came.
template <class Items>
Page<Items> Trimmed(Items items, size_t limit, int64_t lastKeptID) {
    Page<Items> page;
    if (items.size() > limit) {
        items.resize(limit);
        page.nextBefore = lastKeptID;
    }
    page.items = std::move(items);
    return page;
}

platform::Result<Page<WorkOrderList>> orderPageRepository::GetOrderPage(const OrderSelection& selection) {
    const OrderPageStatements sql = OrderPageSql(selection);
    const std::vector<SelectionValue> values = OrderSelectionArgs(selection);
    std::vector<Arg> args = ArgsOf(values);
    auto holdsKept = HoldsKept(holds.get());
    if (!holdsKept) return platform::FailWrap("querying orders failed", std::move(holdsKept.error()));

    auto tx = db->Begin(platform::sql::Isolation::Snapshot);
    if (!tx) return platform::FailWrap("querying orders failed", std::move(tx.error()));
    args.emplace_back(static_cast<int64_t>(selection.limit + 1));
    auto rows = tx->Query(sql.orders, std::span<const Arg>(args));
    if (!rows) return platform::FailWrap("querying orders failed", std::move(rows.error()));
    auto orders = ReadOrders(std::move(*rows), true);
    if (!orders) return platform::Fail(std::move(orders.error()));
    if (orders->empty()) return Page<WorkOrderList>{};
    const int64_t lastKept = (*orders)[std::min(orders->size(), selection.limit) - 1].ID;
    auto page = Trimmed(std::move(*orders), selection.limit, lastKept);

    args.pop_back();
    args.emplace_back(page.items.back().ID);
    args.emplace_back(page.items.front().ID);
    int64_t failedOrder = 0;
    size_t orphans = 0;
    if (auto read =
            ReadOrderExecutors(*tx, page.items, sql.executors, std::span<const Arg>(args), failedOrder, orphans);
        !read) {
        platform::log::Printf("Error getting executors for order {}: {}", failedOrder, read.error().Text());
        return platform::Fail(std::move(read.error()));
    }
    if (*holdsKept)
        if (auto read = AttachHolds(*tx, page.items); !read)
            return platform::FailWrap("querying orders failed", std::move(read.error()));
    (void)tx->Commit();
    return page;
}

platform::Result<Page<ChecklistCounts>> orderPageRepository::GetChecklistCountPage(const OrderSelection& selection) {
    const OrderPageStatements sql = OrderPageSql(selection);
    const std::vector<SelectionValue> values = OrderSelectionArgs(selection);
    std::vector<Arg> args = ArgsOf(values);
    const ReadReport report{.scanLog = "Error scanning checklist count", .logIteration = true};

    auto tx = db->Begin(platform::sql::Isolation::Snapshot);
    if (!tx) return platform::FailWrap("querying checklist counts failed", std::move(tx.error()));
    args.emplace_back(static_cast<int64_t>(selection.limit + 1));
    auto idRows = tx->Query(sql.ids, std::span<const Arg>(args));
    if (!idRows) return platform::FailWrap("querying checklist counts failed", std::move(idRows.error()));
    auto ids = ReadAll<int64_t>(*idRows, report);
    if (!ids) return platform::Fail(std::move(ids.error()));
    if (ids->empty()) return Page<ChecklistCounts>{};
    const int64_t lowest = (*ids)[std::min(ids->size(), selection.limit) - 1];
    const int64_t highest = ids->front();
    const bool more = ids->size() > selection.limit;

    args.pop_back();
    args.emplace_back(lowest);
    args.emplace_back(highest);
    auto rows = tx->Query(sql.checklists, std::span<const Arg>(args));
    if (!rows) return platform::FailWrap("querying checklist counts failed", std::move(rows.error()));
    auto counts = ReadEach<models::ChecklistCount>(
        *rows, report,
        [](platform::sql::Rows& row, models::ChecklistCount& count) { return row.Scan(count.ID, count.Items); });
    if (!counts) return platform::Fail(std::move(counts.error()));
    (void)tx->Commit();
    Page<ChecklistCounts> page{.items = std::move(*counts)};
    if (more) page.nextBefore = lowest;
    return page;
}

}  // namespace

OrderPageStatements OrderPageSql(const OrderSelection& selection) {
    const std::string where = WhereOf(selection);
    const std::string between = where + " AND o.ID BETWEEN ? AND ?";
    // Given a LIMIT, the database likes to walk the primary key newest first
    // and test each order for the executor, which for one member's open
    // orders means every order of the history. Kept off that key, it starts
    // from the statuses' index or from the member's own orders, whichever it
    // finds cheaper.
    const std::string from = selection.executor && !selection.statuses.empty()
                                 ? "FROM orders o IGNORE INDEX FOR ORDER BY (PRIMARY) "
                                 : "FROM orders o ";
    return {
        .orders = Bounded(selection, SelectOrders(from + where + " ORDER BY o.ID DESC LIMIT ?")),
        .ids = Bounded(selection, "SELECT o.ID " + from + where + " ORDER BY o.ID DESC LIMIT ?"),
        // The page's rows only: the orders between its first and last id
        // that the selection picks.
        .executors = Bounded(selection,
                             "SELECT e.ID, e.Executors FROM executors e WHERE e.ID IN (SELECT o.ID FROM "
                             "orders o " +
                                 between + ")"),
        .checklists = Bounded(selection,
                              "SELECT s.ID, COUNT(*) FROM safetychecklist s WHERE s.ID IN (SELECT o.ID "
                              "FROM orders o " +
                                  between + ") GROUP BY s.ID ORDER BY s.ID"),
    };
}

std::vector<SelectionValue> OrderSelectionArgs(const OrderSelection& selection) {
    std::vector<SelectionValue> values;
    for (const auto& status : selection.statuses) values.emplace_back(status);
    if (!selection.text.empty()) {
        const std::string pattern = ContainsPattern(selection.text);
        for (int column = 0; column < 4; ++column) values.emplace_back(pattern);
    }
    if (selection.before) values.emplace_back(*selection.before);
    if (selection.executor) values.emplace_back(*selection.executor);
    return values;
}

std::shared_ptr<OrderPageRepository> NewOrderPageRepository(std::shared_ptr<platform::sql::DB> db,
                                                            std::shared_ptr<const platform::Clock> clock,
                                                            std::shared_ptr<TablePresence> holds) {
    return std::make_shared<orderPageRepository>(std::move(db), std::move(clock), std::move(holds));
}

}  // namespace repository
