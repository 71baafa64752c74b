#pragma once
// Liveness and readiness for balancers and supervisors.
//
//   GET /healthz  200 {"status":"ok"}: the process answers; no database call.
//   GET /readyz   200 {"status":"ready"}, or 503 {"status":"unavailable",
//                 "error":"..."} when the database does not answer a
//                 SELECT 1 through the pool within the deadline.

#include <chrono>
#include <functional>
#include <memory>

#include "platform/http/context.hpp"
#include "platform/result.hpp"

namespace controllers {

// Runs a check on a thread of its own and waits for it at most `deadline`.
// At most one check runs at a time: callers that arrive while one is running
// wait for that one's outcome, so a database that hangs costs one thread, not
// one per probe.
class ReadinessProbe {
  public:
    ReadinessProbe(std::function<platform::Status()> check, std::chrono::milliseconds deadline);

    platform::Status Check() const;

  private:
    struct State;
    std::function<platform::Status()> check_;
    std::chrono::milliseconds deadline_;
    std::shared_ptr<State> state_;
};

void HealthzHandler(platform::http::Context& c);
// A handler that answers from probe; it blocks up to the probe's deadline,
// so it belongs on the worker pool.
platform::http::Handler ReadyzHandler(std::shared_ptr<const ReadinessProbe> probe);

}  // namespace controllers
