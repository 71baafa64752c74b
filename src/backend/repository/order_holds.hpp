#pragma once
// Orders in progress put on hold, in the table order_holds: the hold that is
// on now, one row per order. Putting an order on hold frees its technicians
// for other work (back to "standby" unless another active order lists them);
// resuming puts them back on the job. Each writes its history event in its
// own transaction, like every other change of an order.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/hold_struct.hpp"
#include "models/refusal.hpp"
#include "models/workorder_struct.hpp"
#include "platform/clock.hpp"
#include "platform/result.hpp"
#include "platform/sql/sql.hpp"
#include "repository/order_history.hpp"
#include "repository/table_presence.hpp"

namespace repository {

// Whether the database keeps holds (order_holds), asked and warned of like
// the other optional tables.
std::shared_ptr<TablePresence> NewHoldsPresence(std::shared_ptr<platform::sql::DB> db,
                                                std::shared_ptr<const platform::Clock> clock);

// True when holds is set and the table is there; false for null.
platform::Result<bool> HoldsKept(TablePresence* holds);

// The count of orders that keep a member on a job, with the member's id and
// the "progress" status as its values: orders in progress listing the member,
// less those on hold when holds are kept.
std::string_view ActiveOrdersOfMember(bool holdsKept);

// Whether the order is on hold now; read after the order's lock.
platform::Result<bool> IsOnHold(platform::sql::Tx& tx, int64_t orderID);

// Ends the order's hold, if any, as its completion or deletion does.
platform::Status EndHold(platform::sql::Tx& tx, int64_t orderID);

// Fills the hold of each listed order that is on hold (orders highest id
// first), with one statement whatever the number of orders.
platform::Status AttachHolds(platform::sql::Tx& tx, std::vector<models::WorkOrder>& orders);

// Who puts on hold or resumes: the order's executors, and Admins.
struct HoldActor {
    int64_t memberID = 0;
    bool admin = false;
};

class HoldRepository {
  public:
    virtual ~HoldRepository() = default;
    // Puts an order in progress on hold: OrderNotFound, NotAssigned (the
    // actor is neither Admin nor executor), NotInProgress or OnHold when it
    // may not.
    virtual platform::Result<models::Refused> PutOnHold(int64_t orderID, const HoldActor& actor,
                                                        std::string_view reason,
                                                        const std::optional<std::string>& text) = 0;
    // Resumes an order on hold: OrderNotFound, NotAssigned, NotOnHold, or
    // MemberOnJob naming an executor who has taken another job meanwhile.
    virtual platform::Result<models::Refused> Resume(int64_t orderID, const HoldActor& actor) = 0;
};

std::shared_ptr<HoldRepository> NewHoldRepository(std::shared_ptr<platform::sql::DB> db,
                                                  std::shared_ptr<const platform::Clock> clock,
                                                  std::shared_ptr<OrderHistory> history);

}  // namespace repository
