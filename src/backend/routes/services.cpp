/*
 * Assembles the Services from the settings, a database handle that may be null, a clock and the
 * measured hash cost. Repositories that need the database are built only when the handle exists
 * and are left null otherwise. The parts that do not touch the database (hasher, login throttle,
 * list admission, checklist limits, proxies and operator networks) are set in every case.
 */
#include "routes/services.hpp"

#include <utility>

#include "repository/event_feed.hpp"

namespace routes {

Services NewServices(const config::ServerSettings& settings, const std::shared_ptr<platform::sql::DB>& db,
                     std::shared_ptr<const platform::Clock> clock, std::chrono::nanoseconds hashCost) {
    const config::Limits& limits = settings.limits;
    Services services;
    services.db = db;
    services.clock = std::move(clock);
    // Built even with a null handle; with no database it fails each call instead of being left
    // null.
    services.members = repository::NewMemberRepository(db, services.clock);
    if (db) {
        // Built first: most repositories below take it, so it must exist before them.
        services.orderHistory = repository::NewOrderHistory(db, services.clock);
        services.holds = repository::NewHoldsPresence(db, services.clock);
        services.holdRepository = repository::NewHoldRepository(db, services.clock, services.orderHistory);
        services.workOrders =
            repository::NewWorkOrderRepository(db, services.clock, services.orderHistory, services.holds);
        services.assignments = repository::NewAssignmentRepository(db, services.clock, services.orderHistory);
        services.orderPages = repository::NewOrderPageRepository(db, services.clock, services.holds);
        services.orderCounts = repository::NewOrderCountRepository(db, services.clock);
        services.idempotencyKeys = repository::NewIdempotencyKeysPresence(db, services.clock);
        // Set before history and photos, which both take it.
        services.orderRecorders = repository::NewOrderRecordersPresence(db, services.clock);
        services.closeOuts = repository::NewCloseOutsPresence(db, services.clock);
        services.history =
            repository::NewHistoryRepository(db, services.clock, services.orderHistory, services.orderRecorders);
        services.photos =
            repository::NewPhotoRepository(db, services.clock, services.orderHistory, services.orderRecorders);
        services.orderPhotos = repository::NewOrderPhotosPresence(db, services.clock);
        // The live feed follows order_events through the event feed, paced by the clock and the
        // events settings.
        services.liveEvents = std::make_shared<controllers::LiveFeed>(
            repository::NewEventFeed(db, services.orderHistory, services.orderRecorders), services.clock,
            settings.events);
        services.equipment = repository::NewEquipmentRepository(db, services.clock);
        services.equipmentRegister = repository::NewEquipmentPresence(db, services.clock);
        services.schedules = repository::NewScheduleRepository(db, services.clock, services.orderHistory);
        // Set before orderEquipment and reports, which take it.
        services.scheduleTables = repository::NewSchedulesPresence(db, services.clock);
        services.orderEquipment = repository::NewOrderEquipmentRepository(db, services.clock, services.orderHistory,
                                                                          services.closeOuts, services.scheduleTables);
        services.orderEquipmentLinks = repository::NewOrderEquipmentPresence(db, services.clock);
        // The reports take every presence check that decides what the orders' data holds.
        services.reports = repository::NewReportRepository(db, services.clock, services.orderHistory,
                                                           services.closeOuts, services.equipmentRegister,
                                                           services.orderEquipmentLinks, services.scheduleTables);
    }
    // The hash cost comes from the caller's measurement; the limits shape the hashing from it.
    services.hasher = controllers::NewPasswordHasher(limits, hashCost);
    // Each field maps one login limit from the settings; all are counted over the same window and
    // clock.
    services.throttle = std::make_shared<controllers::LoginThrottle>(
        controllers::ThrottleLimits{.perAddress = limits.loginPerAddress,
                                    .perNameFromAddress = limits.loginFailuresPerName,
                                    .perName = limits.loginFailuresPerNameTotal,
                                    .window = limits.loginWindow},
        services.clock);
    // Zero or less leaves wholeLists null, meaning no bound; otherwise the bound is passed as both
    // constructor arguments, e.g. a setting of 4 gives Admission(4, 4).
    if (limits.fullListMaxConcurrent > 0)
        services.wholeLists =
            std::make_shared<platform::workers::Admission>(limits.fullListMaxConcurrent, limits.fullListMaxConcurrent);
    // Copied by value into each controller that takes the checklist limits.
    services.checklist = {.maxItems = limits.checklistMaxItems, .itemMaxBytes = limits.checklistItemMaxBytes};
    services.proxies = settings.trustedProxies;
    // Read through Operators(), which pairs these networks with the trusted proxies.
    services.operatorNetworks = settings.metricsAllow;
    services.requireChecklistAtTake = settings.requireChecklistAtTake;
    return services;
}

}  // namespace routes
