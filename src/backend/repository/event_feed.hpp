#pragma once
// The order_events table read as a feed, for the live streams: the events
// after an id, the newest id, and who may see each order.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/clock.hpp"
#include "platform/result.hpp"
#include "platform/sql/sql.hpp"
#include "repository/order_history.hpp"
#include "repository/table_presence.hpp"

namespace repository {

class EventFeed {
  public:
    virtual ~EventFeed() = default;
    // Whether the database keeps history at all.
    virtual platform::Result<bool> Kept() = 0;
    // Committed events with an id above afterID, by id, at most limit.
    virtual platform::Result<OrderEvents> ReadAfter(int64_t afterID, size_t limit) = 0;
    // The highest committed event id; 0 when there is none.
    virtual platform::Result<int64_t> LastID() = 0;
    // The members other than Admins who may see the order now.
    virtual platform::Result<std::vector<int64_t>> Listers(int64_t orderID) = 0;
};

// recorders: whether order_recorders is there; null: not kept.
std::shared_ptr<EventFeed> NewEventFeed(std::shared_ptr<platform::sql::DB> db, std::shared_ptr<OrderHistory> history,
                                        std::shared_ptr<TablePresence> recorders);

}  // namespace repository
