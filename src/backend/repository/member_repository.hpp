#pragma once
// Member accounts in the `members` table, and whether a member is one of a
// work order's executors. Every operation is one statement on the shared
// pooled handle; errors come back exactly as the database client reports them.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "models/member_struct.hpp"
#include "platform/clock.hpp"
#include "platform/result.hpp"
#include "platform/sql/sql.hpp"

namespace repository {

class MemberRepository {
  public:
    virtual ~MemberRepository() = default;

    // Inserts the member and stores the generated id in member.ID.
    virtual platform::Status CreateMember(models::Member& member) = 0;
    // Every member without its password, in the database's order; empty
    // (written as null) when the table is empty.
    virtual platform::Result<std::vector<models::Member>> GetAllMembers() = 0;
    // The member with all six fields (Password holds the stored hash); the
    // no-rows error (ErrorCode::NoRows) when no row matches.
    virtual platform::Result<models::Member> GetMemberByID(int64_t id) = 0;
    // As GetMemberByID; names compare under the column's collation.
    virtual platform::Result<models::Member> GetMemberByName(std::string_view name) = 0;
    // True when at least one executor row links the member to the order.
    virtual platform::Result<bool> IsMemberAssigned(int64_t orderID, int64_t memberID) = 0;
    // The name's sort key under the collation of the members' Name column,
    // as hexadecimal text: names that the database takes for the same name
    // (letter case, accents, widths) have the same key.
    virtual platform::Result<std::string> NameKey(std::string_view name) = 0;
};

// The MySQL implementation over one handle.
class memberRepository final : public MemberRepository {
  public:
    memberRepository(std::shared_ptr<platform::sql::DB> database, std::shared_ptr<const platform::Clock> timeSource)
        : db(std::move(database)), clock(std::move(timeSource)) {}

    platform::Status CreateMember(models::Member& member) override;
    platform::Result<std::vector<models::Member>> GetAllMembers() override;
    platform::Result<models::Member> GetMemberByID(int64_t id) override;
    platform::Result<models::Member> GetMemberByName(std::string_view name) override;
    platform::Result<bool> IsMemberAssigned(int64_t orderID, int64_t memberID) override;
    platform::Result<std::string> NameKey(std::string_view name) override;

  private:
    // Null when the process has no database handle at all: every operation
    // then fails at once, as on a closed handle.
    std::shared_ptr<platform::sql::DB> db;
    std::shared_ptr<const platform::Clock> clock;
};

// Cannot fail and does not touch the database. `db` may be null. Retries of a
// write pause on clock.
std::shared_ptr<MemberRepository> NewMemberRepository(std::shared_ptr<platform::sql::DB> db,
                                                      std::shared_ptr<const platform::Clock> clock);

}  // namespace repository
