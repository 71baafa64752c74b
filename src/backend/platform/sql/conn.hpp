#pragma once
// One connection to the server with its cache of prepared statements.
// Used by one thread at a time (the pool hands it out exclusively).

#include <mysql.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/sql/result_set.hpp"
#include "platform/sql/sql.hpp"

namespace platform::sql {

class Conn {
  public:
    // Dials the server over TCP, authenticates, selects the database and sets
    // the character set.
    static Result<std::unique_ptr<Conn>> Dial(const Config& config);

    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;
    ~Conn();

    // Cheap check that the server has not closed the connection while it sat
    // idle: an idle connection never has anything to read.
    bool LooksAlive() const;
    // Set once an error has lost the connection; it is then discarded.
    bool Broken() const { return broken_; }
    // Marks a connection whose session state is uncertain for discarding.
    void Discard() { broken_ = true; }
    // True when the last failure lost the connection before the server could
    // have run anything, so the call may be repeated on another connection.
    bool SafeToRetry() const { return safeToRetry_; }
    std::chrono::steady_clock::time_point Created() const { return created_; }

    Status Ping();
    Result<ResultSet> Query(std::string_view query, Args args);
    Result<ExecResult> Exec(std::string_view query, Args args);
    Status Begin(Isolation isolation);
    Status Commit();
    Status Rollback();

  private:
    Conn(MYSQL* mysql, const Config& config);

    Result<MYSQL_STMT*> Prepared(std::string_view query);
    Status Execute(MYSQL_STMT* stmt, Args args);
    Result<ResultSet> Fetch(MYSQL_STMT* stmt);
    void Forget(MYSQL_STMT* stmt);

    Error ConnectionError(bool safeToRetry);
    Error StatementError(MYSQL_STMT* stmt, bool safeToRetry);

    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };

    MYSQL* mysql_;
    bool parseTime_;
    bool localTime_;
    std::chrono::steady_clock::time_point created_ = std::chrono::steady_clock::now();
    bool broken_ = false;
    bool safeToRetry_ = false;
    std::unordered_map<std::string, MYSQL_STMT*, TextHash, std::equal_to<>> statements_;
};

}  // namespace platform::sql
