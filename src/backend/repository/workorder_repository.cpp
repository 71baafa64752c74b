/*
 * Builds the database-backed work order repository and returns it through the abstract
 * WorkOrderRepository interface, giving it the shared handle, clock, history and holds.
 */
#include "repository/workorder_repository.hpp"

#include "repository/workorder_repository_impl.hpp"

namespace repository {

std::shared_ptr<WorkOrderRepository> NewWorkOrderRepository(std::shared_ptr<platform::sql::DB> db,
                                                            std::shared_ptr<const platform::Clock> clock,
                                                            std::shared_ptr<OrderHistory> history,
                                                            std::shared_ptr<TablePresence> holds) {
    // Each pointer is moved, not copied; a null history or holds passes through unchanged, so no
    // events are written or no holds kept.
    return std::make_shared<workOrderRepository>(std::move(db), std::move(clock), std::move(history), std::move(holds));
}

}  // namespace repository
