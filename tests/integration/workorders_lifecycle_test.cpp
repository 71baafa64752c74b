// Takes, checklist replacements, completions and deletions together: writes
// of different orders never fail because of each other, a deadlock is
// answered by running the transaction again, and a member is "onjob" exactly
// while an order in progress lists them.

#include <atomic>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "config/db.hpp"
#include "models/workorder_struct.hpp"
#include "platform/sql/sql.hpp"
#include "repository/tx_retry.hpp"
#include "repository/workorder_repository.hpp"
#include "workorders_fixture.hpp"

namespace workorders_test {
namespace {

constexpr const char* kDone = R"({"status":"completed","completed_at_display":"16:00"})";

class WorkordersLifecycleTest : public WorkordersTest {
  protected:
    static int64_t Deadlocks() { return std::stoll(Rows("SHOW GLOBAL STATUS LIKE 'Innodb_deadlocks'").at(0).at(1)); }
    static std::vector<int64_t> Executors(int64_t orderID) {
        std::vector<int64_t> ids;
        for (const auto& row : Rows("SELECT Executors FROM executors WHERE ID = " + std::to_string(orderID)))
            ids.push_back(std::stoll(row.at(0)));
        return ids;
    }
    static HttpResponse ReplaceChecklist(int64_t orderID, const std::vector<std::string>& items,
                                         const std::string& token) {
        boost::json::array list(items.begin(), items.end());
        return SendJson("PUT", "/api/workorders/" + std::to_string(orderID) + "/checklist",
                        boost::json::serialize(boost::json::object{{"checklist_items", list}}), token);
    }

    static std::shared_ptr<platform::sql::DB> OpenHandle() {
        const auto& env = Db().Env();
        config::DatabaseAccount account{env.at("DB_USER"), env.at("DB_PASSWORD"), env.at("DB_HOST"), env.at("DB_PORT"),
                                        env.at("DB_NAME")};
        auto db = platform::sql::DB::Open(account.ConnectionString());
        EXPECT_TRUE(db.has_value());
        return db ? *db : nullptr;
    }
};

// 19 members take 19 orders with two checklist items each while the same
// orders' checklists are replaced, then complete them, five rounds over.
TEST_F(WorkordersLifecycleTest, TakesAndChecklistReplacementsOfDifferentOrdersAllSucceed) {
    constexpr int kMembers = 19;
    constexpr int kRounds = 5;
    std::vector<Caller> members;
    std::vector<int64_t> orders;
    for (int i = 0; i < kMembers; ++i) {
        members.push_back(Operator("member" + std::to_string(i)));
        orders.push_back(CreateOrder(members.back().token));
        Assign(orders.back(), {members.back().id});
    }

    const int64_t deadlocksBefore = Deadlocks();
    std::mutex mu;
    std::vector<std::string> failures;
    auto expect200 = [&](const std::string& what, const HttpResponse& r) {
        if (r.status == 200) return;
        std::lock_guard lock(mu);
        failures.push_back(what + ": " + std::to_string(r.status) + " " + r.body);
    };
    for (int round = 0; round < kRounds; ++round) {
        const std::string tag = "round " + std::to_string(round);
        std::vector<std::function<void()>> jobs;
        for (int i = 0; i < kMembers; ++i) {
            jobs.push_back([&, i] {
                expect200(
                    tag + " take",
                    Take(orders[i], TakeBody({members[i].id}, {tag + " gloves", tag + " lock out"}), members[i].token));
            });
            jobs.push_back([&, i] {
                expect200(tag + " checklist",
                          ReplaceChecklist(orders[i], {tag + " mask", tag + " boots"}, members[i].token));
            });
        }
        AllAtOnce(jobs);
        ASSERT_EQ(failures, std::vector<std::string>{});

        // Every order fully written: its one executor, one whole checklist.
        auto written = Rows(
            "SELECT o.Status, (SELECT GROUP_CONCAT(e.Executors) FROM executors e WHERE e.ID = o.ID), "
            "(SELECT GROUP_CONCAT(s.SafetyChecklist ORDER BY s.SafetyChecklist SEPARATOR '|') FROM safetychecklist s "
            "WHERE s.ID = o.ID) FROM orders o ORDER BY o.ID");
        ASSERT_EQ(written.size(), static_cast<size_t>(kMembers));
        for (int i = 0; i < kMembers; ++i) {
            EXPECT_EQ(written[i][0], "progress") << i;
            EXPECT_EQ(written[i][1], std::to_string(members[i].id)) << i;
            EXPECT_TRUE(written[i][2] == tag + " gloves|" + tag + " lock out" ||
                        written[i][2] == tag + " boots|" + tag + " mask")
                << written[i][2];
        }
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM members WHERE Status = 'onjob'"), std::to_string(kMembers));

        jobs.clear();
        for (int i = 0; i < kMembers; ++i)
            jobs.push_back([&, i] { expect200(tag + " complete", Complete(orders[i], kDone, members[i].token)); });
        AllAtOnce(jobs);
        ASSERT_EQ(failures, std::vector<std::string>{});
        EXPECT_EQ(Breaches(), std::vector<std::string>{});
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM members WHERE Status = 'standby'"), std::to_string(kMembers));
    }
    // Not a condition of the test: how often the database still chose a victim.
    std::cout << "[ measure  ] InnoDB deadlocks during " << kRounds << " rounds: " << Deadlocks() - deadlocksBefore
              << std::endl;
}

// A take waits for a member's row that another transaction holds, and that
// transaction then waits for the take's order row: the database ends the
// lighter take, which runs again once the way is free.
TEST_F(WorkordersLifecycleTest, ADeadlockedTakeRunsAgainAndOtherFailuresDoNot) {
    auto handle = OpenHandle();
    ASSERT_TRUE(handle);
    // The pauses between runs pass on a set clock: they move it, not the test.
    auto clock = std::make_shared<platform::ManualClock>();
    const auto start = clock->Now();
    auto repo = repository::NewWorkOrderRepository(handle, clock, repository::NewOrderHistory(handle, clock));

    auto alice = Operator("alice");
    const int64_t order = CreateOrder(alice.token);
    Assign(order, {alice.id});
    auto blockerHandle = OpenHandle();
    auto blocker = blockerHandle->Begin();
    ASSERT_TRUE(blocker) << blocker.error().Text();
    // Rows written make the blocker the heavier transaction, so the database
    // picks the take as the deadlock's victim.
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(blocker->Exec("INSERT INTO safetychecklist (ID, SafetyChecklist) VALUES (?, ?)",
                                  {int64_t{999999}, std::string_view("ballast")}));
    ASSERT_TRUE(blocker->Exec("SELECT Status FROM members WHERE ID = ? FOR UPDATE", {alice.id}));

    const int64_t deadlocksBefore = Deadlocks();
    repository::LifecycleOutcome taken;
    std::thread taker([&] {
        models::TakeWorkOrder req{std::vector<int64_t>{alice.id}, std::vector<std::string>{"gloves"}, "progress"};
        taken = repo->TakeOrder(order, alice.id, req);
    });
    bool waiting = false;
    for (int i = 0; i < 200 && !waiting; ++i) {
        waiting = Scalar("SELECT COUNT(*) FROM information_schema.INNODB_TRX WHERE trx_state = 'LOCK WAIT'") == "1";
        if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(waiting);
    auto closed = blocker->Exec("UPDATE orders SET Priority = 'low' WHERE ID = ?", {order});
    EXPECT_TRUE(closed) << closed.error().Text();
    EXPECT_EQ(Deadlocks(), deadlocksBefore + 1);
    EXPECT_TRUE(blocker->Commit());
    taker.join();

    ASSERT_TRUE(taken) << taken.error().error.Text();
    EXPECT_EQ(*taken, repository::Refusal::None);
    // One pause before the second run: 1 to 4 ms.
    const auto paused = clock->Now() - start;
    EXPECT_GE(paused, std::chrono::milliseconds(1));
    EXPECT_LE(paused, std::chrono::milliseconds(4));
    EXPECT_EQ(MemberStatus(alice.id), "onjob");
    EXPECT_EQ(Executors(order), std::vector<int64_t>{alice.id});
    EXPECT_EQ(Scalar("SELECT Priority FROM orders WHERE ID = " + std::to_string(order)), "low");
    if (!TestDatabase::OtherSchema()) {
        EXPECT_EQ(
            Rows("SELECT Kind, MemberID FROM order_events WHERE OrderID = " + std::to_string(order) + " ORDER BY ID"),
            (std::vector<std::vector<std::string>>{{"create", std::to_string(alice.id)},
                                                   {"take", std::to_string(alice.id)}}))
            << "the run the deadlock ended left no event; the run that committed left one";
    }

    // A refusal is decided after one run and names what it is about.
    models::TakeWorkOrder unknown{std::vector<int64_t>{4242}, std::nullopt, "progress"};
    auto refused = repo->TakeOrder(order, alice.id, unknown);
    ASSERT_TRUE(refused) << refused.error().error.Text();
    EXPECT_EQ(*refused, repository::Refusal::UnknownMember);
    EXPECT_EQ(refused->subject, "4242");
    Db().Exec("ALTER TABLE safetychecklist RENAME TO safetychecklist_away");
    auto missing = repo->UpdateSafetyChecklist(order, {"x"}, alice.id);
    Db().Exec("ALTER TABLE safetychecklist_away RENAME TO safetychecklist");
    EXPECT_FALSE(missing);
    EXPECT_EQ(clock->Now() - start, paused) << "no pause after a refusal or another failure";
}

// The three ways a member's status went wrong, each as a row: the steps and
// the statuses of members a, b and c afterwards. Orders A and B start
// pending with a, b and c as their executors and one checklist item.
TEST_F(WorkordersLifecycleTest, ReleasedMembersStayOnTheJobOnlyWhileAnotherOrderInProgressListsThem) {
    struct Step {
        std::string op;  // take, complete or delete
        char order;
        std::string executors;  // member letters, for a take
        char caller;
        int status;
    };
    struct Case {
        std::string name;
        std::vector<Step> steps;
        std::string statuses;  // of a, b and c: o for "onjob", s for "standby"
    };
    const Case cases[] = {
        {"completing an order again while its member works on another",
         {{"take", 'A', "a", 'a', 200},
          {"complete", 'A', "", 'a', 200},
          {"take", 'B', "a", 'a', 200},
          {"complete", 'A', "", 'a', 200}},
         "oss"},
        {"completing a pending order whose member works on another",
         {{"take", 'B', "ab", 'a', 200}, {"complete", 'A', "", 'a', 200}},
         "oos"},
        {"deleting an order in progress", {{"take", 'A', "ab", 'a', 200}, {"delete", 'A', "", 'a', 200}}, "sss"},
        {"a member freed by deletion can be taken again",
         {{"take", 'A', "ab", 'a', 200}, {"delete", 'A', "", 'a', 200}, {"take", 'B', "a", 'a', 200}},
         "oss"},
        {"a re-take that drops executors", {{"take", 'A', "ab", 'a', 200}, {"take", 'A', "c", 'a', 200}}, "sso"},
        {"a re-take that keeps a busy executor is refused and changes nothing",
         {{"take", 'A', "ab", 'a', 200}, {"take", 'A', "ac", 'a', 409}},
         "oos"},
        {"completing an order releases only members no other order in progress lists",
         {{"take", 'A', "a", 'a', 200}, {"take", 'B', "b", 'b', 200}, {"complete", 'A', "", 'a', 200}},
         "sos"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Db().Reset();
        auto admin = Admin("boss");
        std::map<char, Caller> members{
            {'a', Operator("a-member")}, {'b', Operator("b-member")}, {'c', Operator("c-member")}};
        std::map<char, int64_t> orders;
        for (char name : {'A', 'B'}) {
            orders[name] = CreateOrder(admin.token);
            Assign(orders[name], {members['a'].id, members['b'].id, members['c'].id});
            Db().Exec("INSERT INTO safetychecklist (ID, SafetyChecklist) VALUES (" + std::to_string(orders[name]) +
                      ", 'gloves')");
        }
        for (const auto& step : c.steps) {
            const int64_t order = orders[step.order];
            const std::string& token = members[step.caller].token;
            HttpResponse r;
            if (step.op == "take") {
                std::vector<int64_t> ids;
                for (char m : step.executors) ids.push_back(members[m].id);
                r = Take(order, TakeBody(ids, {"gloves"}), token);
            } else if (step.op == "complete") {
                r = Complete(order, kDone, token);
            } else {
                r = SendJson("DELETE", "/api/workorders/" + std::to_string(order), "", admin.token);
            }
            ASSERT_EQ(r.status, step.status) << step.op << " " << step.order << ": " << r.body;
        }
        std::string statuses;
        for (char m : {'a', 'b', 'c'}) statuses += MemberStatus(members[m].id) == "onjob" ? 'o' : 's';
        EXPECT_EQ(statuses, c.statuses);
        EXPECT_EQ(Breaches(), std::vector<std::string>{});
    }
}

// Long random runs of creations, takes, re-takes, completions, checklist
// replacements and deletions, partly at the same time; the rule is checked
// against the tables after every step.
TEST_F(WorkordersLifecycleTest, RandomSequencesKeepEveryMemberOnTheJobExactlyWhileAnOrderInProgressListsThem) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };

    auto admin = Admin("boss");
    std::vector<Caller> members;
    for (int i = 0; i < 7; ++i) members.push_back(Operator("op" + std::to_string(i)));
    std::map<int64_t, Caller> byId;
    for (const auto& m : members) byId[m.id] = m;
    std::vector<int64_t> orders;

    // Chooses one step from the tables' state now; the returned job sends it
    // and says what went wrong, if anything.
    auto nextStep = [&]() -> std::pair<std::string, std::function<std::string()>> {
        const size_t kind = pick(12);
        if (orders.empty() || kind < 2) {
            const int64_t order = CreateOrder(admin.token);
            Assign(order, {members[pick(members.size())].id});
            orders.push_back(order);
            return {"create " + std::to_string(order), [] { return std::string(); }};
        }
        const int64_t order = orders[pick(orders.size())];
        const std::string id = std::to_string(order);
        if (kind == 2) {
            std::erase(orders, order);
            return {"delete " + id, [=] {
                        auto r = SendJson("DELETE", "/api/workorders/" + id, "", admin.token);
                        return r.status == 200 ? std::string() : "answered " + std::to_string(r.status) + r.body;
                    }};
        }
        auto executors = Executors(order);
        if (executors.empty()) return {"skip " + id, [] { return std::string(); }};
        const Caller caller = byId[executors[pick(executors.size())]];
        if (kind < 8) {
            std::vector<int64_t> chosen;
            for (size_t n = pick(4); n > 0; --n) chosen.push_back(members[pick(members.size())].id);
            std::vector<std::string> items;
            for (size_t n = pick(3); n > 0; --n) items.push_back("item " + std::to_string(pick(100)));
            std::string body = TakeBody(chosen, items);
            return {"take " + id + " " + body, [=] {
                        auto r = Take(order, body, caller.token);
                        // 409: a listed member is busy; 403: the order changed hands;
                        // 404: a delete of the same batch came first.
                        return r.status == 200 || r.status == 409 || r.status == 403 || r.status == 404
                                   ? std::string()
                                   : "answered " + std::to_string(r.status) + r.body;
                    }};
        }
        if (kind < 11) {
            return {"complete " + id, [=] {
                        auto r = Complete(order, kDone, caller.token);
                        // 400: no checklist; 403: the order changed hands meanwhile;
                        // 404: a delete of the same batch came first.
                        return r.status == 200 || r.status == 400 || r.status == 403 || r.status == 404
                                   ? std::string()
                                   : "answered " + std::to_string(r.status) + r.body;
                    }};
        }
        return {"checklist " + id, [=] {
                    auto r = ReplaceChecklist(order, {"mask"}, caller.token);
                    // 404: a delete of the same batch came first.
                    return r.status == 200 || r.status == 404 ? std::string()
                                                              : "answered " + std::to_string(r.status) + r.body;
                }};
    };

    for (int n = 0; n < 60; ++n) {
        auto step = nextStep();
        ASSERT_EQ(step.second(), "") << step.first;
        ASSERT_EQ(Breaches(), std::vector<std::string>{}) << "after step " << n << ": " << step.first;
    }
    for (int batch = 0; batch < 15; ++batch) {
        std::vector<std::string> what;
        std::vector<std::string> outcomes(4);
        std::vector<std::function<void()>> jobs;
        for (size_t i = 0; i < outcomes.size(); ++i) {
            auto step = nextStep();
            what.push_back(step.first);
            jobs.push_back([&outcomes, i, job = step.second] { outcomes[i] = job(); });
        }
        AllAtOnce(jobs);
        for (size_t i = 0; i < outcomes.size(); ++i) ASSERT_EQ(outcomes[i], "") << what[i];
        std::string together;
        for (const auto& w : what) together += w + "; ";
        ASSERT_EQ(Breaches(), std::vector<std::string>{}) << "after batch " << batch << ": " << together;
    }
}

}  // namespace
}  // namespace workorders_test
