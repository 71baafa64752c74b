/*
 * Implements EventFeed. ReadAfter and LastID read order_events directly, one statement each on the
 * pooled handle. Kept is answered by the OrderHistory, and Listers by OrderListers, given whether
 * the recorders table is present. A reader can start from LastID and then pass the last id it has
 * seen to ReadAfter to get the next batch in id order.
 */
#include "repository/event_feed.hpp"

#include <string>
#include <utility>

#include "repository/read_rows.hpp"

namespace repository {
namespace {

using platform::FailWrap;
using platform::Result;

constexpr auto kEventColumns = models::ColumnsOf<models::OrderEvent>();
// Works as a cursor. For example, afterID 40 with limit 3 returns events 41, 42 and 43 when they
// exist; the next call passes 43.
const std::string kEventsAfter =
    platform::sql::Select(kEventColumns, "FROM order_events WHERE ID > ? ORDER BY ID LIMIT ?");
// MAX is NULL on an empty table, and COALESCE turns that into 0.
constexpr std::string_view kLastID = "SELECT COALESCE(MAX(ID), 0) FROM order_events";

class eventFeed final : public EventFeed {
  public:
    eventFeed(std::shared_ptr<platform::sql::DB> handle, std::shared_ptr<OrderHistory> events,
              std::shared_ptr<TablePresence> recorderTable)
        : db(std::move(handle)), history(std::move(events)), recorders(std::move(recorderTable)) {}

    Result<bool> Kept() override { return history->Kept(); }

    Result<OrderEvents> ReadAfter(int64_t afterID, size_t limit) override {
        auto rows = db->Query(kEventsAfter, {afterID, static_cast<int64_t>(limit)});
        if (!rows) return FailWrap("failed to query the order events", std::move(rows.error()));
        return ReadAll(
            *rows, kEventColumns,
            {.scanWrap = "failed to scan a history event", .iterationWrap = "failed to read the order events"});
    }

    Result<int64_t> LastID() override {
        int64_t id = 0;
        if (auto read = db->QueryRow(kLastID).Scan(id); !read)
            return FailWrap("failed to read the last order event", std::move(read.error()));
        return id;
    }

    Result<std::vector<int64_t>> Listers(int64_t orderID) override {
        // A null presence counts as table absent. An error from Present fails Listers instead of
        // guessing either way.
        auto kept = recorders ? recorders->Present() : Result<bool>(false);
        if (!kept) return platform::Fail(std::move(kept.error()));
        return OrderListers(*db, orderID, *kept);
    }

  private:
    std::shared_ptr<platform::sql::DB> db;
    std::shared_ptr<OrderHistory> history;
    std::shared_ptr<TablePresence> recorders;
};

}  // namespace

std::shared_ptr<EventFeed> NewEventFeed(std::shared_ptr<platform::sql::DB> db, std::shared_ptr<OrderHistory> history,
                                        std::shared_ptr<TablePresence> recorders) {
    return std::make_shared<eventFeed>(std::move(db), std::move(history), std::move(recorders));
}

}  // namespace repository
