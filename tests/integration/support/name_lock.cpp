/*
 * Holds a member name's row lock from the test process. The constructor empties the tables, opens
 * its own connection with the app account's settings, and inserts the name in a transaction it
 * leaves open; Release or the destructor rolls that transaction back. Waiting counts lock waits
 * through the root connection, and Eventually polls a condition so a test can wait until a request
 * blocks.
 */
#include "support/name_lock.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <thread>

#include "support/database.hpp"

namespace testing_support {

NameLock::NameLock(const std::string& name) {
    // Resets first, so the tables are empty when the name is inserted.
    TestDatabase::Get().Reset();
    const auto& env = TestDatabase::Get().Env();
    // The DSN has the form user:password@tcp(host:port)/name, filled from the TestDatabase
    // settings.
    auto db = platform::sql::DB::Open(fmt::format("{}:{}@tcp({}:{})/{}", env.at("DB_USER"), env.at("DB_PASSWORD"),
                                                  env.at("DB_HOST"), env.at("DB_PORT"), env.at("DB_NAME")));
    EXPECT_TRUE(db) << db.error().Text();
    if (!db) return;
    db_ = *db;
    auto tx = db_->Begin();
    EXPECT_TRUE(tx) << tx.error().Text();
    if (!tx) return;
    tx_.emplace(std::move(*tx));
    auto inserted = tx_->Exec("INSERT INTO members (Name) VALUES (?)", {std::string_view(name)});
    EXPECT_TRUE(inserted) << inserted.error().Text();
}

NameLock::~NameLock() { Release(); }

void NameLock::Release() {
    if (tx_) (void)tx_->Rollback();
    tx_.reset();
}

int NameLock::Waiting() {
    return std::stoi(TestDatabase::Get().Query("SELECT COUNT(*) FROM information_schema.INNODB_LOCK_WAITS")[0][0]);
}

HttpRequest Registration(const std::string& name) {
    return {"POST",
            "/api/register",
            {{"Content-Type", "application/json"}},
            R"({"name":")" + name + R"(","password":"Secret123"})",
            true};
}

bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last check after the deadline, so a condition that turned true during the final sleep
    // still counts.
    return condition();
}

}  // namespace testing_support
