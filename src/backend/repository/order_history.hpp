#pragma once
// An order's history in the table order_events: the event each change
// writes inside its own transaction (so a change and its event commit or
// roll back together, and a transaction run again writes its event again
// only in the run that commits), the read of one order's events, and
// comments, which are events of their own.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/order_event_struct.hpp"
#include "models/refusal.hpp"
#include "platform/clock.hpp"
#include "platform/json/writer.hpp"
#include "platform/result.hpp"
#include "platform/sql/sql.hpp"
#include "repository/table_presence.hpp"

namespace repository {

// "2026-03-04 05:06:07.123456" in UTC, as a DATETIME(6) column takes it.
std::string DatabaseTime(std::chrono::system_clock::time_point at);

// The event of one change by one member, written into the change's
// transaction; writes nothing when the database keeps no history.
class EventLog {
  public:
    // Keeps no history.
    EventLog() = default;
    EventLog(int64_t memberID, std::shared_ptr<const platform::Clock> clock)
        : memberID_(memberID), clock_(std::move(clock)) {}

    bool Kept() const { return clock_ != nullptr; }
    // Appends the event (its time read from the clock now, its member's name
    // read in tx) and answers its id, 0 when no history is kept; fails with
    // "failed to record the order's history: ...".
    platform::Result<int64_t> Append(platform::sql::Tx& tx, int64_t orderID, std::string_view kind,
                                     const platform::json::Map& details) const;

  private:
    int64_t memberID_ = 0;
    std::shared_ptr<const platform::Clock> clock_;
};

// Whether the database keeps history, and the logs of changes. Shared by the
// repositories that write changes; safe to use from any thread.
class OrderHistory {
  public:
    OrderHistory(std::shared_ptr<TablePresence> table, std::shared_ptr<const platform::Clock> clock)
        : table_(std::move(table)), clock_(std::move(clock)) {}

    // True when the table is there; the error when the database cannot tell.
    platform::Result<bool> Kept() const { return table_->Present(); }
    // The log of a change by memberID, asked before its transaction begins:
    // a change never goes unrecorded because the database could not be asked.
    platform::Result<EventLog> For(int64_t memberID) const;

  private:
    std::shared_ptr<TablePresence> table_;
    std::shared_ptr<const platform::Clock> clock_;
};

// The history of an order for a null history (writes nothing) or one.
platform::Result<EventLog> LogFor(const OrderHistory* history, int64_t memberID);

// Who reads or comments: an Admin sees every order's history (a deleted
// order's too), any other member the orders they may list (an executor of
// the order, or its recorder).
struct Viewer {
    int64_t memberID = 0;
    bool admin = false;
};

using OrderEvents = std::vector<models::OrderEvent>;

// The members other than Admins who may see an order (its executors, and
// who recorded it when recordersKept), read through reader (a transaction or
// the handle). A member may appear twice.
template <class Reader>
platform::Result<std::vector<int64_t>> OrderListers(Reader& reader, int64_t orderID, bool recordersKept);

// A comment's refusal (OrderNotFound), or the id of its event.
struct CommentOutcome {
    models::Refused refused;
    int64_t eventID = 0;
};

class HistoryRepository {
  public:
    virtual ~HistoryRepository() = default;
    // The order's events, oldest first; nullopt when the viewer may not see
    // the order or nothing is known of it.
    virtual platform::Result<std::optional<OrderEvents>> ReadHistory(int64_t orderID, const Viewer& viewer) = 0;
    // Adds a comment event to an order that exists and that the viewer may
    // see (OrderNotFound otherwise), and answers its id.
    virtual platform::Result<CommentOutcome> AddComment(int64_t orderID, const Viewer& viewer,
                                                        std::string_view text) = 0;
};

std::shared_ptr<OrderHistory> NewOrderHistory(std::shared_ptr<platform::sql::DB> db,
                                              std::shared_ptr<const platform::Clock> clock);

// recorders: whether order_recorders is there (who recorded an order may
// read its history); null: not kept.
std::shared_ptr<HistoryRepository> NewHistoryRepository(std::shared_ptr<platform::sql::DB> db,
                                                        std::shared_ptr<const platform::Clock> clock,
                                                        std::shared_ptr<OrderHistory> history,
                                                        std::shared_ptr<TablePresence> recorders);

}  // namespace repository
