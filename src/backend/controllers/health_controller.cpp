#include "controllers/health_controller.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/json/json.hpp"
#include "repository/health_repository.hpp"
#include "utils/error.hpp"
#include "utils/response.hpp"

namespace controllers {

struct ReadinessProbe::State {
    std::mutex mu;
    std::condition_variable done;
    bool running = false;
    uint64_t finished = 0;  // checks completed so far
    platform::Result<Readiness> last;
};

ReadinessProbe::ReadinessProbe(ReadinessCheck check, std::chrono::milliseconds deadline)
    : check_(std::move(check)), deadline_(deadline), state_(std::make_shared<State>()) {}

platform::Result<Readiness> ReadinessProbe::Check() const {
    std::unique_lock lock(state_->mu);
    if (!state_->running) {
        state_->running = true;
        // Detached: a check stuck in the network must not hold the caller;
        // it owns what it needs and reports into the shared state.
        std::thread([state = state_, check = check_] {
            platform::Result<Readiness> result = check();
            std::lock_guard guard(state->mu);
            state->last = std::move(result);
            state->running = false;
            ++state->finished;
            state->done.notify_all();
        }).detach();
    }
    // The outcome of the check that is running now, started after this call
    // arrived or before: either tells whether the database answers.
    uint64_t seen = state_->finished;
    if (!state_->done.wait_for(lock, deadline_, [&] { return state_->finished != seen; }))
        return platform::Fail(fmt::format("the database did not answer within {} ms", deadline_.count()));
    return state_->last;
}

namespace {

// "table orders is missing" / "tables orders, executors are missing"
std::string Missing(const std::vector<std::string>& tables) {
    std::string list;
    for (const auto& t : tables) list += (list.empty() ? "" : ", ") + t;
    return (tables.size() == 1 ? "table " : "tables ") + list + (tables.size() == 1 ? " is" : " are") +
           " missing (run workorder-admin migrate)";
}

void NoStore(platform::http::Context& c) { c.SetHeader("Cache-Control", "no-store"); }

}  // namespace

platform::Result<Readiness> DatabaseReadiness(const std::shared_ptr<platform::sql::DB>& db) {
    if (auto answered = repository::SelectOne(db); !answered) return platform::Fail(std::move(answered.error()));
    auto schema = repository::CheckSchema(db);
    if (!schema) return platform::FailWrap("reading the schema", std::move(schema.error()));
    if (!schema->missingRequired.empty()) return platform::Fail(Missing(schema->missingRequired));
    Readiness ready;
    if (!schema->missingOptional.empty()) ready.warnings.push_back(Missing(schema->missingOptional));
    return ready;
}

void HealthzHandler(platform::http::Context& c) {
    NoStore(c);
    utils::WriteJSON(c, 200, platform::json::Encode(platform::json::Map().Set("status", "ok")));
}

platform::http::Handler ReadyzHandler(std::shared_ptr<const ReadinessProbe> probe, DetailsAllowed detailsAllowed) {
    return [probe = std::move(probe), detailsAllowed = std::move(detailsAllowed)](platform::http::Context& c) {
        NoStore(c);
        auto ready = probe->Check();
        // The database's own error text and the schema's gaps tell an
        // outsider about the installation: only allowed networks see them.
        const bool details = detailsAllowed(c);
        platform::json::Map body;
        if (!ready) {
            if (details) body.Set("error", "database: " + ready.error().Text());
            body.Set("status", "unavailable");
            return utils::WriteJSON(c, 503, platform::json::Encode(body));
        }
        body.Set("status", "ready");
        if (details && !ready->warnings.empty()) body.Set("warnings", ready->warnings);
        utils::WriteJSON(c, 200, platform::json::Encode(body));
    };
}

}  // namespace controllers
