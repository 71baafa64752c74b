// The order_events table: appending an event inside a change's transaction,
// reading an order's events for a viewer, and adding comments.

#include "repository/order_history.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "models/vocabulary.hpp"
#include "platform/json/json.hpp"
#include "repository/read_rows.hpp"
#include "repository/tx_retry.hpp"

namespace repository {
namespace {

using platform::FailWrap;
using platform::Result;

// The member's name is read in the change's transaction: the name they had
// when they made it, kept when they are renamed or removed later.
constexpr std::string_view kInsertEvent =
    "INSERT INTO order_events (OrderID, Kind, MemberID, MemberName, At, Details) "
    "VALUES (?, ?, ?, (SELECT Name FROM members WHERE ID = ?), ?, ?)";
// The same column list builds the SELECT below and drives the scan in ReadHistory, so the selected
// columns and the fields they are read into stay in the same order.
constexpr auto kEventColumns = models::ColumnsOf<models::OrderEvent>();
// Ids may commit out of order; the time, taken after the order's lock, is
// the order in which one order's changes were made.
const std::string kOrderEvents =
    platform::sql::Select(kEventColumns, "FROM order_events WHERE OrderID = ? ORDER BY At, ID");
// Counted turns this count into a bool, so any nonzero count means the order still exists.
constexpr std::string_view kOrderExists = "SELECT COUNT(*) FROM orders WHERE ID = ?";
// FOR UPDATE holds the order's row until the transaction ends; when no row comes back, AddComment
// answers OrderNotFound rather than failing.
constexpr std::string_view kLockOrder = "SELECT ID FROM orders WHERE ID = ? FOR UPDATE";
// Rows whose Executors is NULL are skipped, so only member ids are read into the int64 list.
constexpr std::string_view kListingExecutors = "SELECT Executors FROM executors WHERE ID = ? AND Executors IS NOT NULL";
// Read only when recordersKept, which depends on whether order_recorders is there.
constexpr std::string_view kListingRecorders = "SELECT MemberID FROM order_recorders WHERE OrderID = ?";

}  // namespace

// Builds the text from the microsecond time: for 1 day and 3723.5 s after the epoch, the day is
// 1970-01-02, the remainder is 1 h 2 min 3 s and 500000 µs, giving "1970-01-02 01:02:03.500000".
std::string DatabaseTime(std::chrono::system_clock::time_point at) {
    using namespace std::chrono;
    const auto micros = time_point_cast<microseconds>(at);
    // floor rather than a cast picks the day that contains the time even before 1970, so the
    // remainder given to hh_mm_ss is never negative.
    const auto day = floor<days>(micros);
    const year_month_day date{day};
    const hh_mm_ss time{micros - day};
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:06}", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                       time.minutes().count(), time.seconds().count(), time.subseconds().count());
}

namespace {

// Reads the single COUNT(*) through a transaction or any reader with QueryRow, and answers whether
// it is above zero; a failed scan is passed on without a wrap.
template <class Reader>
Result<bool> Counted(Reader& reader, std::string_view query, platform::sql::Args args) {
    int64_t count = 0;
    if (auto read = reader.QueryRow(query, args).Scan(count); !read) return platform::Fail(std::move(read.error()));
    return count > 0;
}

// Holds the handles the repository needs; recorders may be null, and then RecordersKept answers
// false, so only executors and Admins may see an order's history.
class historyRepository final : public HistoryRepository {
  public:
    historyRepository(std::shared_ptr<platform::sql::DB> handle, std::shared_ptr<const platform::Clock> timeSource,
                      std::shared_ptr<OrderHistory> events, std::shared_ptr<TablePresence> recorderTable)
        : db(std::move(handle)),
          clock(std::move(timeSource)),
          history(std::move(events)),
          recorders(std::move(recorderTable)) {}

    Result<std::optional<OrderEvents>> ReadHistory(int64_t orderID, const Viewer& viewer) override;
    Result<CommentOutcome> AddComment(int64_t orderID, const Viewer& viewer, std::string_view text) override;

  private:
    // Whether recorders may see their orders: asked before a transaction
    // begins, so that no request holds two connections.
    Result<bool> RecordersKept() const { return recorders ? recorders->Present() : Result<bool>(false); }

    std::shared_ptr<platform::sql::DB> db;
    std::shared_ptr<const platform::Clock> clock;
    std::shared_ptr<OrderHistory> history;
    std::shared_ptr<TablePresence> recorders;
};

// Whether memberID is among the order's executors or recorders; a member listed twice still
// matches once.
Result<bool> Listed(platform::sql::Tx& tx, int64_t orderID, int64_t memberID, bool recordersKept) {
    auto listers = OrderListers(tx, orderID, recordersKept);
    if (!listers) return platform::Fail(std::move(listers.error()));
    return std::find(listers->begin(), listers->end(), memberID) != listers->end();
}

// Asks whether recorders are kept before the transaction begins. For a member who is not an Admin,
// a missing order and an order they may not list both answer nullopt, so the two cannot be told
// apart. An Admin skips both checks and reads the events even of a deleted order.
Result<std::optional<OrderEvents>> historyRepository::ReadHistory(int64_t orderID, const Viewer& viewer) {
    auto recordersKept = RecordersKept();
    if (!recordersKept) return platform::Fail(std::move(recordersKept.error()));
    // The check and the events come from one snapshot.
    auto tx = db->Begin(platform::sql::Isolation::Snapshot);
    if (!tx) return FailWrap("failed to begin transaction", std::move(tx.error()));
    auto exists = Counted(*tx, kOrderExists, {orderID});
    if (!exists) return platform::Fail(std::move(exists.error()));
    if (!viewer.admin) {
        if (!*exists) return std::nullopt;
        auto listed = Listed(*tx, orderID, viewer.memberID, *recordersKept);
        if (!listed) return platform::Fail(std::move(listed.error()));
        if (!*listed) return std::nullopt;
    }
    // Events come back ordered by At, then by ID when two share a time.
    auto rows = tx->Query(kOrderEvents, {orderID});
    if (!rows) return FailWrap("failed to query the order's history", std::move(rows.error()));
    auto events =
        ReadAll(*rows, kEventColumns,
                {.scanWrap = "failed to scan a history event", .iterationWrap = "failed to read the order's history"});
    if (!events) return platform::Fail(std::move(events.error()));
    // An Admin reads a deleted order's events; an id nothing is known of is
    // no order.
    if (!*exists && events->empty()) return std::nullopt;
    return std::move(*events);
}

// The log and the recorders check are asked once, before the loop, and reused by every run.
// RetryOnConflict may run the lambda again, and each run begins its own transaction, locks the
// order, checks the viewer and appends the event. Only the run that commits answers with the
// event's id.
Result<CommentOutcome> historyRepository::AddComment(int64_t orderID, const Viewer& viewer, std::string_view text) {
    auto log = history->For(viewer.memberID);
    if (!log) return platform::Fail(std::move(log.error()));
    auto recordersKept = RecordersKept();
    if (!recordersKept) return platform::Fail(std::move(recordersKept.error()));
    return RetryOnConflict(*clock, [&]() -> Result<CommentOutcome> {
        auto tx = db->Begin(platform::sql::Isolation::ReadCommitted);
        if (!tx) return FailWrap("failed to begin transaction", std::move(tx.error()));
        // The order's lock puts the comment wholly before or after a delete.
        int64_t lockedID = 0;
        // NoRows means the order is gone (or never was), and that becomes a refusal. Any other
        // error is a failure.
        if (auto locked = tx->QueryRow(kLockOrder, {orderID}).Scan(lockedID); !locked) {
            if (!locked.error().Is(platform::ErrorCode::NoRows))
                return FailWrap("failed to lock order", std::move(locked.error()));
            return CommentOutcome{models::Refusal::OrderNotFound};
        }
        // A member who may not list the order gets the same OrderNotFound as for a missing order.
        if (!viewer.admin) {
            auto listed = Listed(*tx, orderID, viewer.memberID, *recordersKept);
            if (!listed) return platform::Fail(std::move(listed.error()));
            if (!*listed) return CommentOutcome{models::Refusal::OrderNotFound};
        }
        // The comment's text is kept in the event's details under "text"; when history is not
        // kept, Append writes nothing and answers 0, so the outcome's eventID is 0.
        auto id = log->Append(*tx, orderID, models::kEventComment, platform::json::Map().Set("text", text));
        if (!id) return platform::Fail(std::move(id.error()));
        if (auto committed = tx->Commit(); !committed) return platform::Fail(std::move(committed.error()));
        return CommentOutcome{models::Refusal::None, *id};
    });
}

}  // namespace

// Reads the executors first, then appends the recorders when recordersKept. Duplicates are not
// removed. A failed read of the executors is returned as it is.
template <class Reader>
Result<std::vector<int64_t>> OrderListers(Reader& reader, int64_t orderID, bool recordersKept) {
    const ReadReport report{.scanWrap = "failed to scan who may list an order",
                            .iterationWrap = "failed to read who may list an order"};
    auto rows = reader.Query(kListingExecutors, {orderID});
    if (!rows) return FailWrap("failed to read who may list an order", std::move(rows.error()));
    auto members = ReadAll<int64_t>(*rows, report);
    // This returns either the error from reading executors, or the executors alone when recorders
    // are not kept.
    if (!members || !recordersKept) return members;
    auto recorderRows = reader.Query(kListingRecorders, {orderID});
    if (!recorderRows) return FailWrap("failed to read who may list an order", std::move(recorderRows.error()));
    auto recorders = ReadAll<int64_t>(*recorderRows, report);
    if (!recorders) return platform::Fail(std::move(recorders.error()));
    members->insert(members->end(), recorders->begin(), recorders->end());
    return members;
}

// The template is defined in this file, so these two instantiations are the only readers other
// files can link against: a transaction and the handle.
template Result<std::vector<int64_t>> OrderListers(platform::sql::Tx&, int64_t, bool);
template Result<std::vector<int64_t>> OrderListers(platform::sql::DB&, int64_t, bool);

// A log that keeps no history answers 0 without touching tx. Otherwise the time is read from the
// clock now and formatted by DatabaseTime, and the details are encoded as JSON.
Result<int64_t> EventLog::Append(platform::sql::Tx& tx, int64_t orderID, std::string_view kind,
                                 const platform::json::Map& details) const {
    if (!Kept()) return 0;
    const std::string at = DatabaseTime(clock_->WallNow());
    const std::string json = platform::json::Encode(details);
    // memberID_ is passed twice: once for the MemberID column and once for the subquery that reads
    // the member's name in this transaction.
    auto inserted = tx.Exec(kInsertEvent, {orderID, kind, memberID_, memberID_, at, json});
    if (!inserted) return FailWrap("failed to record the order's history", std::move(inserted.error()));
    return inserted->lastInsertId;
}

// A failed presence check fails the call. A missing table gives the default EventLog, which writes
// nothing. Otherwise the log is bound to the member and to the clock.
Result<EventLog> OrderHistory::For(int64_t memberID) const {
    auto kept = Kept();
    if (!kept) return platform::Fail(std::move(kept.error()));
    if (!*kept) return EventLog();
    return EventLog(memberID, clock_);
}

// With no OrderHistory, the log writes nothing, so a repository built without history still makes
// its changes.
Result<EventLog> LogFor(const OrderHistory* history, int64_t memberID) {
    if (!history) return EventLog();
    return history->For(memberID);
}

std::shared_ptr<OrderHistory> NewOrderHistory(std::shared_ptr<platform::sql::DB> db,
                                              std::shared_ptr<const platform::Clock> clock) {
    // clock is copied into the presence check here and only moved into OrderHistory below, so both
    // hold it; db is moved into the probe lambda, which asks whether order_events exists.
    auto table = std::make_shared<TablePresence>(
        [db = std::move(db)] { return TableExists(*db, "order_events"); }, clock, kTableRecheck,
        "Warning: table order_events is missing (run workorder-admin migrate); the history of work orders is not "
        "kept, and GET /api/workorders/:id/history answers 501");
    return std::make_shared<OrderHistory>(std::move(table), std::move(clock));
}

// recorders may be null, in which case who recorded an order gets no access to its history through
// it.
std::shared_ptr<HistoryRepository> NewHistoryRepository(std::shared_ptr<platform::sql::DB> db,
                                                        std::shared_ptr<const platform::Clock> clock,
                                                        std::shared_ptr<OrderHistory> history,
                                                        std::shared_ptr<TablePresence> recorders) {
    return std::make_shared<historyRepository>(std::move(db), std::move(clock), std::move(history),
                                               std::move(recorders));
}

}  // namespace repository
