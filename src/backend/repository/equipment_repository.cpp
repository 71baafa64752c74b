/*
 * Implements the equipment register over a pooled SQL handle. Reads are single statements on the
 * handle. Create, Update and SetActive each put their whole read-committed transaction, from Begin
 * to Commit, inside the lambda given to RetryOnConflict. Writes that set a parent first check it
 * with equipment::CheckParent in the same transaction, and most finish through Finish, which
 * rereads the row and commits. Refusals (missing row, missing or looping parent, taken code)
 * return as a successful EquipmentSaved with refused set, while database faults return as errors.
 */
#include "repository/equipment_repository.hpp"

#include <utility>

#include "platform/log/log.hpp"
#include "repository/equipment_import.hpp"
#include "repository/equipment_sql.hpp"
#include "repository/read_rows.hpp"
#include "repository/tx_retry.hpp"

namespace repository {
namespace {

using equipment::kColumns;
using models::Refusal;
using platform::FailWrap;
using platform::Result;

// Update runs this before any parent check, so an edit locks its own row first and the ancestors
// after it.
constexpr std::string_view kLockOne = "SELECT ID FROM equipment WHERE ID = ? FOR UPDATE";
// COALESCE keeps the stored flag when the bound value is ActiveArg's empty alternative. For
// example, an absent Active leaves the column as it was, and Active = false binds 0.
constexpr std::string_view kUpdate =
    "UPDATE equipment SET Code = ?, Name = ?, Location = ?, ParentID = ?, Notes = ?, Active = COALESCE(?, Active), "
    "UpdatedAt = ? WHERE ID = ?";
constexpr std::string_view kSetActive = "UPDATE equipment SET Active = ?, UpdatedAt = ? WHERE ID = ?";
const std::string kOne = platform::sql::Select(kColumns, "FROM equipment WHERE ID = ?");

// The list's statement for the filters given: each filter adds a condition
// of constant text, its value a parameter.
std::string ListStatement(const EquipmentFilter& filter) {
    // "1 = 1" lets each optional filter append " AND ..." without tracking whether it is the first
    // condition. The placeholders come in the order List binds them: the pattern three times, then
    // active, then before, then limit.
    std::string where = "FROM equipment WHERE 1 = 1";
    if (!filter.search.empty()) where += " AND (Code LIKE ? OR Name LIKE ? OR Location LIKE ?)";
    if (filter.active) where += " AND Active = ?";
    // With ORDER BY ID DESC, before works as a page cursor: if a page ended at ID 120, passing 120
    // returns IDs 119 and lower.
    if (filter.before) where += " AND ID < ?";
    where += " ORDER BY ID DESC LIMIT ?";
    return platform::sql::Select(kColumns, where);
}

// "%text%" with the pattern characters of text taken literally.
std::string ContainsPattern(std::string_view text) {
    // The backslash is escaped as well, because it is LIKE's default escape character. For
    // example, "50%_a" becomes "%50\%\_a%".
    std::string pattern = "%";
    for (char ch : text) {
        if (ch == '%' || ch == '_' || ch == '\\') pattern += '\\';
        pattern += ch;
    }
    pattern += '%';
    return pattern;
}

// An absent parent maps to std::monostate rather than a number.
platform::sql::Arg ParentArg(const std::optional<int64_t>& parent) {
    if (!parent) return std::monostate{};
    return *parent;
}

platform::sql::Arg ActiveArg(const std::optional<bool>& active) {
    if (!active) return std::monostate{};
    // Uses the same 0/1 encoding as List and SetActive.
    return int64_t{*active ? 1 : 0};
}

// A duplicate code is the client's to fix, not a failure.
Result<EquipmentSaved> CodeTaken(platform::Error error, const std::string& code) {
    // Only a duplicate-key error becomes a CodeInUse refusal, carrying the code as the client sent
    // it. Every other error passes through unchanged.
    if (!error.Is(platform::ErrorCode::DuplicateKey)) return platform::Fail(std::move(error));
    return EquipmentSaved{{Refusal::CodeInUse, code}, {}};
}

class equipmentRepository final : public EquipmentRepository {
  public:
    equipmentRepository(std::shared_ptr<platform::sql::DB> handle, std::shared_ptr<const platform::Clock> timeSource)
        : db(std::move(handle)), clock(std::move(timeSource)) {}

    // Arguments go in exactly the order ListStatement appends placeholders. For example, search
    // "pump", active true, no before and limit 50 bind "%pump%" three times, then 1, then 50.
    Result<std::vector<models::Equipment>> List(const EquipmentFilter& filter) override {
        const std::string pattern = ContainsPattern(filter.search);
        std::vector<platform::sql::Arg> args;
        if (!filter.search.empty()) args.insert(args.end(), {pattern, pattern, pattern});
        if (filter.active) args.emplace_back(int64_t{*filter.active ? 1 : 0});
        if (filter.before) args.emplace_back(*filter.before);
        args.emplace_back(filter.limit);
        auto rows = db->Query(ListStatement(filter), std::span<const platform::sql::Arg>(args));
        if (!rows) return FailWrap("failed to list equipment", std::move(rows.error()));
        return ReadAll(*rows, kColumns,
                       {.scanLog = "Error scanning equipment", .scanWrap = "failed to read equipment"});
    }

    // A missing id yields an empty optional rather than an error.
    Result<std::optional<models::Equipment>> Get(int64_t id) override {
        models::Equipment equipment;
        if (auto read = db->QueryRow(kOne, {id}).Scan(equipment, kColumns); !read) {
            if (read.error().Is(platform::ErrorCode::NoRows)) return std::nullopt;
            return FailWrap("failed to read equipment", std::move(read.error()));
        }
        return equipment;
    }

    Result<EquipmentSaved> Create(const models::EquipmentRequest& fields) override {
        return RetryOnConflict(*clock, [&]() -> Result<EquipmentSaved> {
            auto tx = db->Begin(platform::sql::Isolation::ReadCommitted);
            if (!tx) return FailWrap("failed to begin transaction", std::move(tx.error()));
            // The child is nullopt because a new row cannot yet be anyone's ancestor. A refusal
            // returns before anything is inserted, and nothing is committed.
            if (fields.ParentID) {
                auto parent = equipment::CheckParent(*tx, *fields.ParentID, std::nullopt);
                if (!parent) return platform::Fail(std::move(parent.error()));
                if (*parent != Refusal::None) return EquipmentSaved{*parent, {}};
            }
            // CreatedAt and UpdatedAt get the same text.
            const std::string now = equipment::StoredNow(*clock);
            auto inserted = tx->Exec(equipment::kInsert, {fields.Code, fields.Name, fields.Location,
                                                          ParentArg(fields.ParentID), fields.Notes, now, now});
            // Finish reads the new row back by its generated id inside the same transaction.
            if (!inserted) return CodeTaken(std::move(inserted.error()), fields.Code);
            return Finish(*tx, inserted->lastInsertId);
        });
    }

    Result<EquipmentSaved> Update(int64_t id, const models::EquipmentRequest& fields) override {
        return RetryOnConflict(*clock, [&]() -> Result<EquipmentSaved> {
            auto tx = db->Begin(platform::sql::Isolation::ReadCommitted);
            if (!tx) return FailWrap("failed to begin transaction", std::move(tx.error()));
            // The row first, then its new ancestors: the order every edit locks in.
            int64_t found = 0;
            // A missing id is refused before any ancestor is walked. The FOR UPDATE lock keeps the
            // row in place for the rest of the transaction.
            if (auto read = tx->QueryRow(kLockOne, {id}).Scan(found); !read) {
                if (read.error().Is(platform::ErrorCode::NoRows)) return EquipmentSaved{Refusal::EquipmentNotFound, {}};
                return FailWrap("failed to read equipment", std::move(read.error()));
            }
            if (fields.ParentID) {
                // Passing id as the child makes a parent equal to id, or lying beneath it, a
                // ParentCycle.
                auto parent = equipment::CheckParent(*tx, *fields.ParentID, id);
                if (!parent) return platform::Fail(std::move(parent.error()));
                if (*parent != Refusal::None) return EquipmentSaved{*parent, {}};
            }
            // ParentID is always written, so a request without a parent clears the stored one.
            auto updated =
                tx->Exec(kUpdate, {fields.Code, fields.Name, fields.Location, ParentArg(fields.ParentID), fields.Notes,
                                   ActiveArg(fields.Active), equipment::StoredNow(*clock), id});
            if (!updated) return CodeTaken(std::move(updated.error()), fields.Code);
            return Finish(*tx, id);
        });
    }

    // No lock is taken first. On an unknown id the UPDATE changes nothing, and ReadOne's no-rows
    // error then becomes EquipmentNotFound.
    Result<EquipmentSaved> SetActive(int64_t id, bool active) override {
        return RetryOnConflict(*clock, [&]() -> Result<EquipmentSaved> {
            auto tx = db->Begin(platform::sql::Isolation::ReadCommitted);
            if (!tx) return FailWrap("failed to begin transaction", std::move(tx.error()));
            auto updated = tx->Exec(kSetActive, {int64_t{active ? 1 : 0}, equipment::StoredNow(*clock), id});
            if (!updated) return FailWrap("failed to update equipment", std::move(updated.error()));
            auto stored = equipment::ReadOne(*tx, id);
            if (!stored && stored.error().Is(platform::ErrorCode::NoRows))
                return EquipmentSaved{Refusal::EquipmentNotFound, {}};
            if (!stored) return platform::Fail(std::move(stored.error()));
            // Commits only after the row has been read back, so the returned equipment is what
            // this transaction stored.
            if (auto committed = tx->Commit(); !committed) return platform::Fail(std::move(committed.error()));
            return EquipmentSaved{{}, std::move(*stored)};
        });
    }

    // Hands over the repository's own handle and clock.
    Result<models::ImportReport> Import(const std::vector<ImportLine>& lines) override {
        return ImportEquipment(*db, *clock, lines);
    }

  private:
    // Reading before committing means the result shows the write's UpdatedAt and Active as stored.
    // If the read fails, the function returns without committing.
    static Result<EquipmentSaved> Finish(platform::sql::Tx& tx, int64_t id) {
        auto stored = equipment::ReadOne(tx, id);
        if (!stored) return platform::Fail(std::move(stored.error()));
        if (auto committed = tx.Commit(); !committed) return platform::Fail(std::move(committed.error()));
        return EquipmentSaved{{}, std::move(*stored)};
    }

    std::shared_ptr<platform::sql::DB> db;
    std::shared_ptr<const platform::Clock> clock;
};

}  // namespace

// Folds only ASCII A to Z and leaves every other byte as it is. For example, "PUMP-1a" becomes
// "pump-1a".
std::string CodeKey(std::string_view code) {
    std::string key(code);
    for (char& ch : key)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return key;
}

std::shared_ptr<EquipmentRepository> NewEquipmentRepository(std::shared_ptr<platform::sql::DB> db,
                                                            std::shared_ptr<const platform::Clock> clock) {
    return std::make_shared<equipmentRepository>(std::move(db), std::move(clock));
}

std::shared_ptr<TablePresence> NewEquipmentPresence(std::shared_ptr<platform::sql::DB> db,
                                                    std::shared_ptr<const platform::Clock> clock) {
    // The lambda owns the handle. kTableRecheck and the clock set how often a missing table is
    // looked for again, and the text is the warning.
    return std::make_shared<TablePresence>(
        [db = std::move(db)] { return TableExists(*db, "equipment"); }, std::move(clock), kTableRecheck,
        "Warning: table equipment is missing (run workorder-admin migrate); the /api/equipment routes answer 501");
}

}  // namespace repository
