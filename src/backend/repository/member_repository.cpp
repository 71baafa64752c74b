#include "repository/member_repository.hpp"

#include "platform/log/log.hpp"

namespace repository {
namespace {

using platform::Result;
using platform::Status;

constexpr std::string_view kInsertMember =
    "INSERT INTO members (Name, Password, Role, Status, Avatar) VALUES (?, ?, ?, ?, ?)";
constexpr std::string_view kSelectAllMembers = "SELECT ID, Name, Role, Status, Avatar FROM members";
constexpr std::string_view kSelectMemberByName =
    "SELECT ID, Name, Password, Role, Status, Avatar FROM members WHERE Name = ?";
constexpr std::string_view kSelectMemberByID =
    "SELECT ID, Name, Password, Role, Status, Avatar FROM members WHERE ID = ?";
constexpr std::string_view kCountAssignment = "SELECT COUNT(*) FROM executors WHERE ID = ? AND Executors = ?";

std::unexpected<platform::Error> NoHandle() {
    return platform::Fail("sql: no database connection", platform::ErrorCode::DatabaseClosed);
}

Result<models::Member> ScanMember(platform::sql::Row row) {
    models::Member m;
    if (auto st = row.Scan(m.ID, m.Name, m.Password, m.Role, m.Status, m.Avatar); !st)
        return std::unexpected(std::move(st.error()));
    return m;
}

}  // namespace

Status memberRepository::CreateMember(models::Member& member) {
    if (!db) return NoHandle();
    auto res = db->Exec(kInsertMember, {member.Name, member.Password, member.Role, member.Status, member.Avatar});
    if (!res) return std::unexpected(std::move(res.error()));
    member.ID = res->lastInsertId;
    return {};
}

Result<std::optional<std::vector<models::Member>>> memberRepository::GetAllMembers() {
    if (!db) return NoHandle();
    auto rows = db->Query(kSelectAllMembers);
    if (!rows) return std::unexpected(std::move(rows.error()));

    std::optional<std::vector<models::Member>> members;
    while (rows->Next()) {
        models::Member m;
        if (auto st = rows->Scan(m.ID, m.Name, m.Role, m.Status, m.Avatar); !st) {
            platform::log::Printf("Error scanning member row: {}", st.error().Text());
            return std::unexpected(std::move(st.error()));
        }
        if (!members) members.emplace();
        members->push_back(std::move(m));
    }
    // A connection lost mid-result ends Next() early; that must not pass as a
    // shorter list.
    if (auto st = rows->Err(); !st) return std::unexpected(std::move(st.error()));
    return members;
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

std::shared_ptr<MemberRepository> NewMemberRepository(std::shared_ptr<platform::sql::DB> db) {
    return std::make_shared<memberRepository>(std::move(db));
}

}  // namespace repository
