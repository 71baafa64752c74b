#pragma once
// A CSV import of the register as one transaction (see EquipmentRepository::Import).

#include <vector>

#include "models/equipment_struct.hpp"
#include "platform/clock.hpp"
#include "platform/result.hpp"
#include "platform/sql/sql.hpp"
#include "repository/equipment_repository.hpp"

namespace repository {

platform::Result<models::ImportReport> ImportEquipment(platform::sql::DB& db, const platform::Clock& clock,
                                                       const std::vector<ImportLine>& lines);

}  // namespace repository
