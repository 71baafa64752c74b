// Reading and replacing an order's safety checklist items.

#include <optional>
#include <string>
#include <utility>

#include "platform/log/log.hpp"
#include "repository/read_rows.hpp"
#include "repository/workorder_repository_impl.hpp"

namespace repository {
namespace {

// One statement tells a missing order (no row) from an order without items
// (one row whose item columns are NULL).
constexpr std::string_view kChecklistOfOrder =
    "SELECT s.ID, s.SafetyChecklist FROM orders o LEFT JOIN safetychecklist s ON s.ID = o.ID WHERE o.ID = ? "
    "ORDER BY s.SafetyChecklist ASC";
// At most 64 rows, 128 placeholders, go in one INSERT.
constexpr size_t kLargestBatch = 64;

// "INSERT INTO safetychecklist (ID, SafetyChecklist) VALUES (?, ?), ..." for rows rows.
std::string InsertRows(size_t rows) {
    std::string sql = "INSERT INTO safetychecklist (ID, SafetyChecklist) VALUES (?, ?)";
    for (size_t i = 1; i < rows; ++i) sql += ", (?, ?)";
    return sql;
}

}  // namespace

platform::Status InsertChecklistItems(platform::sql::Tx& tx, int64_t orderID, const std::vector<std::string>& items,
                                      std::string_view what) {
    std::vector<platform::sql::Arg> args;
    size_t done = 0;
    while (done < items.size()) {
        size_t batch = kLargestBatch;
        while (batch > items.size() - done) batch /= 2;
        args.clear();
        for (size_t i = done; i < done + batch; ++i) {
            args.emplace_back(orderID);
            // The argument views point into items, which must stay alive until Exec returns.
            args.emplace_back(std::string_view(items[i]));
        }
        if (auto inserted = tx.Exec(InsertRows(batch), std::span<const platform::sql::Arg>(args)); !inserted)
            return platform::FailWrap(what, std::move(inserted.error()));
        done += batch;
    }
    return {};
}

// nullopt when no order has the id; an empty list when the order exists without items.
platform::Result<std::optional<ChecklistItems>> workOrderRepository::GetSafetyChecklist(int64_t orderID) {
    auto rows = db->Query(kChecklistOfOrder, {orderID});
    if (!rows) {
        platform::log::Printf("Error querying safety checklist: {}", rows.error().Text());
        return platform::Fail(std::move(rows.error()));
    }
    bool orderFound = false;
    ChecklistItems items;
    for (auto& row : *rows) {
        orderFound = true;
        std::optional<std::string_view> itemOrder;
        // Column 0 is the joined s.ID, NULL when the left join found no item; a failed scan stops
        // the loop.
        if (!row.ScanColumn(0, itemOrder)) break;
        if (!itemOrder) continue;  // the order has no item
        // Items come sorted by their text, as the statement orders them.
        if (!row.ScanColumn(1, items.emplace_back())) break;
    }
    if (auto read = rows->Err(); !read)
        return platform::Fail(ReadFailure(std::move(read.error()),
                                          {.scanLog = "Error scanning safety checklist item", .logIteration = true}));
    // Stays false only when the query gave no row at all.
    if (!orderFound) return std::nullopt;
    return items;
}

}  // namespace repository
