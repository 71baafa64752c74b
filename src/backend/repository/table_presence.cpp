/*
 * Implements TablePresence in two layers: an atomic flag that, once set, answers without locking,
 * and a mutex that guards only the missing-table bookkeeping, never the probe itself.
 */
#include "repository/table_presence.hpp"

#include <utility>

#include "platform/log/log.hpp"

namespace repository {

namespace {
constexpr std::string_view kTableCount =
    "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ?";
}  // namespace

platform::Result<bool> TableExists(platform::sql::DB& db, std::string_view table) {
    int64_t count = 0;
    if (auto read = db.QueryRow(kTableCount, {table}).Scan(count); !read)
        return platform::Fail(std::move(read.error()));
    return count > 0;
}

TablePresence::TablePresence(Probe probe, std::shared_ptr<const platform::Clock> clock,
                             std::chrono::milliseconds recheck, std::string missingWarning)
    : probe_(std::move(probe)),
      clock_(std::move(clock)),
      recheck_(recheck),
      missingWarning_(std::move(missingWarning)) {}

platform::Result<bool> TablePresence::Present() {
    // The acquire load pairs with the release store below, so a caller that sees true skips the
    // lock from then on.
    if (present_.load(std::memory_order_acquire)) return true;
    {
        std::lock_guard lock(mutex_);
        if (knownMissing_) {
            const auto now = clock_->Now();
            if (now - askedAt_ < recheck_) return false;
            // This caller asks again; the others keep the last answer meanwhile.
            askedAt_ = now;
        }
    }
    // The probe runs outside the lock, so a slow database blocks no other caller, and several
    // callers may probe at once.
    auto found = probe_();
    if (!found) return found;
    if (*found) {
        present_.store(true, std::memory_order_release);
        return true;
    }
    bool warn = false;
    {
        std::lock_guard lock(mutex_);
        // Only the first missing answer starts the interval; a caller that was re-asking has
        // already moved askedAt_.
        if (!knownMissing_) askedAt_ = clock_->Now();
        knownMissing_ = true;
        // exchange returns the old flag, so only one caller ever logs the warning.
        warn = !std::exchange(warned_, true);
    }
    if (warn) platform::log::Line(missingWarning_);
    return false;
}

}  // namespace repository
