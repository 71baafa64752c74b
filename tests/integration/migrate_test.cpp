// `workorder-admin migrate` on the kinds of database it meets: one made from
// db/schema.sql, one with only the columns the server names, an empty one,
// and two runs at once. A second run is always a no-op.

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "support/database.hpp"
#include "support/process.hpp"

namespace {

using namespace testing_support;

// The output expected when all thirteen migrations are applied, in version order, to a database
// that starts at version 0.
const std::string kAllApplied =
    "Applying 0001_tables\nApplying 0002_where_indexes\nApplying 0003_status_binary_collation\n"
    "Applying 0004_idempotency_keys\nApplying 0005_order_recorders\nApplying 0006_orders_status_index\n"
    "Applying 0007_order_events\nApplying 0008_order_closeouts\nApplying 0009_equipment\n"
    "Applying 0010_order_equipment\nApplying 0011_schedules\nApplying 0012_order_holds\n"
    "Applying 0013_order_photos\n"
    "Schema at version 13 (was 0); applied 13 migrations\n";
// The output expected when every migration is already recorded.
const std::string kNothing = "Schema at version 13; nothing to apply\n";

// A new database the app account may use, filled by `setup` (SQL run as root).
std::map<std::string, std::string> FreshDatabase(const std::string& name, const std::string& setup) {
    auto& db = TestDatabase::Get();
    db.Exec("DROP DATABASE IF EXISTS " + name + "; CREATE DATABASE " + name +
            " CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;"
            "GRANT ALL PRIVILEGES ON " +
            name +
            ".* TO 'workorder'@'127.0.0.1';"
            "GRANT ALL PRIVILEGES ON " +
            name + ".* TO 'workorder'@'localhost';");
    // The setup is prefixed with USE so its statements land in the new database; an empty setup
    // leaves the database with no tables.
    if (!setup.empty()) db.Exec("USE " + name + ";\n" + setup);
    auto env = db.Env();
    // Same connection settings as the test database, but the admin binary is pointed at the new
    // database.
    env["DB_NAME"] = name;
    return env;
}

CommandResult Migrate(const std::map<std::string, std::string>& env) {
    return RunCommand({WO_ADMIN_BIN, "migrate"}, "", env);
}

// Concatenates the CREATE TABLE text of each listed table; column 1 of SHOW CREATE TABLE holds
// that statement. Equal dumps mean equal table definitions.
std::string Dump(const std::string& database) {
    std::string out;
    for (const char* table : {"members", "orders", "executors", "safetychecklist", "idempotency_keys",
                              "order_recorders", "order_events", "order_closeouts", "equipment", "order_equipment",
                              "schedules", "schedule_runs", "order_holds", "order_photos"})
        for (const auto& row : TestDatabase::Get().Query("SHOW CREATE TABLE " + database + "." + table))
            out += row.at(1) + "\n";
    return out;
}

// Looks for indexes whose first column is `column`, and returns 1 if there is at least one and 0
// otherwise.
size_t IndexCount(const std::string& database, const std::string& table, const std::string& column) {
    return TestDatabase::Get()
                       .Query("SELECT COUNT(*) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = '" + database +
                              "' AND TABLE_NAME = '" + table + "' AND COLUMN_NAME = '" + column +
                              "' AND SEQ_IN_INDEX = 1")
                       .at(0)
                       .at(0) == "0"
               ? 0
               : 1;
}

TEST(Migrate, ADatabaseMadeFromSchemaSqlIsRecordedAndLeftAsItWas) {
    auto env = FreshDatabase("mig_schema", ReadFile(std::string(WO_SOURCE_DIR) + "/db/schema.sql"));
    std::string before = Dump("mig_schema");
    auto first = Migrate(env);
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.out, kAllApplied);
    // Applying the migrations to tables that schema.sql already made must not change any table
    // definition.
    EXPECT_EQ(Dump("mig_schema"), before) << "no table changed";
    auto versions =
        TestDatabase::Get().Query("SELECT Version, Name FROM mig_schema.schema_migrations ORDER BY Version");
    // One row per migration, versions 1 to 13, each with its file name.
    ASSERT_EQ(versions.size(), 13u);
    EXPECT_EQ(versions[0], (std::vector<std::string>{"1", "0001_tables"}));
    EXPECT_EQ(versions[1], (std::vector<std::string>{"2", "0002_where_indexes"}));
    EXPECT_EQ(versions[2], (std::vector<std::string>{"3", "0003_status_binary_collation"}));
    EXPECT_EQ(versions[3], (std::vector<std::string>{"4", "0004_idempotency_keys"}));
    EXPECT_EQ(versions[4], (std::vector<std::string>{"5", "0005_order_recorders"}));
    EXPECT_EQ(versions[5], (std::vector<std::string>{"6", "0006_orders_status_index"}));
    EXPECT_EQ(versions[6], (std::vector<std::string>{"7", "0007_order_events"}));
    EXPECT_EQ(versions[7], (std::vector<std::string>{"8", "0008_order_closeouts"}));
    EXPECT_EQ(versions[8], (std::vector<std::string>{"9", "0009_equipment"}));
    EXPECT_EQ(versions[9], (std::vector<std::string>{"10", "0010_order_equipment"}));
    EXPECT_EQ(versions[10], (std::vector<std::string>{"11", "0011_schedules"}));
    EXPECT_EQ(versions[11], (std::vector<std::string>{"12", "0012_order_holds"}));
    EXPECT_EQ(versions[12], (std::vector<std::string>{"13", "0013_order_photos"}));

    auto second = Migrate(env);
    EXPECT_EQ(second.exitCode, 0) << second.err;
    // Running migrate a second time applies nothing.
    EXPECT_EQ(second.out, kNothing);
}

TEST(Migrate, AFileRecordedAfterANewerOneIsStillApplied) {
    // Two branches each added a migration; the database got the newer one
    // first.
    auto env = FreshDatabase("mig_gap", "");
    ASSERT_EQ(Migrate(env).exitCode, 0);
    // Unrecording version 10 and dropping its table leaves a gap below the newest recorded
    // version, the way a file that was merged late looks.
    TestDatabase::Get().Exec(
        "DELETE FROM mig_gap.schema_migrations WHERE Version = 10; DROP TABLE mig_gap.order_equipment;");
    auto r = Migrate(env);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Only the missing file runs, and the version is reported as "was 13" because 13 is still the
    // highest recorded version.
    EXPECT_EQ(r.out, "Applying 0010_order_equipment\nSchema at version 13 (was 13); applied 1 migration\n");
    // Once the gap is filled, the tables match those of the test database, dbwoit.
    EXPECT_EQ(Dump("mig_gap"), Dump("dbwoit"));
    EXPECT_EQ(Migrate(env).out, kNothing);
}

TEST(Migrate, ADatabaseWithOnlyTheDataModelsColumnsGetsItsIndexes) {
    // Bare tables with no indexes and one executors row, as a database holding only the data
    // model's columns would have.
    auto env = FreshDatabase("mig_bare", R"(
CREATE TABLE members (ID INT AUTO_INCREMENT PRIMARY KEY, Name VARCHAR(100), Password VARCHAR(100),
  Role VARCHAR(20), Status VARCHAR(20), Avatar VARCHAR(255));
CREATE TABLE orders (ID INT AUTO_INCREMENT PRIMARY KEY, Priority VARCHAR(20), TimeDisplay VARCHAR(50),
  TimeSort DATETIME, Requester VARCHAR(100), Location VARCHAR(100), Device VARCHAR(100), Problem TEXT,
  WorkingHours VARCHAR(20), Status VARCHAR(20), CompletedAt VARCHAR(50));
CREATE TABLE executors (ID INT, Executors INT);
CREATE TABLE safetychecklist (ID INT, SafetyChecklist VARCHAR(255));
INSERT INTO executors VALUES (1, 2);
)");
    auto first = Migrate(env);
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.out, kAllApplied);
    EXPECT_EQ(IndexCount("mig_bare", "executors", "ID"), 1u);
    EXPECT_EQ(IndexCount("mig_bare", "executors", "Executors"), 1u);
    EXPECT_EQ(IndexCount("mig_bare", "safetychecklist", "ID"), 1u);
    EXPECT_EQ(IndexCount("mig_bare", "orders", "Status"), 1u);
    // The migrations add indexes but keep the existing executors row.
    EXPECT_EQ(TestDatabase::Get().Query("SELECT COUNT(*) FROM mig_bare.executors").at(0).at(0), "1") << "rows kept";

    std::string after = Dump("mig_bare");
    auto second = Migrate(env);
    EXPECT_EQ(second.out, kNothing);
    EXPECT_EQ(Dump("mig_bare"), after);
}

TEST(Migrate, TwoRunsAtOnceApplyEachFileOnce) {
    auto env = FreshDatabase("mig_race", "");
    // Both runs start at once against the same empty database.
    auto a = std::async(std::launch::async, [&] { return Migrate(env); });
    auto b = std::async(std::launch::async, [&] { return Migrate(env); });
    auto ra = a.get();
    auto rb = b.get();
    EXPECT_EQ(ra.exitCode, 0) << ra.err;
    EXPECT_EQ(rb.exitCode, 0) << rb.err;
    // One run did everything, the other found nothing left.
    EXPECT_TRUE((ra.out == kAllApplied && rb.out == kNothing) || (rb.out == kAllApplied && ra.out == kNothing))
        << ra.out << "---\n"
        << rb.out;
    // Exactly thirteen recorded rows: no migration was recorded twice.
    EXPECT_EQ(TestDatabase::Get().Query("SELECT COUNT(*) FROM mig_race.schema_migrations").at(0).at(0), "13");
    EXPECT_EQ(Dump("mig_race"), Dump("dbwoit")) << "an empty database ends like the test database";
}

TEST(Migrate, AnUnreachableDatabaseFailsWithoutTheSecret) {
    auto env = TestDatabase::Get().Env();
    // Nothing listens on port 1, so the connection fails.
    env["DB_PORT"] = "1";
    auto r = Migrate(env);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.starts_with("workorder-admin: cannot reach the database: ")) << r.err;
    // The error output must not contain the database password.
    EXPECT_EQ(r.err.find(env.at("DB_PASSWORD")), std::string::npos);
}

}  // namespace
