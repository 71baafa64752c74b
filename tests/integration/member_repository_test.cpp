// The member repository in-process against a real MariaDB.

#include "repository/member_repository.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "config/settings.hpp"
#include "platform/json/json.hpp"
#include "platform/sql/sql.hpp"
#include "repository/workorder_repository.hpp"
#include "support/database.hpp"

namespace {

using repository::MemberRepository;
using testing_support::TestDatabase;

class MemberRepositoryTest : public ::testing::Test {
  protected:
    // Exports every variable of the test database's environment, overwriting any already set,
    // before the account is read and the handle opened. An ASSERT failure here returns from the
    // function early and leaves handle_ empty for the whole suite.
    static void SetUpTestSuite() {
        for (const auto& [key, value] : TestDatabase::Get().Env()) setenv(key.c_str(), value.c_str(), 1);
        auto db = platform::sql::DB::Open(config::ReadDatabaseAccount()->ConnectionString());
        ASSERT_TRUE(db.has_value()) << db.error().Text();
        handle_ = *db;
    }
    // Drops the suite's reference to the shared handle once the last test of the suite has run.
    static void TearDownTestSuite() { handle_.reset(); }
    // Each test starts from the state Reset leaves; the first test relies on this when it expects
    // the first two members it creates to get IDs 1 and 2.
    void SetUp() override {
        db().Reset();
        // A new repository per test, built on the one handle shared by the suite.
        repo_ = repository::NewMemberRepository(handle_, platform::NewSteadyClock());
    }

    static TestDatabase& db() { return TestDatabase::Get(); }
    // Every member made here has ID 0 and the same password, role, status and avatar; the tests
    // below compare what they read back against these values.
    static models::Member Make(std::string name) {
        return {0, std::move(name), "$2a$10$hash", "Operator", "standby", "a.png"};
    }

    // Static so the handle opened once in SetUpTestSuite serves every test of the suite; it is
    // defined just below the class.
    static std::shared_ptr<platform::sql::DB> handle_;
    std::shared_ptr<MemberRepository> repo_;
};

std::shared_ptr<platform::sql::DB> MemberRepositoryTest::handle_;

// CreateMember writes the new row's ID back into the member it is given, replacing whatever ID the
// caller set: the preset 7 comes back as 1.
TEST_F(MemberRepositoryTest, CreateOverwritesTheIdAndLookupsReadEveryField) {
    models::Member alice = Make("alice");
    alice.ID = 7;
    ASSERT_TRUE(repo_->CreateMember(alice).has_value());
    EXPECT_EQ(alice.ID, 1);
    models::Member bob = Make("bob");
    ASSERT_TRUE(repo_->CreateMember(bob).has_value());
    EXPECT_EQ(bob.ID, 2);

    // The row read by name must carry the stored password and avatar, not only the ID.
    auto byName = repo_->GetMemberByName("bob");
    ASSERT_TRUE(byName.has_value()) << byName.error().Text();
    EXPECT_EQ(byName->ID, 2);
    EXPECT_EQ(byName->Password, "$2a$10$hash");
    EXPECT_EQ(byName->Avatar, "a.png");

    auto byID = repo_->GetMemberByID(1);
    ASSERT_TRUE(byID.has_value());
    EXPECT_EQ(byID->Name, "alice");
    EXPECT_EQ(byID->Role, "Operator");
    EXPECT_EQ(byID->Status, "standby");

    // A name that merely contains SQL stays a value.
    EXPECT_FALSE(repo_->GetMemberByName("x' OR '1'='1").has_value());
}

TEST_F(MemberRepositoryTest, MissingMembersGiveTheNoRowsError) {
    // Both lookups report a missing row the same way: an error matching ErrorCode::NoRows whose
    // text is "sql: no rows in result set".
    for (auto result : {repo_->GetMemberByName("nobody"), repo_->GetMemberByID(42)}) {
        ASSERT_FALSE(result.has_value());
        EXPECT_TRUE(result.error().Is(platform::ErrorCode::NoRows));
        EXPECT_EQ(result.error().Text(), "sql: no rows in result set");
    }
}

TEST_F(MemberRepositoryTest, ListIsWrittenAsNullWhenEmptyAndNeverCarriesPasswords) {
    // On a reset database the list is empty, and Encode writes an empty list as "null" rather than
    // "[]".
    auto empty = repo_->GetAllMembers();
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(platform::json::Encode(*empty), "null");

    // Members are created out of name order; only the count and the fields are checked, not the
    // order of the list.
    for (auto name : {"carol", "alice", "bob"}) {
        auto m = Make(name);
        ASSERT_TRUE(repo_->CreateMember(m).has_value());
    }
    auto all = repo_->GetAllMembers();
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->size(), 3u);
    // The listing leaves Password empty for every member while still filling the other columns.
    for (const auto& m : *all) {
        EXPECT_EQ(m.Password, "");
        EXPECT_EQ(m.Avatar, "a.png");
    }
}

TEST_F(MemberRepositoryTest, ANullColumnFailsTheReadAndIsLogged) {
    auto alice = Make("alice");
    ASSERT_TRUE(repo_->CreateMember(alice).has_value());
    // Written straight to the table, past the repository, so the row holds a NULL the model's
    // string field cannot take.
    db().Exec("UPDATE members SET Avatar = NULL");

    // Capturing starts before the call so the log line it writes is caught.
    testing::internal::CaptureStderr();
    auto all = repo_->GetAllMembers();
    std::string log = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(all.has_value());
    // The log must hold the prefix followed by exactly the text of the returned error.
    EXPECT_NE(log.find("Error scanning member row: " + all.error().Text()), std::string::npos) << log;

    // The single-row lookups fail on the same NULL column too.
    EXPECT_FALSE(repo_->GetMemberByID(alice.ID).has_value());
    EXPECT_FALSE(repo_->GetMemberByName("alice").has_value());
}

TEST_F(MemberRepositoryTest, AssignmentCountsAnyNumberOfExecutorRows) {
    // Order 5 has two identical rows for member 1, so IsMemberAssigned must not expect exactly one
    // row. Cases: (5,1) true despite the duplicate, (6,2) true, (5,2) false because the order
    // exists but has no such executor, (99,1) false with no rows at all, still as a value rather
    // than an error.
    db().Exec("INSERT INTO executors (ID, Executors) VALUES (5, 1), (5, 1), (6, 2)");
    struct Case {
        int64_t order, member;
        bool assigned;
    };
    for (auto c : {Case{5, 1, true}, Case{6, 2, true}, Case{5, 2, false}, Case{99, 1, false}}) {
        auto r = repo_->IsMemberAssigned(c.order, c.member);
        ASSERT_TRUE(r.has_value()) << r.error().Text();
        EXPECT_EQ(*r, c.assigned) << c.order << "/" << c.member;
    }
}

// The throttle's name key is the name as the Name column's collation
// compares it: equal for the spellings a lookup takes as one name.
TEST_F(MemberRepositoryTest, NameKeysAreEqualExactlyForNamesTheColumnTakesAsEqual) {
    // On failure the helper records a non-fatal failure and returns an empty string, so the
    // comparisons that follow still run.
    auto key = [&](const std::string& name) {
        auto k = repo_->NameKey(name);
        EXPECT_TRUE(k) << k.error().Text();
        return k ? *k : std::string();
    };
    const std::string zoe = key("Zoë");
    // A non-empty key keeps the checks below from passing by comparing two empty strings.
    EXPECT_FALSE(zoe.empty());
    for (const char* same : {"zoe", "ZOE", "ZOË", "ＺＯＥ"}) EXPECT_EQ(key(same), zoe) << same;
    for (const char* other : {"Zoey", "Zo", "Chloe"}) EXPECT_NE(key(other), zoe) << other;
    // Whatever matches a lookup has the lookup's key.
    db().Exec(
        "INSERT INTO members (Name, Password, Role, Status, Avatar) VALUES ('Zoë', 'h', 'Operator', 'standby', '')");
    // Spellings whose keys equal the key of "Zoë" must also find the row stored as 'Zoë' through a
    // lookup by name.
    for (const char* same : {"zoe", "ＺＯＥ"}) EXPECT_TRUE(repo_->GetMemberByName(same)) << same;
}

// Every operation of both repositories on a pool of one connection: one that
// asked for a second connection while holding the first would wait for it
// (for ever, were it not for the deadline here).
TEST_F(MemberRepositoryTest, NoOperationHoldsTwoPooledConnectionsAtOnce) {
    // A handle of its own, capped at one open connection, so any operation that asks for a second
    // connection while holding the first blocks.
    auto opened = platform::sql::DB::Open(config::ReadDatabaseAccount()->ConnectionString());
    ASSERT_TRUE(opened) << opened.error().Text();
    std::shared_ptr<platform::sql::DB> one = *opened;
    one->SetMaxOpenConns(1);
    auto members = repository::NewMemberRepository(one, platform::NewSteadyClock());
    // Asking whether the history and recorder tables are there must not
    // take a second connection either.
    auto history = repository::NewOrderHistory(one, platform::NewSteadyClock());
    auto orders = repository::NewWorkOrderRepository(one, platform::NewSteadyClock(), history);
    auto events =
        repository::NewHistoryRepository(one, platform::NewSteadyClock(), history,
                                         repository::NewOrderRecordersPresence(one, platform::NewSteadyClock()));
    // Seed rows: ann and bob become members 1 and 2, two pending orders, order 1 with executor 1,
    // order 2 with executors 1 and 2, and one checklist item for each order.
    db().Exec(
        "INSERT INTO members (Name, Password, Role, Status, Avatar) VALUES ('ann','h','Operator','standby','a'),"
        " ('bob','h','Admin','standby','b');"
        "INSERT INTO orders (Priority, Status) VALUES ('low','pending'), ('high','pending');"
        "INSERT INTO executors (ID, Executors) VALUES (1, 1), (2, 1), (2, 2);"
        "INSERT INTO safetychecklist (ID, SafetyChecklist) VALUES (1, 'gloves'), (2, 'boots')");

    models::Member carol = Make("carol");
    // Executors 1 and 2, the checklist item "mask", status "progress".
    models::TakeWorkOrder take{std::vector<int64_t>{1, 2}, std::vector<std::string>{"mask"}, "progress"};
    models::WorkOrderRequest created;
    created.Priority = "low";
    created.Status = "pending";
    struct Operation {
        std::string name;
        std::function<bool()> run;
    };
    // The operations run in list order on shared data; DeleteOrder of order 2 comes last, after
    // every write to that order.
    const std::vector<Operation> operations = {
        {"GetAllMembers", [&] { return members->GetAllMembers().has_value(); }},
        {"GetMemberByID", [&] { return members->GetMemberByID(1).has_value(); }},
        {"GetMemberByName", [&] { return members->GetMemberByName("ann").has_value(); }},
        {"IsMemberAssigned", [&] { return members->IsMemberAssigned(2, 1).has_value(); }},
        {"NameKey", [&] { return members->NameKey("Ann").has_value(); }},
        {"CreateMember", [&] { return members->CreateMember(carol).has_value(); }},
        {"GetAllTasks", [&] { return orders->GetAllTasks().has_value(); }},
        {"GetTasksByExecutor", [&] { return orders->GetTasksByExecutor(1).has_value(); }},
        {"GetKaizenMetrics", [&] { return orders->GetKaizenMetrics().has_value(); }},
        {"GetSafetyChecklist", [&] { return orders->GetSafetyChecklist(1).has_value(); }},
        {"GetTasksRecordedBy",
         [&] { return TestDatabase::OtherSchema() || orders->GetTasksRecordedBy(1).has_value(); }},
        {"CreateTask",
         [&] {
             // With the other schema there is no recorder to name, so the order is created without
             // one.
             const auto recorder = TestDatabase::OtherSchema() ? std::nullopt : std::optional<int64_t>(1);
             return orders->CreateTask(created, recorder, 1).has_value();
         }},
        {"TakeOrder",
         [&] {
             auto taken = orders->TakeOrder(2, 1, take);
             return taken && *taken == repository::Refusal::None;
         }},
        {"UpdateSafetyChecklist",
         [&] {
             auto updated = orders->UpdateSafetyChecklist(2, {"mask", "boots"}, 1);
             return updated && *updated == repository::Refusal::None;
         }},
        {"CompleteOrder",
         [&] {
             auto completed = orders->CompleteOrder(2, 1, {"completed", "now"}, std::nullopt);
             return completed && *completed == repository::Refusal::None;
         }},
        {"ReadHistory",
         [&] {
             return TestDatabase::OtherSchema() || events->ReadHistory(2, {1, false}).has_value();
         }},
        {"AddComment",
         [&] {
             if (TestDatabase::OtherSchema()) return true;
             auto added = events->AddComment(2, {1, false}, "seal kit ordered");
             return added && added->refused == repository::Refusal::None;
         }},
        {"DeleteOrder", [&] { return orders->DeleteOrder(2, 2).has_value(); }},
    };
    for (const auto& operation : operations) {
        // Each operation runs on its own thread so a blocked one can be timed out instead of
        // hanging the test.
        auto done = std::async(std::launch::async, operation.run);
        if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << operation.name << " waits for a second connection";
            (void)one->Close();  // wakes the waiter so the test can end
            // Waits for the woken operation to return before the locals it captures by reference
            // go out of scope.
            done.wait();
            return;
        }
        EXPECT_TRUE(done.get()) << operation.name;
        // A wait that ended before the deadline still counts: the pool must record no waits at all
        // after each operation.
        EXPECT_EQ(one->GetStats().waitCount, 0) << operation.name;
    }
    // Order 2 being gone shows that DeleteOrder, the last write, really ran.
    EXPECT_EQ(db().Query("SELECT COUNT(*) FROM orders WHERE ID = 2")[0][0], "0") << "every write ran";
}

TEST(MemberRepositoryWithoutDatabase, EveryOperationFailsAtOnce) {
    // With a null handle every operation, reads and writes alike, must return an error instead of
    // a value.
    auto repo = repository::NewMemberRepository(nullptr, platform::NewSteadyClock());
    models::Member m;
    EXPECT_FALSE(repo->CreateMember(m).has_value());
    EXPECT_FALSE(repo->GetAllMembers().has_value());
    EXPECT_FALSE(repo->GetMemberByID(1).has_value());
    EXPECT_FALSE(repo->GetMemberByName("a").has_value());
    EXPECT_FALSE(repo->IsMemberAssigned(1, 1).has_value());
    EXPECT_FALSE(repo->NameKey("a").has_value());
}

}  // namespace
