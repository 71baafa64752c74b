// Creates under an idempotency key: the order and the key's row are written
// in one transaction, so a key is recorded exactly when its order exists. A
// repeat finds the row and gets the first answer back; two requests with one
// key at the same moment meet at the key's primary key, where the second
// waits for the first and then finds its row.

#include <string>
#include <utility>

#include "repository/tx_retry.hpp"
#include "repository/workorder_repository_impl.hpp"

namespace repository {
namespace {

using platform::FailWrap;
using platform::Result;

constexpr std::string_view kFindKey =
    "SELECT RequestHash, Status, OrderID FROM idempotency_keys WHERE IdempotencyKey = ?";
constexpr std::string_view kInsertKey =
    "INSERT INTO idempotency_keys (IdempotencyKey, RequestHash, Status, OrderID) VALUES (?, ?, ?, ?)";
// Keys are kept a day; older ones go a few at a time, so no create waits
// long for the clean-up.
constexpr std::string_view kPruneKeys =
    "DELETE FROM idempotency_keys WHERE CreatedAt < NOW() - INTERVAL 1 DAY ORDER BY CreatedAt LIMIT 100";
constexpr int64_t kCreatedStatus = 201;

// The key's recorded answer judged against this request, or NoRows.
template <class Reader>
Result<KeyedCreate> Recorded(Reader& reader, std::string_view key, std::string_view requestHash) {
    std::string hash;
    int64_t status = 0;
    KeyedCreate found;
    if (auto read = reader.QueryRow(kFindKey, {key}).Scan(hash, status, found.orderID); !read)
        return platform::Fail(std::move(read.error()));
    found.status = static_cast<int>(status);
    found.outcome = hash == requestHash ? KeyedCreate::Outcome::Repeated : KeyedCreate::Outcome::Mismatch;
    return found;
}

}  // namespace

Result<KeyedCreate> workOrderRepository::CreateTaskOnce(models::WorkOrderRequest task, std::string_view key,
                                                        std::string_view requestHash, std::optional<int64_t> recorder,
                                                        int64_t actorID) {
    auto log = LogFor(history.get(), actorID);
    if (!log) return platform::Fail(std::move(log.error()));
    auto created = RetryOnConflict(*clock, [&]() -> Result<KeyedCreate> {
        auto tx = db->Begin(platform::sql::Isolation::ReadCommitted);
        if (!tx) return FailWrap("failed to begin transaction", std::move(tx.error()));
        if (auto found = Recorded(*tx, key, requestHash); found || !found.error().Is(platform::ErrorCode::NoRows))
            return found;
        auto inserted = InsertOrder(*tx, task, recorder, *log);
        if (!inserted) return platform::Fail(std::move(inserted.error()));
        // A refused create records no key: the request may be sent again once it can be made.
        if (inserted->refused.reason != models::Refusal::None) return KeyedCreate{.refused = inserted->refused};
        if (auto recorded = tx->Exec(kInsertKey, {key, requestHash, kCreatedStatus, inserted->id}); !recorded)
            return FailWrap("failed to record the idempotency key", std::move(recorded.error()));
        if (auto committed = tx->Commit(); !committed) return platform::Fail(std::move(committed.error()));
        return KeyedCreate{KeyedCreate::Outcome::Created, static_cast<int>(kCreatedStatus), inserted->id};
    });
    // Another request with the key committed while this one ran: the order
    // above was rolled back with the key's row, and the other's answer holds.
    if (!created && created.error().Is(platform::ErrorCode::DuplicateKey)) created = Recorded(*db, key, requestHash);
    if (created && created->outcome == KeyedCreate::Outcome::Created) (void)db->Exec(kPruneKeys);
    return created;
}

Result<bool> workOrderRepository::HasIdempotencyKeys() { return TableExists(*db, "idempotency_keys"); }

std::shared_ptr<TablePresence> NewIdempotencyKeysPresence(std::shared_ptr<platform::sql::DB> db,
                                                          std::shared_ptr<const platform::Clock> clock) {
    auto repo = std::make_shared<workOrderRepository>(std::move(db), clock);
    return std::make_shared<TablePresence>(
        [repo] { return repo->HasIdempotencyKeys(); }, std::move(clock), kTableRecheck,
        "Warning: table idempotency_keys is missing (run workorder-admin migrate); repeated creates sent with an "
        "Idempotency-Key cannot be detected");
}

}  // namespace repository
