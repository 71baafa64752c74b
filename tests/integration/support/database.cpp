/*
 * Runs one database server per test program in a temporary folder through scripts/db, reads back
 * the connection settings the script writes into the folder's env file, and answers SQL through
 * the mariadb client over the folder's socket. Get builds the instance on first use, which starts
 * the server; Stop and Start may then be called in between, and the destructor stops it at program
 * exit and removes the folder. Query splits the client's batch output into rows of tab-separated
 * fields.
 */
#include "support/database.hpp"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "support/process.hpp"

namespace testing_support {
namespace {

std::string Script() { return std::string(WO_SOURCE_DIR) + "/scripts/db"; }

std::map<std::string, std::string> ParseEnvFile(const std::string& text) {
    std::map<std::string, std::string> env;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        // Splits at the first '=', so a value may itself contain '='; lines without one are
        // skipped, and a repeated name keeps its last value.
        if (eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return env;
}

}  // namespace

TestDatabase& TestDatabase::Get() {
    // A function-local static: built on the first call, destroyed at program exit.
    static TestDatabase db;
    return db;
}

TestDatabase::TestDatabase() : dir_(MakeTempDir("wo-testdb")) {
    // The server must be running before the schema swap below can run its statements.
    Start();
    // WO_TEST_SCHEMA names another file of CREATE TABLE statements to run the
    // suite against in place of db/schema.sql.
    if (OtherSchema())
        Exec(
            "DROP TABLE members, orders, executors, safetychecklist;\n"
            "DROP TABLE IF EXISTS idempotency_keys, order_recorders, order_events, order_closeouts, equipment, "
            "schedules, schedule_runs, order_holds, order_photos;\n" +
            ReadFile(std::getenv("WO_TEST_SCHEMA")));
}

bool TestDatabase::OtherSchema() {
    const char* schema = std::getenv("WO_TEST_SCHEMA");
    return schema != nullptr && *schema != '\0';
}

// The data folder takes over 100 MB: nothing of it outlives the test program.
TestDatabase::~TestDatabase() {
    Stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

void TestDatabase::Start() {
    auto r = RunCommand({Script(), "start", "--dir", dir_}, "", {{"WO_SETUP_DONE", "1"}, {"WO_ADMIN", WO_ADMIN_BIN}});
    if (r.exitCode != 0) throw std::runtime_error("scripts/db start failed: " + r.err);
    // Read again after every start, so Port and the other settings follow the latest start.
    env_ = ParseEnvFile(ReadFile(dir_ + "/env"));
}

// The result is ignored, so a failed stop never throws.
void TestDatabase::Stop() { RunCommand({Script(), "stop", "--dir", dir_}, "", {{"WO_SETUP_DONE", "1"}}); }

// Throws when the env file has no DB_PORT or a value that is not a number.
int TestDatabase::Port() const { return std::stoi(env_.at("DB_PORT")); }

std::vector<std::vector<std::string>> TestDatabase::Query(const std::string& sql) {
    // --batch with --skip-column-names prints one line per row, fields separated by tabs, with no
    // header line.
    auto r = RunCommand({"mariadb", "--no-defaults", "--socket=" + dir_ + "/mysqld.sock", "-uroot", "--batch",
                         "--skip-column-names", "--default-character-set=utf8mb4", "dbwoit"},
                        sql);
    if (r.exitCode != 0) throw std::runtime_error("SQL failed: " + r.err + " in: " + sql);
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        size_t start = 0;
        while (true) {
            auto tab = line.find('\t', start);
            // Empty fields between tabs are kept, e.g. "1", tab, tab, "x" gives {"1", "", "x"};
            // empty output gives no rows at all.
            fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        rows.push_back(std::move(fields));
    }
    return rows;
}

void TestDatabase::Reset() {
    // These four tables are emptied under either schema; the rest are emptied only under the
    // default one, since another schema may lack them.
    Exec("TRUNCATE TABLE members; TRUNCATE TABLE orders; TRUNCATE TABLE executors; TRUNCATE TABLE safetychecklist;");
    // Order ids start again at 1: recorders and history of the orders before
    // must go too.
    if (!OtherSchema())
        Exec(
            "TRUNCATE TABLE order_recorders; TRUNCATE TABLE order_events; TRUNCATE TABLE order_closeouts; "
            "TRUNCATE TABLE equipment; TRUNCATE TABLE order_equipment; TRUNCATE TABLE schedules; "
            "TRUNCATE TABLE schedule_runs; TRUNCATE TABLE order_holds; TRUNCATE TABLE order_photos");
}

}  // namespace testing_support
