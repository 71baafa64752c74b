// Whether the database keeps who recorded each order. The table comes with
// migration 0005; a database made to the data model alone has none, and
// orders are then created without a recorder.

#include <utility>

#include "repository/workorder_repository.hpp"

namespace repository {

std::shared_ptr<TablePresence> NewOrderRecordersPresence(std::shared_ptr<platform::sql::DB> db,
                                                         std::shared_ptr<const platform::Clock> clock) {
    return std::make_shared<TablePresence>(
        [db = std::move(db)] { return TableExists(*db, "order_recorders"); }, std::move(clock), kTableRecheck,
        "Warning: table order_recorders is missing (run workorder-admin migrate); who records new orders is not "
        "kept, and GET /api/workorders/recorded answers 501");
}

}  // namespace repository
