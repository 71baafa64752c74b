#pragma once
// What the controllers share across requests beyond the database handle,
// built once at start-up and passed to the route tables: none of it is a
// hidden static, so a test or a second assembly can build its own.

#include <chrono>
#include <memory>

#include "config/settings.hpp"
#include "controllers/login_throttle.hpp"
#include "controllers/password_hashing.hpp"
#include "platform/clock.hpp"
#include "platform/http/proxies.hpp"
#include "platform/sql/sql.hpp"
#include "repository/table_presence.hpp"

namespace routes {

struct Services {
    std::shared_ptr<const platform::Clock> clock;
    // Null without a database handle.
    std::shared_ptr<repository::TablePresence> idempotencyKeys;
    // Whether who recorded each order is kept; null without a database handle.
    std::shared_ptr<repository::TablePresence> orderRecorders;
    // REQUIRE_CHECKLIST_AT_TAKE: a take without a safety check is refused.
    bool requireChecklistAtTake = false;
    std::shared_ptr<controllers::PasswordHasher> hasher;
    std::shared_ptr<controllers::LoginThrottle> throttle;
    // The proxies whose forwarding headers name the client that logins and
    // hashing count by.
    platform::http::TrustedProxies proxies;
};

// hashCost: the measured cost of one password hash, from which the hashing
// places follow. db may be null.
Services NewServices(std::shared_ptr<platform::sql::DB> db, std::shared_ptr<const platform::Clock> clock,
                     const config::Hardening& limits, platform::http::TrustedProxies proxies,
                     std::chrono::nanoseconds hashCost);

}  // namespace routes
