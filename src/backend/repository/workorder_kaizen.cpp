// The kaizen counts: completed orders are implemented kaizens, pending ones
// pending kaizens.

#include <string>

#include "models/vocabulary.hpp"
#include "platform/log/log.hpp"
#include "repository/workorder_repository_impl.hpp"

namespace repository {
namespace {

// Both kaizen counts in one statement and one round trip, the statuses bound
// as (completed, pending, completed, pending). Each comparison runs under the
// column's collation, exactly as a WHERE Status = ? would, and the IN list
// lets an index on Status read only the two statuses' rows.
constexpr auto kKaizenColumns = platform::sql::Columns(
    platform::sql::Column("COUNT(CASE WHEN Status = ? THEN 1 END)", &models::Kaizen::ImplementedKaizens),
    platform::sql::Column("COUNT(CASE WHEN Status = ? THEN 1 END)", &models::Kaizen::PendingKaizens));
const std::string kKaizenCounts = platform::sql::Select(kKaizenColumns, "FROM orders WHERE Status IN (?, ?)");

}  // namespace

platform::Result<models::Kaizen> workOrderRepository::GetKaizenMetrics() {
    return kaizenRead.Get([this] { return countKaizens(); });
}

platform::Result<models::Kaizen> workOrderRepository::countKaizens() {
    models::Kaizen kaizen;
    if (auto read = db->QueryRow(kKaizenCounts, {models::kOrderCompleted, models::kOrderPending,
                                                 models::kOrderCompleted, models::kOrderPending})
                        .Scan(kaizen, kKaizenColumns);
        !read) {
        platform::log::Printf("Error querying completed orders: {}", read.error().Text());
        return platform::Fail(std::move(read.error()));
    }
    kaizen.TotalKaizens = kaizen.ImplementedKaizens + kaizen.PendingKaizens;
    return kaizen;
}

}  // namespace repository
