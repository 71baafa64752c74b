#pragma once
// Whether a table that a behaviour needs is in the database, learned while
// serving rather than once at start: the database may be down at start, or
// be migrated while the server runs. Once the table has been seen it is
// taken as there for good. While the database says it is missing, it is
// asked again at most once per re-check interval, and the caller of that
// first answer logs the warning, once. When the database cannot be asked,
// nothing is concluded: the caller gets the error, and the next caller asks
// again. Shared by all requests; safe to use from any thread.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/clock.hpp"
#include "platform/result.hpp"
#include "platform/sql/sql.hpp"

namespace repository {

class TablePresence {
  public:
    // Asks the database: true when the table exists.
    using Probe = std::function<platform::Result<bool>()>;

    TablePresence(Probe probe, std::shared_ptr<const platform::Clock> clock, std::chrono::milliseconds recheck,
                  std::string missingWarning);

    // True when the table is there, false while it is missing, or the error
    // that kept the database from telling.
    platform::Result<bool> Present();

  private:
    const Probe probe_;
    const std::shared_ptr<const platform::Clock> clock_;
    const std::chrono::milliseconds recheck_;
    const std::string missingWarning_;

    std::atomic<bool> present_{false};
    std::mutex mutex_;
    bool knownMissing_ = false;  // the database's last answer was "missing"
    platform::Clock::TimePoint askedAt_;
    bool warned_ = false;
};

// Asks the database whether its current schema has the table: the probe of
// a TablePresence.
platform::Result<bool> TableExists(platform::sql::DB& db, std::string_view table);

// How often a missing table is looked for again.
inline constexpr std::chrono::milliseconds kTableRecheck{5000};

}  // namespace repository
