#pragma once
// Liveness and readiness for balancers and supervisors.
//
//   GET /healthz  200 {"status":"ok"}: the process answers; no database call.
//   GET /readyz   200 {"status":"ready"} when the database answers a
//                 SELECT 1 through the pool within the deadline and has
//                 every table of the data model; otherwise 503
//                 {"status":"unavailable"}. Callers allowed to see details
//                 also get why ("error") and the warnings of a ready
//                 database ("warnings", e.g. an optional table missing).
// HEAD on either answers the same without the body.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/http/context.hpp"
#include "platform/result.hpp"
#include "platform/sql/sql.hpp"

namespace controllers {

// A ready database, and what works less than fully on it.
struct Readiness {
    std::vector<std::string> warnings;
};
using ReadinessCheck = std::function<platform::Result<Readiness>()>;

// Runs a check on a thread of its own and waits for it at most `deadline`.
// At most one check runs at a time: callers that arrive while one is running
// wait for that one's outcome, so a database that hangs costs one thread, not
// one per probe.
class ReadinessProbe {
  public:
    ReadinessProbe(ReadinessCheck check, std::chrono::milliseconds deadline);

    platform::Result<Readiness> Check() const;

  private:
    struct State;
    ReadinessCheck check_;
    std::chrono::milliseconds deadline_;
    std::shared_ptr<State> state_;
};

// The database answers and has every table of the data model; a missing
// optional table (idempotency_keys) is a warning.
platform::Result<Readiness> DatabaseReadiness(const std::shared_ptr<platform::sql::DB>& db);

// Whether the caller of a request may see why the server is not ready.
using DetailsAllowed = std::function<bool(const platform::http::Context&)>;

void HealthzHandler(platform::http::Context& c);
// A handler that answers from probe; it blocks up to the probe's deadline,
// so it belongs on the worker pool.
platform::http::Handler ReadyzHandler(std::shared_ptr<const ReadinessProbe> probe, DetailsAllowed detailsAllowed);

}  // namespace controllers
