// The pooled handle against a real MariaDB: statements, scanning, errors,
// transactions, the pool's limits and broken connections.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sql/sql.hpp"
#include "support/database.hpp"

namespace {

using platform::ErrorCode;
using platform::sql::DB;
using platform::sql::Tx;
using testing_support::TestDatabase;

// Exercises platform::sql::DB against the shared test server, with each test opening its own
// handle on a freshly reset database: statements and their results, typed parameters and scanning,
// error texts, transactions, the per-connection statement cache, pool limits and waiters,
// connection lifetime, and sessions killed by the server. TestDSN builds a connection string from
// the server's settings plus a parameter suffix, and OpenTestDB opens a handle from it. Eventually
// polls a condition for up to 60 seconds. ConnectionId asks which server session a handle or
// transaction runs on, and ServerHasConnection checks the server's process list, so tests can set
// the pool's view against the server's.
std::string TestDSN(const std::string& params = "?charset=utf8mb4&parseTime=True&loc=Local") {
    const auto& env = TestDatabase::Get().Env();
    return fmt::format("{}:{}@tcp({}:{})/{}{}", env.at("DB_USER"), env.at("DB_PASSWORD"), env.at("DB_HOST"),
                       env.at("DB_PORT"), env.at("DB_NAME"), params);
}

std::shared_ptr<DB> OpenTestDB() {
    // Open succeeds even for strings that cannot connect, as
    // ConnectFailuresCarryTheClientsTextButNoPassword shows; failures appear on first use.
    auto db = DB::Open(TestDSN());
    EXPECT_TRUE(db) << db.error().Text();
    return *db;
}

// Polls a condition that another thread or the server makes true.
template <class Condition>
bool Eventually(Condition condition) {
    // The 60-second bound keeps a condition that never comes true from hanging the test, and the 5
    // ms poll ends the wait soon after it does.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Works on both a DB and a Tx, so a test can learn which server session a transaction holds; 0 is
// returned when the scan fails.
template <class Handle>
int64_t ConnectionId(Handle& handle) {
    int64_t id = 0;
    auto scanned = handle.QueryRow("SELECT CONNECTION_ID()").Scan(id);
    EXPECT_TRUE(scanned) << scanned.error().Text();
    return id;
}

bool ServerHasConnection(int64_t id) {
    // True only when one process-list row has that ID; queried through the test server's own
    // connection, not the pool under test.
    return TestDatabase::Get().Query(
               fmt::format("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = {}", id))[0][0] == "1";
}

class DbPool : public testing::Test {
  protected:
    void SetUp() override {
        // Tests rely on empty tables whose ids count from 1 again.
        TestDatabase::Get().Reset();
        db = OpenTestDB();
    }
    std::shared_ptr<DB> db;
};

// Three inserts get ids 1, 2 and 3; the update WHERE ID >= 2 touches ids 2 and 3, so 2 rows;
// deleting a missing id reports 0 rows rather than an error.
TEST_F(DbPool, ExecReportsGeneratedIdsAndTouchedRows) {
    for (int64_t expected = 1; expected <= 3; ++expected) {
        auto inserted = db->Exec("INSERT INTO orders (Priority, Status) VALUES (?, ?)", {"low", "pending"});
        ASSERT_TRUE(inserted) << inserted.error().Text();
        EXPECT_EQ(inserted->lastInsertId, expected);
        EXPECT_EQ(inserted->rowsAffected, 1);
    }
    auto updated = db->Exec("UPDATE orders SET Status = ? WHERE ID >= ?", {"progress", int64_t{2}});
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->rowsAffected, 2);
    auto none = db->Exec("DELETE FROM orders WHERE ID = ?", {int64_t{99}});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->rowsAffected, 0);
}

TEST_F(DbPool, ParametersAndValuesRoundTripByType) {
    const std::string longText(5000, 'x');
    const std::string unicode =
        "Pr\xC3\xBC"
        "fung \xF0\x9F\x94\xA7 <&>";  // umlaut, a four-byte emoji, markup
    struct Case {
        platform::sql::Arg arg;
        std::optional<std::string> stored;
    };
    // Each case inserts one argument and reads it back: std::monostate binds SQL NULL and reads
    // back as nullopt, and the quote-laden text is stored literally because it is a bound
    // parameter.
    const Case cases[] = {
        {std::string_view("plain"), "plain"},
        {std::string_view(""), ""},  // an empty text is not NULL
        {std::monostate{}, std::nullopt},
        {int64_t{-9007199254740993}, "-9007199254740993"},
        {std::string_view(longText), longText},
        {std::string_view(unicode), unicode},
        {std::string_view("it's \"quoted\"; DROP TABLE orders; --"), "it's \"quoted\"; DROP TABLE orders; --"},
    };
    for (const auto& c : cases) {
        auto inserted = db->Exec("INSERT INTO orders (Problem) VALUES (?)", {c.arg});
        ASSERT_TRUE(inserted) << inserted.error().Text();
        std::optional<std::string> problem;
        auto read = db->QueryRow("SELECT Problem FROM orders WHERE ID = ?", {inserted->lastInsertId}).Scan(problem);
        ASSERT_TRUE(read) << read.error().Text();
        EXPECT_EQ(problem, c.stored);
    }
    // The server stored the emoji as four bytes, not as a replacement.
    EXPECT_EQ(TestDatabase::Get().Query("SELECT HEX(Problem) FROM orders WHERE ID = 6")[0][0],
              "5072C3BC66756E6720F09F94A7203C263E");
}

TEST_F(DbPool, RowsIterateInOrderAndScanIntegersAndTexts) {
    TestDatabase::Get().Exec(
        "INSERT INTO members (Name, Password, Role, Status, Avatar) VALUES "
        "('ann','h1','Operator','standby','a.png'), ('bob','h2','Admin','onjob','b.png')");
    // DESC order puts bob (id 2) before ann (id 1).
    auto rows = db->Query("SELECT ID, Name, Role FROM members ORDER BY ID DESC");
    ASSERT_TRUE(rows) << rows.error().Text();
    std::vector<std::string> seen;
    while (rows->Next()) {
        int64_t id = 0;
        std::string name, role;
        ASSERT_TRUE(rows->Scan(id, name, role));
        seen.push_back(fmt::format("{} {} {}", id, name, role));
    }
    // Checked after Next returns false, to tell the end of the rows from a failure.
    EXPECT_TRUE(rows->Err());
    EXPECT_EQ(seen, (std::vector<std::string>{"2 bob Admin", "1 ann Operator"}));
    // Next stays false once the rows are used up.
    EXPECT_FALSE(rows->Next());

    // A text column holding a number scans into an integer; one holding
    // anything else does not.
    int64_t number = 0;
    ASSERT_TRUE(db->QueryRow("SELECT '42'").Scan(number));
    EXPECT_EQ(number, 42);
    // A non-numeric text into int64 fails, naming the column's index and name.
    auto bad = db->QueryRow("SELECT Name FROM members WHERE ID = 1").Scan(number);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().Text(),
              "sql: Scan error on column index 0, name \"Name\": converting \"ann\" to int64: invalid syntax");
}

// Plain std::string and int64_t refuse NULL while std::optional accepts it, and a mismatch between
// column and destination counts is refused as well.
TEST_F(DbPool, ScanRefusesNullIntoPlainTextsAndIntegers) {
    TestDatabase::Get().Exec(
        "INSERT INTO members (Name, Password, Role, Status, Avatar) VALUES ('ann','h',NULL,'s',NULL)");
    int64_t id = 0;
    std::string avatar;
    auto text = db->QueryRow("SELECT ID, Avatar FROM members").Scan(id, avatar);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().Text(),
              "sql: Scan error on column index 1, name \"Avatar\": converting NULL to string is unsupported");

    auto number = db->QueryRow("SELECT NULL AS Executors").Scan(id);
    ASSERT_FALSE(number);
    EXPECT_EQ(number.error().Text(),
              "sql: Scan error on column index 0, name \"Executors\": converting NULL to int64 is unsupported");

    // Starts non-empty to show that a NULL resets it to nullopt rather than leaving it.
    std::optional<std::string> role = "stale";
    ASSERT_TRUE(db->QueryRow("SELECT Role FROM members").Scan(role));
    EXPECT_EQ(role, std::nullopt);

    // Two columns but one destination: Scan requires the counts to match.
    auto count = db->QueryRow("SELECT ID, Role FROM members").Scan(id);
    ASSERT_FALSE(count);
    EXPECT_EQ(count.error().Text(), "sql: expected 2 destination arguments in Scan, not 1");
}

// Server errors keep the number and SQLSTATE in their text; the empty result carries the NoRows
// code and the server error does not.
TEST_F(DbPool, ErrorsCarryTheServersTextAndCode) {
    std::string name;
    auto none = db->QueryRow("SELECT Name FROM members WHERE ID = ?", {int64_t{7}}).Scan(name);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().Text(), "sql: no rows in result set");
    EXPECT_TRUE(none.error().Is(ErrorCode::NoRows));

    auto missing = db->QueryRow("SELECT x FROM nosuch").Scan(name);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().Text(), "Error 1146 (42S02): Table 'dbwoit.nosuch' doesn't exist");
    EXPECT_FALSE(missing.error().Is(ErrorCode::NoRows));

    // A second member with the same Name breaks the members_name unique key, giving error 1062.
    ASSERT_TRUE(db->Exec("INSERT INTO members (Name) VALUES (?)", {"ann"}));
    auto duplicate = db->Exec("INSERT INTO members (Name) VALUES (?)", {"ann"});
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(duplicate.error().Text(), "Error 1062 (23000): Duplicate entry 'ann' for key 'members_name'");

    // One placeholder but two arguments is refused with an sql: message.
    auto arity = db->Exec("DELETE FROM orders WHERE ID = ?", {int64_t{1}, int64_t{2}});
    ASSERT_FALSE(arity);
    EXPECT_EQ(arity.error().Text(), "sql: expected 1 arguments, got 2");

    // The failing statements left the connection usable.
    EXPECT_TRUE(db->Ping());
    EXPECT_EQ(db->GetStats().open, 1);
}

// With parseTime in the DSN a DATETIME scanned into text comes back in RFC 3339 form, while a
// handle opened without parameters returns the server's text. TZ is forced to UTC so loc=Local
// yields a Z suffix, and restored afterwards because it is process-wide.
TEST_F(DbPool, ParseTimeTurnsDateTimesIntoRfc3339) {
    const char* oldTz = std::getenv("TZ");
    std::string saved = oldTz ? oldTz : "";
    setenv("TZ", "UTC", 1);
    // tzset makes the C library read TZ again.
    tzset();
    std::string text;
    ASSERT_TRUE(db->QueryRow("SELECT CAST('2024-01-02 03:04:05.5' AS DATETIME(3))").Scan(text));
    EXPECT_EQ(text, "2024-01-02T03:04:05.5Z");

    // An empty suffix drops charset, parseTime and loc.
    auto plain = DB::Open(TestDSN(""));
    ASSERT_TRUE(plain);
    ASSERT_TRUE((*plain)->QueryRow("SELECT CAST('2024-01-02 03:04:05' AS DATETIME)").Scan(text));
    EXPECT_EQ(text, "2024-01-02 03:04:05");
    if (oldTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// ---- transactions ----

// Writes an order and gives up before committing, as a handler does on an
// early return.
platform::Status WriteThenGiveUp(DB& db) {
    auto tx = db.Begin();
    if (!tx) return platform::Fail(tx.error());
    if (auto e = tx->Exec("INSERT INTO orders (Status) VALUES (?)", {"pending"}); !e) return platform::Fail(e.error());
    if (auto e = tx->Exec("INSERT INTO executors (ID, Executors) VALUES (?, ?)", {int64_t{1}, int64_t{5}}); !e)
        return platform::Fail(e.error());
    return platform::Fail("gave up");
}

int CountRows(const std::string& table) {
    return std::stoi(TestDatabase::Get().Query("SELECT COUNT(*) FROM " + table)[0][0]);
}

TEST_F(DbPool, TransactionsRollBackUnlessCommitted) {
    ASSERT_FALSE(WriteThenGiveUp(*db));
    EXPECT_EQ(CountRows("orders"), 0);
    EXPECT_EQ(CountRows("executors"), 0);
    // The abandoned transaction released its connection.
    EXPECT_EQ(db->GetStats().inUse, 0);

    {
        auto tx = db->Begin();
        ASSERT_TRUE(tx);
        ASSERT_TRUE(tx->Exec("INSERT INTO orders (Status) VALUES (?)", {"pending"}));
        // An explicit rollback discards the insert, as destruction does.
        ASSERT_TRUE(tx->Rollback());
    }
    EXPECT_EQ(CountRows("orders"), 0);

    auto tx = db->Begin();
    ASSERT_TRUE(tx);
    auto inserted = tx->Exec("INSERT INTO orders (Status) VALUES (?)", {"pending"});
    ASSERT_TRUE(inserted);
    // The transaction reads its own writes on its own connection.
    std::string status;
    ASSERT_TRUE(tx->QueryRow("SELECT Status FROM orders WHERE ID = ?", {inserted->lastInsertId}).Scan(status));
    EXPECT_EQ(status, "pending");
    // CountRows reads through another session, which cannot see the uncommitted row yet.
    EXPECT_EQ(CountRows("orders"), 0);
    ASSERT_TRUE(tx->Commit());
    EXPECT_EQ(CountRows("orders"), 1);

    // After Commit every further call on the Tx, Commit and Rollback included, fails with this
    // text and changes nothing.
    const std::string done = "sql: transaction has already been committed or rolled back";
    auto again = tx->Exec("DELETE FROM orders WHERE ID = ?", {inserted->lastInsertId});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().Text(), done);
    EXPECT_EQ(tx->Query("SELECT 1").error().Text(), done);
    EXPECT_EQ(tx->Commit().error().Text(), done);
    EXPECT_EQ(tx->Rollback().error().Text(), done);
    EXPECT_EQ(CountRows("orders"), 1);
    EXPECT_EQ(db->GetStats().inUse, 0);
}

// ---- the statement cache ----

TEST_F(DbPool, EachConnectionPreparesAStatementOnce) {
    db->SetMaxOpenConns(1);  // every call below runs on the same connection
    auto prepared = [&] {
        std::string name, value;
        // Com_stmt_prepare counts the prepares of this session only, which is why the pool is
        // limited to one connection.
        auto read = db->QueryRow("SHOW SESSION STATUS LIKE 'Com_stmt_prepare'").Scan(name, value);
        EXPECT_TRUE(read) << read.error().Text();
        return std::stoi(value);
    };
    const int before = prepared();
    // Five runs with different arguments, all on one prepared statement.
    for (int64_t i = 0; i < 5; ++i) {
        int64_t sum = 0;
        ASSERT_TRUE(db->QueryRow("SELECT 1 + ?", {i}).Scan(sum));
        EXPECT_EQ(sum, i + 1);
    }
    // One prepare for "SELECT 1 + ?"; the status query itself was cached.
    EXPECT_EQ(prepared() - before, 1);
}

// ---- the pool's limits ----

TEST_F(DbPool, CallersBeyondTheOpenLimitWaitForARelease) {
    db->SetMaxOpenConns(100);
    db->SetMaxIdleConns(10);
    // Each held Tx pins one connection, so 100 of them fill the open limit.
    std::vector<Tx> held;
    for (int i = 0; i < 100; ++i) {
        auto tx = db->Begin();
        ASSERT_TRUE(tx) << tx.error().Text();
        held.push_back(std::move(*tx));
    }
    EXPECT_EQ(db->GetStats().open, 100);
    // The last transaction's session; the waiter must end up on this same one.
    const int64_t releasedId = ConnectionId(held.back());

    // Runs on another thread because it blocks until a connection is freed.
    auto waiter = std::async(std::launch::async, [&] { return ConnectionId(*db); });
    // waitCount counts callers that had to wait; reaching 1 shows the waiter is blocked, not
    // finished.
    ASSERT_TRUE(Eventually([&] { return db->GetStats().waitCount == 1; }));
    // A zero timeout only checks that it has not returned yet.
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    EXPECT_EQ(db->GetStats().open, 100);

    ASSERT_TRUE(held.back().Rollback());
    // The waiter got the released connection: no 101st was dialed.
    EXPECT_EQ(waiter.get(), releasedId);
    held.pop_back();
    EXPECT_EQ(db->GetStats().open, 100);

    held.clear();  // rolls back 99 transactions; only 10 connections stay
    auto stats = db->GetStats();
    // The waiter's connection went back idle; with 99 more released, the idle limit keeps 10 of
    // the 100 and closes 90.
    EXPECT_EQ(stats.open, 10);
    EXPECT_EQ(stats.idle, 10);
    EXPECT_EQ(stats.inUse, 0);
}

TEST_F(DbPool, WaitersAreServedInArrivalOrder) {
    // A single connection, held by holder, so each Begin below has to wait.
    db->SetMaxOpenConns(1);
    auto holder = db->Begin();
    ASSERT_TRUE(holder);

    std::mutex mu;
    std::vector<int> order;
    auto wait = [&](int who) {
        return std::async(std::launch::async, [&, who] {
            auto tx = db->Begin();
            EXPECT_TRUE(tx);
            std::lock_guard lock(mu);
            order.push_back(who);
        });
    };
    auto first = wait(1);
    // Waiting for each count before starting the next thread fixes the arrival order under test.
    ASSERT_TRUE(Eventually([&] { return db->GetStats().waitCount == 1; }));
    auto second = wait(2);
    ASSERT_TRUE(Eventually([&] { return db->GetStats().waitCount == 2; }));
    auto third = wait(3);
    ASSERT_TRUE(Eventually([&] { return db->GetStats().waitCount == 3; }));

    // Commit frees the connection; each waiter's Tx is rolled back when its lambda ends, handing
    // the connection to the next in line.
    ASSERT_TRUE(holder->Commit());
    first.get();
    second.get();
    third.get();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    // All three ran on that one connection.
    EXPECT_EQ(db->GetStats().open, 1);
}

TEST_F(DbPool, ReleasesBeyondTheIdleLimitCloseConnections) {
    db->SetMaxOpenConns(100);
    db->SetMaxIdleConns(10);
    std::vector<Tx> held;
    std::vector<int64_t> ids;
    // Holding twelve at once forces twelve separate connections.
    for (int i = 0; i < 12; ++i) {
        auto tx = db->Begin();
        ASSERT_TRUE(tx);
        ids.push_back(ConnectionId(*tx));
        held.push_back(std::move(*tx));
    }
    // Releasing twelve with an idle limit of 10 closes two.
    held.clear();
    auto stats = db->GetStats();
    EXPECT_EQ(stats.open, 10);
    EXPECT_EQ(stats.idle, 10);
    // The server sees the same: two of the twelve sessions ended.
    ASSERT_TRUE(Eventually([&] {
        int alive = 0;
        for (int64_t id : ids) alive += ServerHasConnection(id) ? 1 : 0;
        return alive == 10;
    }));
}

TEST_F(DbPool, ConnectionsOlderThanTheirLifetimeAreReplaced) {
    // Reuse is shown with a lifetime no slow machine can exceed; the age is
    // judged when a connection is taken, so the shorter limit set afterwards
    // retires the same connection.
    db->SetConnMaxLifetime(std::chrono::hours(1));
    const int64_t first = ConnectionId(*db);
    EXPECT_EQ(ConnectionId(*db), first);
    db->SetConnMaxLifetime(std::chrono::seconds(1));
    // 1.1 s exceeds the one-second lifetime, so the connection is too old when it is next taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const int64_t second = ConnectionId(*db);
    EXPECT_NE(second, first);
    EXPECT_EQ(db->GetStats().open, 1);
    // The retired session is also ended on the server, not only dropped from the pool.
    EXPECT_TRUE(Eventually([&] { return !ServerHasConnection(first); }));
}

TEST_F(DbPool, ManyThreadsShareASmallPool) {
    db->SetMaxOpenConns(4);
    db->SetMaxIdleConns(4);
    std::vector<std::future<int>> workers;
    // Twelve threads share four connections: each makes 40 calls, a committed insert when i is a
    // multiple of 5 (0, 5, ... 35, eight per thread) and a doubling check otherwise.
    for (int t = 0; t < 12; ++t) {
        workers.push_back(std::async(std::launch::async, [&, t] {
            int failures = 0;
            for (int64_t i = 0; i < 40; ++i) {
                int64_t echoed = 0;
                if (i % 5 == 0) {
                    auto tx = db->Begin();
                    if (!tx || !tx->Exec("INSERT INTO orders (Status) VALUES (?)", {"pending"}) || !tx->Commit())
                        ++failures;
                } else if (!db->QueryRow("SELECT ? * 2", {int64_t{t} * 1000 + i}).Scan(echoed) ||
                           echoed != (t * 1000 + i) * 2) {
                    ++failures;
                }
            }
            return failures;
        }));
    }
    for (auto& worker : workers) EXPECT_EQ(worker.get(), 0);
    // 12 threads times 8 inserts gives 96 rows.
    EXPECT_EQ(CountRows("orders"), 12 * 8);
    auto stats = db->GetStats();
    // The open limit held under contention.
    EXPECT_LE(stats.open, 4);
    EXPECT_EQ(stats.inUse, 0);
}

// ---- broken connections ----

TEST_F(DbPool, AConnectionKilledWhileIdleIsReplacedOnNextUse) {
    // The pool's only connection, back to idle before the kill.
    const int64_t killed = ConnectionId(*db);
    TestDatabase::Get().Exec(fmt::format("KILL {}", killed));
    // Waits until the server has ended the session, so the next call meets a dead connection.
    ASSERT_TRUE(Eventually([&] { return !ServerHasConnection(killed); }));

    int64_t replacement = 0;
    auto read = db->QueryRow("SELECT CONNECTION_ID()").Scan(replacement);
    ASSERT_TRUE(read) << read.error().Text();
    // The call still succeeded, on a different session.
    EXPECT_NE(replacement, killed);
    EXPECT_EQ(db->GetStats().open, 1);

    // Killed under an idle transaction-free pool of several connections too.
    auto a = db->Begin();
    auto b = db->Begin();
    ASSERT_TRUE(a && b);
    const int64_t idA = ConnectionId(*a), idB = ConnectionId(*b);
    // Both connections go back idle before their sessions are killed.
    ASSERT_TRUE(a->Commit() && b->Commit());
    TestDatabase::Get().Exec(fmt::format("KILL {}; KILL {}", idA, idB));
    ASSERT_TRUE(Eventually([&] { return !ServerHasConnection(idA) && !ServerHasConnection(idB); }));
    auto tx = db->Begin();
    ASSERT_TRUE(tx) << tx.error().Text();
    EXPECT_TRUE(tx->Exec("INSERT INTO orders (Status) VALUES (?)", {"pending"}));
    EXPECT_TRUE(tx->Commit());
    // Both dead idle connections were dropped; only the one the new transaction needed remains.
    EXPECT_EQ(db->GetStats().open, 1);
}

TEST_F(DbPool, AConnectionKilledDuringAQueryFailsThatCallOnly) {
    auto sleeper = std::async(std::launch::async, [&] {
        std::string slept;
        // Blocks on the server for 300 s unless its session is killed.
        return db->QueryRow("SELECT SLEEP(300)").Scan(slept);
    });
    std::string running;
    ASSERT_TRUE(Eventually([&] {
        // Finds the session running the sleep by its statement text in the process list.
        auto rows =
            TestDatabase::Get().Query("SELECT ID FROM information_schema.PROCESSLIST WHERE INFO = 'SELECT SLEEP(300)'");
        if (rows.empty()) return false;
        running = rows[0][0];
        return true;
    }));
    TestDatabase::Get().Exec("KILL " + running);

    // A hang guard, not a measurement: the call must come back.
    ASSERT_EQ(sleeper.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    auto result = sleeper.get();
    ASSERT_FALSE(result);
    // The client reports the lost connection (or the server's "killed" notice).
    EXPECT_EQ(result.error().Text().rfind("Error ", 0), 0u) << result.error().Text();

    // The lost connection was dropped; the next call dials a new one.
    EXPECT_NE(std::to_string(ConnectionId(*db)), running);
    auto stats = db->GetStats();
    EXPECT_EQ(stats.open, 1);
    // The failed call left no connection in use.
    EXPECT_EQ(stats.inUse, 0);
}

TEST_F(DbPool, ConnectFailuresCarryTheClientsTextButNoPassword) {
    const auto& env = TestDatabase::Get().Env();
    const std::string secret = "Wr0ng-secret";
    struct Case {
        std::string dsn;
        std::string prefix;
    };
    // A wrong password, a database the user may not use, a port where nothing listens and a port
    // that is not a number.
    const Case cases[] = {
        {fmt::format("{}:{}@tcp(127.0.0.1:{})/dbwoit", env.at("DB_USER"), secret, env.at("DB_PORT")),
         "Error 1045 (28000): Access denied for user"},
        {fmt::format("{}:{}@tcp(127.0.0.1:{})/nosuchdb", env.at("DB_USER"), env.at("DB_PASSWORD"), env.at("DB_PORT")),
         "Error 1044 (42000): Access denied for user"},
        {fmt::format("u:{}@tcp(127.0.0.1:1)/dbwoit", secret), "Error 2002 (HY000): Can't connect to server on"},
        {fmt::format("u:{}@tcp(127.0.0.1:port)/dbwoit", secret), "dial tcp 127.0.0.1: invalid port \"port\""},
    };
    for (const auto& c : cases) {
        // Open succeeds in every case; each failure appears only at Ping.
        auto opened = DB::Open(c.dsn);
        ASSERT_TRUE(opened);
        auto pinged = (*opened)->Ping();
        ASSERT_FALSE(pinged);
        EXPECT_EQ(pinged.error().Text().rfind(c.prefix, 0), 0u) << pinged.error().Text();
        EXPECT_EQ(pinged.error().Text().find(secret), std::string::npos);
        // A failed dial leaves no connection counted as open.
        EXPECT_EQ((*opened)->GetStats().open, 0);
    }
}

TEST_F(DbPool, AClosedHandleRefusesEverythingAtOnce) {
    ASSERT_TRUE(db->Ping());
    // Two connections, both taken by the transactions below, so the third Begin must wait.
    db->SetMaxOpenConns(2);
    auto open = db->Begin();
    ASSERT_TRUE(open);
    auto other = db->Begin();
    ASSERT_TRUE(other);
    auto waiter = std::async(std::launch::async, [&] { return db->Begin(); });
    ASSERT_TRUE(Eventually([&] { return db->GetStats().waitCount == 1; }));

    // Close also wakes the waiting Begin, which fails with DatabaseClosed.
    ASSERT_TRUE(db->Close());
    ASSERT_TRUE(db->Close());  // idempotent

    auto woken = waiter.get();
    ASSERT_FALSE(woken);
    EXPECT_TRUE(woken.error().Is(ErrorCode::DatabaseClosed));

    // Each entry point fails at once with the same text and code.
    const std::string closed = "sql: database is closed";
    std::vector<platform::Error> errors;
    errors.push_back(db->Ping().error());
    errors.push_back(db->Query("SELECT 1").error());
    errors.push_back(db->Exec("SELECT 1").error());
    errors.push_back(db->Begin().error());
    int64_t one = 0;
    errors.push_back(db->QueryRow("SELECT 1").Scan(one).error());
    for (const auto& e : errors) {
        EXPECT_EQ(e.Text(), closed);
        EXPECT_TRUE(e.Is(ErrorCode::DatabaseClosed));
    }

    // Transactions begun before the close finish on their connections, which
    // are then closed.
    EXPECT_TRUE(open->Exec("INSERT INTO orders (Status) VALUES (?)", {"pending"}));
    EXPECT_TRUE(open->Commit());
    EXPECT_TRUE(other->Rollback());
    EXPECT_EQ(CountRows("orders"), 1);
    // Once the two transactions end, their connections are closed instead of going back to the
    // pool.
    EXPECT_EQ(db->GetStats().open, 0);
}

}  // namespace
