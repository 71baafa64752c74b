/*
 * Names an order's executors and counts checklist items per order. AssignExecutors drops repeated
 * ids, gets the actor's event log once, then runs AssignOnce under RetryOnConflict, each run in a
 * fresh transaction. AssignOnce locks the order's row, refuses a missing or in-progress order, and
 * reads every listed member, refusing unknown or on-job ones. It then replaces the executor rows
 * and appends the event with the old and new lists before committing. GetChecklistCounts runs one
 * of two grouped queries and maps the rows onto ChecklistCount.
 */
#include "repository/workorder_assignment.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "models/vocabulary.hpp"
#include "platform/json/json.hpp"
#include "platform/log/log.hpp"
#include "repository/read_rows.hpp"
#include "repository/tx_retry.hpp"
#include "repository/workorder_repository_impl.hpp"

namespace repository {
namespace {

using platform::FailWrap;

// The order's row stays locked until the assignment ends, so a take cannot
// start the order between the status check and the new executor rows.
constexpr std::string_view kLockOrder = "SELECT Status FROM orders WHERE ID = ? FOR UPDATE";
// Members are read without FOR UPDATE; only the order's row is locked here.
constexpr std::string_view kMember = "SELECT Name, Status FROM members WHERE ID = ?";
// Rows without a member id are left out of the history's executorsBefore.
constexpr std::string_view kExecutorsBefore = "SELECT Executors FROM executors WHERE ID = ? AND Executors IS NOT NULL";
constexpr auto kCountColumns = models::ColumnsOf<models::ChecklistCount>();
// Grouped over the checklist rows, so an order without items gets no row.
const std::string kAllCounts = platform::sql::Select(kCountColumns, "FROM safetychecklist GROUP BY ID ORDER BY ID");
// Only orders where the member has an executor row; still one row per order, ascending by id.
const std::string kCountsOfExecutor = platform::sql::Select(
    kCountColumns,
    "FROM safetychecklist WHERE ID IN (SELECT ID FROM executors WHERE Executors = ?) GROUP BY ID ORDER BY ID");

// Keeps the first of each id in list order, e.g. {5, 3, 5, 7, 3} gives {5, 3, 7}.
std::vector<int64_t> WithoutRepeats(const std::vector<int64_t>& ids) {
    std::vector<int64_t> out;
    out.reserve(ids.size());
    for (int64_t id : ids)
        if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
    return out;
}

// One attempt: checks the order and the members, then replaces the order's
// executor rows, all in one transaction.
platform::Result<AssignOutcome> AssignOnce(platform::sql::DB& db, int64_t orderID, const std::vector<int64_t>& members,
                                           const EventLog& log) {
    // Every refusal returns with only refused set; executors is filled after the commit.
    AssignOutcome outcome;

    auto tx = db.Begin();
    if (!tx) return FailWrap("failed to begin transaction", std::move(tx.error()));

    std::optional<std::string> orderStatus;
    // NoRows means no order has the id; any other read failure aborts the attempt.
    if (auto read = tx->QueryRow(kLockOrder, {orderID}).Scan(orderStatus); !read) {
        if (!read.error().Is(platform::ErrorCode::NoRows))
            return FailWrap("failed to read order status", std::move(read.error()));
        outcome.refused = models::Refusal::OrderNotFound;
        return outcome;
    }
    // A NULL status passes, as does any status other than in progress.
    if (orderStatus && *orderStatus == models::kOrderInProgress) {
        outcome.refused = models::Refusal::OrderInProgress;
        return outcome;
    }

    std::vector<int64_t> unknown;
    std::string busy;
    // Every member is read before any refusal, so all missing ids are gathered, and a missing
    // member outranks one on a job.
    for (int64_t memberID : members) {
        std::string name;
        std::optional<std::string> status;
        if (auto read = tx->QueryRow(kMember, {memberID}).Scan(name, status); !read) {
            if (!read.error().Is(platform::ErrorCode::NoRows))
                return FailWrap("failed to read member", std::move(read.error()));
            unknown.push_back(memberID);
            continue;
        }
        // Only the first on-job member's name, in list order, is kept.
        if (busy.empty() && status && *status == models::kMemberOnJob) busy = std::move(name);
    }
    if (!unknown.empty()) {
        // For ids {4, 9} both missing, the detail is "4, 9" with UnknownMembers; one missing id
        // gives UnknownMember and just that id.
        outcome.refused = {unknown.size() == 1 ? models::Refusal::UnknownMember : models::Refusal::UnknownMembers,
                           fmt::format("{}", fmt::join(unknown, ", "))};
        return outcome;
    }
    if (!busy.empty()) {
        outcome.refused = {models::Refusal::MemberOnJob, std::move(busy)};
        return outcome;
    }

    // Read before the replacement so the event can record both the old and the new executors.
    auto rows = tx->Query(kExecutorsBefore, {orderID});
    if (!rows) return FailWrap("failed to query old executors", std::move(rows.error()));
    auto before = ReadAll<int64_t>(
        *rows, {.scanWrap = "failed to scan executor ID", .iterationWrap = "failed to query old executors"});
    if (!before) return platform::Fail(std::move(before.error()));
    // Deletes the order's rows, then inserts one per member; an empty list leaves the order with
    // none.
    if (auto done = ReplaceExecutors(*tx, orderID, members); !done) return platform::Fail(std::move(done.error()));
    // Appended in the same transaction, so the event and the new rows commit or vanish together.
    if (auto appended = log.Append(*tx, orderID, models::kEventAssign,
                                   platform::json::Map().Set("executors", members).Set("executorsBefore", *before));
        !appended)
        return platform::Fail(std::move(appended.error()));
    if (auto committed = tx->Commit(); !committed) return platform::Fail(std::move(committed.error()));
    outcome.executors = members;
    return outcome;
}

// The clock serves only the pauses between retries.
class assignmentRepository final : public AssignmentRepository {
  public:
    assignmentRepository(std::shared_ptr<platform::sql::DB> handle, std::shared_ptr<const platform::Clock> timeSource,
                         std::shared_ptr<OrderHistory> events)
        : db(std::move(handle)), clock(std::move(timeSource)), history(std::move(events)) {}

    platform::Result<AssignOutcome> AssignExecutors(int64_t orderID, const std::vector<int64_t>& memberIDs,
                                                    int64_t actorID) override;
    platform::Result<ChecklistCounts> GetChecklistCounts(std::optional<int64_t> executorID) override;

  private:
    std::shared_ptr<platform::sql::DB> db;
    std::shared_ptr<const platform::Clock> clock;
    std::shared_ptr<OrderHistory> history;
};

platform::Result<AssignOutcome> assignmentRepository::AssignExecutors(int64_t orderID,
                                                                      const std::vector<int64_t>& memberIDs,
                                                                      int64_t actorID) {
    // Deduplicated once, outside the retries, so every attempt writes the same list.
    const std::vector<int64_t> members = WithoutRepeats(memberIDs);
    // history may be null; a failure here returns before any transaction begins.
    auto log = LogFor(history.get(), actorID);
    if (!log) return platform::Fail(std::move(log.error()));
    // Run again as a whole when the database ends it for a lock conflict,
    // like every other work order write.
    return RetryOnConflict(*clock, [&] { return AssignOnce(*db, orderID, members, *log); });
}

platform::Result<ChecklistCounts> assignmentRepository::GetChecklistCounts(std::optional<int64_t> executorID) {
    auto rows = executorID ? db->Query(kCountsOfExecutor, {*executorID}) : db->Query(kAllCounts);
    if (!rows) {
        platform::log::Printf("Error querying checklist counts: {}", rows.error().Text());
        return FailWrap("querying checklist counts failed", std::move(rows.error()));
    }
    return ReadAll(*rows, kCountColumns, {.scanLog = "Error scanning checklist count", .logIteration = true});
}

}  // namespace

std::shared_ptr<AssignmentRepository> NewAssignmentRepository(std::shared_ptr<platform::sql::DB> db,
                                                              std::shared_ptr<const platform::Clock> clock,
                                                              std::shared_ptr<OrderHistory> history) {
    return std::make_shared<assignmentRepository>(std::move(db), std::move(clock), std::move(history));
}

}  // namespace repository
