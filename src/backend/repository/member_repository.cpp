#include "repository/member_repository.hpp"

#include "platform/log/log.hpp"
#include "repository/read_rows.hpp"
#include "repository/tx_retry.hpp"

namespace repository {
namespace {

using platform::Result;
using platform::Status;

constexpr auto kMemberColumns = models::ColumnsOf<models::Member>();
// The list leaves the password hash (the third column) unread.
constexpr auto kListedMemberColumns = std::apply(
    [](auto id, auto name, auto /*password*/, auto... rest) { return platform::sql::Columns(id, name, rest...); },
    kMemberColumns.columns);

const std::string kInsertMember = models::InsertInto<models::Member>();
const std::string kSelectAllMembers = platform::sql::Select(kListedMemberColumns, "FROM members");
const std::string kSelectMemberByName = platform::sql::Select(kMemberColumns, "FROM members WHERE Name = ?");
const std::string kSelectMemberByID = platform::sql::Select(kMemberColumns, "FROM members WHERE ID = ?");
constexpr std::string_view kCountAssignment = "SELECT COUNT(*) FROM executors WHERE ID = ? AND Executors = ?";
// A union's column takes the collation of the Name column (an implicit
// collation outranks a parameter's), so the weights are those the database
// compares names by, whatever collation the table was made with.
constexpr std::string_view kNameWeight =
    "SELECT HEX(WEIGHT_STRING(n)) FROM (SELECT Name AS n FROM members WHERE 1 = 0 UNION ALL SELECT ?) AS names";

std::unexpected<platform::Error> NoHandle() {
    return platform::Fail("sql: no database connection", platform::ErrorCode::DatabaseClosed);
}

Result<models::Member> ScanMember(platform::sql::Row row) {
    models::Member m;
    if (auto st = row.Scan(m, kMemberColumns); !st) return std::unexpected(std::move(st.error()));
    return m;
}

}  // namespace

Status memberRepository::CreateMember(models::Member& member) {
    if (!db) return NoHandle();
    // Inserts of one name at the same moment wait for each other at the
    // name's unique key, where the database may end one as a deadlock; run
    // again, it creates the member or finds the name taken.
    auto res = RetryOnConflict(*clock, [&] {
        const auto values = models::ValuesOf(member);
        return db->Exec(kInsertMember, std::span<const platform::sql::Arg>(values));
    });
    if (!res) return std::unexpected(std::move(res.error()));
    member.ID = res->lastInsertId;
    return {};
}

Result<std::vector<models::Member>> memberRepository::GetAllMembers() {
    if (!db) return NoHandle();
    auto rows = db->Query(kSelectAllMembers);
    if (!rows) return std::unexpected(std::move(rows.error()));
    // A connection lost mid-result ends the rows early; that must not pass as
    // a shorter list.
    return ReadAll(*rows, kListedMemberColumns, {.scanLog = "Error scanning member row"});
}

Result<models::Member> memberRepository::GetMemberByID(int64_t id) {
    if (!db) return NoHandle();
    return ScanMember(db->QueryRow(kSelectMemberByID, {id}));
}

Result<models::Member> memberRepository::GetMemberByName(std::string_view name) {
    if (!db) return NoHandle();
    return ScanMember(db->QueryRow(kSelectMemberByName, {name}));
}

Result<bool> memberRepository::IsMemberAssigned(int64_t orderID, int64_t memberID) {
    if (!db) return NoHandle();
    int64_t count = 0;
    if (auto st = db->QueryRow(kCountAssignment, {orderID, memberID}).Scan(count); !st)
        return std::unexpected(std::move(st.error()));
    return count > 0;
}

Result<std::string> memberRepository::NameKey(std::string_view name) {
    if (!db) return NoHandle();
    std::string key;
    if (auto st = db->QueryRow(kNameWeight, {name}).Scan(key); !st) return std::unexpected(std::move(st.error()));
    return key;
}

std::shared_ptr<MemberRepository> NewMemberRepository(std::shared_ptr<platform::sql::DB> db,
                                                      std::shared_ptr<const platform::Clock> clock) {
    return std::make_shared<memberRepository>(std::move(db), std::move(clock));
}

}  // namespace repository
