#pragma once
// Preventive schedules' handlers, all behind the Admin gate: list, read,
// add and edit schedules, pause and resume them, and look at what falls due
// in the next days. Without the schedules' tables every route answers 501.

#include <cstdint>
#include <memory>
#include <optional>

#include "controllers/checklist_limits.hpp"
#include "middleware/auth.hpp"
#include "platform/http/context.hpp"
#include "repository/schedule_repository.hpp"
#include "repository/table_presence.hpp"

namespace controllers {

struct ScheduleController {
    std::shared_ptr<repository::ScheduleRepository> Repo;
    std::shared_ptr<repository::TablePresence> Tables;
    ChecklistLimits Checklist;

    // GET /api/schedules
    void ListHandler(platform::http::Context& c) const;
    // GET /api/schedules/due?days=30
    void DueHandler(platform::http::Context& c) const;
    // GET /api/schedules/:id
    void GetHandler(platform::http::Context& c, int64_t id) const;
    // POST /api/schedules
    void CreateHandler(platform::http::Context& c, const std::optional<middleware::Caller>& caller) const;
    // PUT /api/schedules/:id
    void UpdateHandler(platform::http::Context& c, int64_t id) const;
    // PATCH /api/schedules/:id/pause and /resume
    void PauseHandler(platform::http::Context& c, int64_t id) const;
    void ResumeHandler(platform::http::Context& c, int64_t id) const;

    // False (the answer written) when the schedules cannot be used.
    bool TablesReady(platform::http::Context& c) const;
};

std::shared_ptr<ScheduleController> NewScheduleController(std::shared_ptr<repository::ScheduleRepository> repo,
                                                          std::shared_ptr<repository::TablePresence> presence,
                                                          ChecklistLimits checklist);

}  // namespace controllers
