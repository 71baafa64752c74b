#pragma once
// A pooled MySQL/MariaDB handle over MariaDB Connector/C.
//
// Every statement is a server-side prepared statement with bound parameters,
// prepared once per pooled connection and reused. The handle is safe for
// concurrent use; each call borrows one connection from the pool and returns
// it when done. A query reads its whole result before it returns, so a Rows
// holds no connection; a Tx holds its connection until commit or rollback.

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "platform/result.hpp"
#include "platform/sql/columns.hpp"

namespace platform::sql {

// The connection settings a data source name ("DSN") carries:
// "user:password@tcp(host:port)/dbname?charset=utf8mb4&parseTime=True&loc=Local".
struct Config {
    std::string user;
    std::string password;
    std::string host = "127.0.0.1";
    unsigned port = 3306;
    // The port as written; when it is no port number, `port` is 0 and
    // connecting fails (opening does not).
    std::string portText = "3306";
    std::string database;
    std::string charset;     // set on every new connection when not empty
    bool parseTime = false;  // DATE/DATETIME/TIMESTAMP read as RFC 3339 texts
    bool localTime = false;  // loc=Local: those values carry the local zone (else UTC)
    // timeout, readTimeout, writeTimeout ("30s"): connect, read and write
    // time-outs in whole seconds; 0 leaves the client library's default.
    unsigned connectTimeout = 0;
    unsigned readTimeout = 0;
    unsigned writeTimeout = 0;
};

// Parses a DSN; fails (without touching the network) when it is malformed,
// for example a database name that contains a slash. The error text never
// contains the password.
Result<Config> ParseDSN(std::string_view dsn);

// A bound parameter: NULL, a 64-bit integer or a text.
using Arg = std::variant<std::monostate, int64_t, std::string_view>;
// The parameters of one statement: a braced list at the call, or a span
// for a number known only at run time (multi-row inserts).
class Args {
  public:
    Args() = default;
    Args(std::initializer_list<Arg> list) : items_(list.begin(), list.size()) {}
    Args(std::span<const Arg> items) : items_(items) {}
    const Arg* begin() const { return items_.data(); }
    const Arg* end() const { return items_.data() + items_.size(); }
    size_t size() const { return items_.size(); }

  private:
    std::span<const Arg> items_;
};

// Where Scan puts a column: an integer, a text, a nullable text, or a view of
// the text that stays valid while the Rows are open. Scan refuses NULL into an
// integer or a text and reads it as no value into the optional ones.
using Dest = std::variant<int64_t*, std::string*, std::optional<std::string>*, std::optional<std::string_view>*>;

struct ExecResult {
    int64_t lastInsertId = 0;
    int64_t rowsAffected = 0;
};

// The isolation level of a transaction: the server's default, READ
// COMMITTED (every statement reads the latest committed rows, and searches
// lock only the rows they find, not the gaps between them), or a read-only
// snapshot (every statement reads the rows as they were committed when the
// transaction began).
enum class Isolation { Default, ReadCommitted, Snapshot };

class Conn;  // one pooled connection (internal)
class Pool;  // internal

// A result set, read whole when the query ran, so it holds no connection.
// Iterate with `for (auto& row : rows)` (row is this Rows, on each row in
// turn) and read each row with Scan, then ask Err() once whether the reading
// failed. The first Scan that fails ends the iteration after its row and is
// what Err() returns.
class Rows {
  public:
    Rows(Rows&&) noexcept;
    Rows& operator=(Rows&&) noexcept;
    ~Rows();

    class Iterator {
      public:
        Rows& operator*() const { return *rows_; }
        Iterator& operator++() {
            if (!rows_->Next()) rows_ = nullptr;
            return *this;
        }
        bool operator==(std::default_sentinel_t) const { return rows_ == nullptr; }

      private:
        friend class Rows;
        explicit Iterator(Rows* rows) : rows_(rows) {}
        Rows* rows_;
    };
    Iterator begin() { return Iterator(Next() ? this : nullptr); }
    std::default_sentinel_t end() const { return {}; }

    // Moves to the next row; false at the end and after a failed Scan.
    bool Next();
    template <class... T>
    Status Scan(T&... dest) {
        return ScanInto({Dest(&dest)...});
    }
    Status ScanInto(std::initializer_list<Dest> dest);
    // Reads the row into record through its column table (see columns.hpp).
    template <class Record, class... Columns>
    Status Scan(Record& record, const ColumnTable<Record, Columns...>& table);
    // Reads one column of the row; how NULL is read is Scan's unless told.
    template <class T>
    Status ScanColumn(size_t index, T& dest, Null null = DefaultNull<T>()) {
        return ScanColumnInto(index, Dest(&dest), null);
    }
    // The first failed Scan (ErrorCode::ScanFailed), else the error that
    // ended the iteration, if any.
    Status Err() const;
    // How many rows the result holds in all (results are read whole), so a
    // reader can size its container once.
    size_t RowCount() const;
    void Close();

    struct Impl;
    explicit Rows(std::unique_ptr<Impl> impl);

  private:
    Status ScanColumnInto(size_t index, Dest dest, Null null);
    // Keeps the first failure for Err(), marked ErrorCode::ScanFailed.
    Status Remember(Status scanned);
    // Checks that a row is current and has `columns` columns.
    Status StartScan(size_t columns);
    template <class Record, class T, class Convert>
    Status ScanField(size_t index, Record& record, const ColumnSpec<Record, T, Convert>& column);

    std::unique_ptr<Impl> impl_;
};

// The outcome of a single-row read: Scan reads the first row, or fails with
// the query's error or with "sql: no rows in result set" (ErrorCode::NoRows).
class Row {
  public:
    explicit Row(Result<Rows> rows) : rows_(std::move(rows)) {}
    template <class... T>
    Status Scan(T&... dest) {
        return ScanInto({Dest(&dest)...});
    }
    Status ScanInto(std::initializer_list<Dest> dest);
    template <class Record, class... Columns>
    Status Scan(Record& record, const ColumnTable<Record, Columns...>& table) {
        return ScanFirst([&](Rows& rows) { return rows.Scan(record, table); });
    }

  private:
    // Moves to the first row, or fails as the read does without one.
    Status First();
    template <class ScanRow>
    Status ScanFirst(ScanRow scan) {
        if (auto found = First(); !found) return found;
        auto scanned = scan(*rows_);
        rows_->Close();
        return scanned;
    }

    Result<Rows> rows_;
};

template <class Record, class... Columns>
Status Rows::Scan(Record& record, const ColumnTable<Record, Columns...>& table) {
    if (auto ready = StartScan(sizeof...(Columns)); !ready) return ready;
    Status scanned;
    size_t index = 0;
    std::apply([&](const auto&... column) { (void)((scanned = ScanField(index++, record, column)) && ...); },
               table.columns);
    return scanned;
}

template <class Record, class T, class Convert>
Status Rows::ScanField(size_t index, Record& record, const ColumnSpec<Record, T, Convert>& column) {
    T& member = record.*column.member;
    if constexpr (std::is_same_v<Convert, std::nullptr_t>) {
        return ScanColumnInto(index, Dest(&member), column.null);
    } else {
        std::optional<std::string_view> text;
        if (auto read = ScanColumnInto(index, Dest(&text), column.null); !read) return read;
        member = text ? column.convert(*text) : T{};
        return {};
    }
}

// A transaction on one connection; rolled back on destruction unless
// committed or rolled back before.
class Tx {
  public:
    Tx(Tx&&) noexcept;
    Tx& operator=(Tx&&) noexcept;
    ~Tx();

    Result<Rows> Query(std::string_view query, Args args = {});
    Row QueryRow(std::string_view query, Args args = {});
    Result<ExecResult> Exec(std::string_view query, Args args = {});
    Status Commit();
    Status Rollback();

    struct Impl;
    explicit Tx(std::unique_ptr<Impl> impl);

  private:
    std::unique_ptr<Impl> impl_;
};

class DB {
  public:
    // Parses the DSN and prepares the pool; touches no network.
    static Result<std::shared_ptr<DB>> Open(std::string_view dsn);
    ~DB();

    void SetMaxOpenConns(int n);
    void SetMaxIdleConns(int n);
    void SetConnMaxLifetime(std::chrono::seconds d);

    // Borrows a connection (dialing one if none is idle) and checks it answers.
    Status Ping();
    // Closes idle connections and refuses every later call with
    // "sql: database is closed" (ErrorCode::DatabaseClosed). Idempotent.
    Status Close();

    Result<Rows> Query(std::string_view query, Args args = {});
    Row QueryRow(std::string_view query, Args args = {});
    Result<ExecResult> Exec(std::string_view query, Args args = {});
    Result<Tx> Begin(Isolation isolation = Isolation::Default);

    struct Stats {
        int open = 0;
        int inUse = 0;
        int idle = 0;
        int64_t waitCount = 0;  // callers that had to wait for a connection
        int maxOpen = 0;        // 0: no limit
        int maxIdle = 0;
    };
    Stats GetStats() const;

    explicit DB(Config config);

  private:
    std::shared_ptr<Pool> pool_;
};

}  // namespace platform::sql
