#pragma once
// The equipment register in the database (table equipment, migration 0008).
// Codes are unique without regard to letter case; equipment is never
// deleted, only made inactive. A parent never lies inside its child: every
// write that sets a parent walks the parent's ancestors in the write's
// transaction, locking them, so two edits cannot close a loop between them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/equipment_struct.hpp"
#include "models/refusal.hpp"
#include "platform/clock.hpp"
#include "platform/result.hpp"
#include "platform/sql/sql.hpp"
#include "repository/table_presence.hpp"

namespace repository {

// A page of the register, newest first.
struct EquipmentFilter {
    std::string search;          // part of the code, name or location; empty: any
    std::optional<bool> active;  // absent: active and inactive
    std::optional<int64_t> before;
    int64_t limit = 50;
};

// A write's refusal (EquipmentNotFound, CodeInUse with the code,
// ParentNotFound with the id, ParentCycle), or the equipment as stored.
struct EquipmentSaved {
    models::Refused refused;
    models::Equipment equipment;
};

// One line of an import whose fields passed the field rules; the parent is
// named by code, in the register or elsewhere in the same import.
struct ImportLine {
    int64_t line = 0;
    models::EquipmentRequest fields;
    std::string parentCode;
};

class EquipmentRepository {
  public:
    virtual ~EquipmentRepository() = default;

    virtual platform::Result<std::vector<models::Equipment>> List(const EquipmentFilter& filter) = 0;
    virtual platform::Result<std::optional<models::Equipment>> Get(int64_t id) = 0;
    virtual platform::Result<EquipmentSaved> Create(const models::EquipmentRequest& fields) = 0;
    // Replaces code, name, location, parent and notes; the active flag when given.
    virtual platform::Result<EquipmentSaved> Update(int64_t id, const models::EquipmentRequest& fields) = 0;
    virtual platform::Result<EquipmentSaved> SetActive(int64_t id, bool active) = 0;
    // Creates or updates each line by its code, all in one transaction;
    // lines whose parent is unknown or would close a loop are rejected and
    // the others written.
    virtual platform::Result<models::ImportReport> Import(const std::vector<ImportLine>& lines) = 0;
};

// Times come from clock's calendar time; retries of a write pause on it.
std::shared_ptr<EquipmentRepository> NewEquipmentRepository(std::shared_ptr<platform::sql::DB> db,
                                                            std::shared_ptr<const platform::Clock> clock);

// Whether the database has the register; a missing table is warned of once
// and looked for again every kTableRecheck.
std::shared_ptr<TablePresence> NewEquipmentPresence(std::shared_ptr<platform::sql::DB> db,
                                                    std::shared_ptr<const platform::Clock> clock);

// Folds ASCII letters to lower case: codes are ASCII, and the register's
// collation compares them without regard to case.
std::string CodeKey(std::string_view code);

}  // namespace repository
