#pragma once
// The application assembled in one place from the settings: the database
// handle, the repositories over it, the hashing threads, the login throttle,
// the clock and the checks of the database's shape. Built once at start-up
// and handed to the route tables, which give each controller what it uses;
// nothing below reads a process-wide value, so a test or a second assembly
// builds its own.

#include <chrono>
#include <memory>

#include "config/settings.hpp"
#include "controllers/checklist_limits.hpp"
#include "controllers/live_feed.hpp"
#include "controllers/login_throttle.hpp"
#include "controllers/password_hashing.hpp"
#include "platform/clock.hpp"
#include "platform/http/client_address.hpp"
#include "platform/http/proxies.hpp"
#include "platform/sql/sql.hpp"
#include "platform/workers/admission.hpp"
#include "repository/equipment_repository.hpp"
#include "repository/member_repository.hpp"
#include "repository/order_closeouts.hpp"
#include "repository/order_counts.hpp"
#include "repository/order_equipment.hpp"
#include "repository/order_history.hpp"
#include "repository/order_holds.hpp"
#include "repository/order_page.hpp"
#include "repository/order_photos.hpp"
#include "repository/order_report.hpp"
#include "repository/schedule_repository.hpp"
#include "repository/table_presence.hpp"
#include "repository/workorder_assignment.hpp"
#include "repository/workorder_repository.hpp"

namespace routes {

struct Services {
    // Null when the settings could not be parsed: the work order routes are
    // then left out, and the member repository fails every call at once.
    std::shared_ptr<platform::sql::DB> db;
    std::shared_ptr<const platform::Clock> clock;
    std::shared_ptr<repository::MemberRepository> members;
    // Null without a database handle, as is the presence check below.
    std::shared_ptr<repository::WorkOrderRepository> workOrders;
    std::shared_ptr<repository::AssignmentRepository> assignments;
    std::shared_ptr<repository::OrderPageRepository> orderPages;
    std::shared_ptr<repository::OrderCountRepository> orderCounts;
    // Whether the database keeps idempotency keys, asked while serving.
    std::shared_ptr<repository::TablePresence> idempotencyKeys;
    // Whether who recorded each order is kept; null without a database handle.
    std::shared_ptr<repository::TablePresence> orderRecorders;
    // Whether each order's history is kept (order_events), and its reads
    // and comments; null without a database handle.
    std::shared_ptr<repository::OrderHistory> orderHistory;
    std::shared_ptr<repository::HistoryRepository> history;
    // Photos of orders and whether order_photos is there; null without a
    // database handle.
    std::shared_ptr<repository::PhotoRepository> photos;
    std::shared_ptr<repository::TablePresence> orderPhotos;
    // The live event streams of this instance and their one follower of
    // order_events; null without a database handle.
    std::shared_ptr<controllers::LiveFeed> liveEvents;
    // Whether close-outs of completions are kept; null without a database.
    std::shared_ptr<repository::TablePresence> closeOuts;
    std::shared_ptr<repository::HoldRepository> holdRepository;
    std::shared_ptr<repository::TablePresence> holds;
    // The equipment register and whether its table exists; null without a
    // database handle.
    std::shared_ptr<repository::EquipmentRepository> equipment;
    std::shared_ptr<repository::TablePresence> equipmentRegister;
    // Preventive schedules and whether their tables exist; null without a
    // database handle.
    std::shared_ptr<repository::ScheduleRepository> schedules;
    std::shared_ptr<repository::TablePresence> scheduleTables;
    // Which equipment each order is about, and whether that is kept; null
    // without a database handle.
    std::shared_ptr<repository::OrderEquipmentRepository> orderEquipment;
    std::shared_ptr<repository::TablePresence> orderEquipmentLinks;
    // The reports over the orders; null without a database handle.
    std::shared_ptr<repository::ReportRepository> reports;
    // REQUIRE_CHECKLIST_AT_TAKE: a take without a safety check is refused.
    bool requireChecklistAtTake = false;
    std::shared_ptr<controllers::PasswordHasher> hasher;
    std::shared_ptr<controllers::LoginThrottle> throttle;
    // The bound on whole order lists built at once; null without one.
    std::shared_ptr<platform::workers::Admission> wholeLists;
    controllers::ChecklistLimits checklist;
    // The proxies whose forwarding headers name the client that logins and
    // hashing count by.
    platform::http::TrustedProxies proxies;
    // The networks that may read /metrics and why /readyz is not ready.
    platform::http::TrustedProxies operatorNetworks;

    platform::http::OperatorNetworks Operators() const { return {operatorNetworks, proxies}; }
};

// hashCost: the measured cost of one password hash, from which the hashing
// places follow. db may be null.
Services NewServices(const config::ServerSettings& settings, const std::shared_ptr<platform::sql::DB>& db,
                     std::shared_ptr<const platform::Clock> clock, std::chrono::nanoseconds hashCost);

}  // namespace routes
