#pragma once
// A throwaway MariaDB for one test process, started with scripts/db in a
// temporary folder (inside the suite's own network namespace), stopped and
// removed when the program ends.

#include <map>
#include <string>
#include <vector>

namespace testing_support {

class TestDatabase {
  public:
    // The process-wide instance, started on first use and stopped at exit.
    static TestDatabase& Get();

    // DB_HOST, DB_PORT, DB_USER, DB_PASSWORD, DB_NAME of the app account.
    const std::map<std::string, std::string>& Env() const { return env_; }
    int Port() const;
    const std::string& Dir() const { return dir_; }

    // Runs SQL as the database's root account (through its socket) in dbwoit;
    // throws on failure. Rows come back as tab-separated fields, NULL as "NULL".
    std::vector<std::vector<std::string>> Query(const std::string& sql);
    void Exec(const std::string& sql) { Query(sql); }
    // True when the suite runs on the tables of WO_TEST_SCHEMA, not those of
    // db/schema.sql.
    static bool OtherSchema();
    // Empties the four tables and resets their ids, and the recorders and
    // history of the orders where the schema keeps them.
    void Reset();

    void Start();
    void Stop();

  private:
    TestDatabase();
    ~TestDatabase();
    std::string dir_;
    std::map<std::string, std::string> env_;
};

}  // namespace testing_support
