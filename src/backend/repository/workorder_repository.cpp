#include "repository/workorder_repository.hpp"

#include "repository/workorder_repository_impl.hpp"

namespace repository {

std::shared_ptr<WorkOrderRepository> NewWorkOrderRepository(std::shared_ptr<platform::sql::DB> db) {
    return std::make_shared<workOrderRepository>(std::move(db));
}

}  // namespace repository
