#include "routes/services.hpp"

#include <utility>

#include "repository/workorder_repository.hpp"

namespace routes {

Services NewServices(std::shared_ptr<platform::sql::DB> db, std::shared_ptr<const platform::Clock> clock,
                     const config::Hardening& limits, platform::http::TrustedProxies proxies,
                     std::chrono::nanoseconds hashCost) {
    Services services;
    services.clock = std::move(clock);
    if (db) {
        services.idempotencyKeys = repository::NewIdempotencyKeysPresence(db, services.clock);
        services.orderRecorders = repository::NewOrderRecordersPresence(std::move(db), services.clock);
    }
    services.hasher = controllers::NewPasswordHasher(limits, hashCost);
    services.throttle = std::make_shared<controllers::LoginThrottle>(
        controllers::ThrottleLimits{.perAddress = limits.loginPerAddress,
                                    .perNameFromAddress = limits.loginFailuresPerName,
                                    .perName = limits.loginFailuresPerNameTotal,
                                    .window = limits.loginWindow},
        services.clock);
    services.proxies = std::move(proxies);
    return services;
}

}  // namespace routes
