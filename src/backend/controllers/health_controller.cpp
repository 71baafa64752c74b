#include "controllers/health_controller.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/json/json.hpp"
#include "utils/error.hpp"

namespace controllers {

struct ReadinessProbe::State {
    std::mutex mu;
    std::condition_variable done;
    bool running = false;
    uint64_t finished = 0;  // checks completed so far
    platform::Status last;
};

ReadinessProbe::ReadinessProbe(std::function<platform::Status()> check, std::chrono::milliseconds deadline)
    : check_(std::move(check)), deadline_(deadline), state_(std::make_shared<State>()) {}

platform::Status ReadinessProbe::Check() const {
    std::unique_lock lock(state_->mu);
    if (!state_->running) {
        state_->running = true;
        // Detached: a check stuck in the network must not hold the caller;
        // it owns what it needs and reports into the shared state.
        std::thread([state = state_, check = check_] {
            platform::Status result = check();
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

void NoStore(platform::http::Context& c) { c.SetHeader("Cache-Control", "no-store"); }

}  // namespace

void HealthzHandler(platform::http::Context& c) {
    NoStore(c);
    utils::WriteJSON(c, 200, platform::json::Encode(platform::json::Map().Set("status", "ok")));
}

platform::http::Handler ReadyzHandler(std::shared_ptr<const ReadinessProbe> probe) {
    return [probe = std::move(probe)](platform::http::Context& c) {
        NoStore(c);
        auto ready = probe->Check();
        if (!ready) {
            auto body =
                platform::json::Map().Set("error", "database: " + ready.error().Text()).Set("status", "unavailable");
            return utils::WriteJSON(c, 503, platform::json::Encode(body));
        }
        utils::WriteJSON(c, 200, platform::json::Encode(platform::json::Map().Set("status", "ready")));
    };
}

}  // namespace controllers
