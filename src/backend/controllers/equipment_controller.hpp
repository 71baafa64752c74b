#pragma once
// The equipment register's handlers: every signed-in member lists, searches
// and reads it; Admins add, edit, deactivate and import from CSV. Without
// the register's table every route answers 501.

#include <cstdint>
#include <memory>

#include "platform/http/context.hpp"
#include "repository/equipment_repository.hpp"
#include "repository/table_presence.hpp"

namespace controllers {

struct EquipmentController {
    std::shared_ptr<repository::EquipmentRepository> Repo;
    std::shared_ptr<repository::TablePresence> Register;

    // GET /api/equipment?q=&active=&limit=&before=
    void ListHandler(platform::http::Context& c) const;
    // GET /api/equipment/:id
    void GetHandler(platform::http::Context& c, int64_t id) const;
    // POST /api/equipment, behind the Admin gate.
    void CreateHandler(platform::http::Context& c) const;
    // PUT /api/equipment/:id, behind the Admin gate.
    void UpdateHandler(platform::http::Context& c, int64_t id) const;
    // POST /api/equipment/:id/deactivate, behind the Admin gate.
    void DeactivateHandler(platform::http::Context& c, int64_t id) const;
    // POST /api/equipment/import (text/csv), behind the Admin gate.
    void ImportHandler(platform::http::Context& c) const;

    // False (the answer written) when the register cannot be used.
    bool RegisterReady(platform::http::Context& c) const;
};

std::shared_ptr<EquipmentController> NewEquipmentController(std::shared_ptr<repository::EquipmentRepository> repo,
                                                            std::shared_ptr<repository::TablePresence> presence);

}  // namespace controllers
