/*
 * Gives callers a DB handle over a Pool that it shares with every transaction it starts. Each DB
 * call borrows a connection through Pool::Run, which runs the statement and returns the connection
 * before the call returns. Query results are read in full at that point, so a Rows holds no
 * connection. Begin instead keeps the connection in a Tx until Commit or Rollback hands it back. A
 * Tx that is dropped or assigned over while still open is rolled back, and a failed ending makes
 * the pool close the connection rather than reuse it.
 */
#include "platform/sql/client.hpp"
#include "platform/sql/pool.hpp"
#include "platform/sql/result_set.hpp"
#include "platform/sql/sql.hpp"

namespace platform::sql {
namespace {

// Every call on a Tx whose connection has already gone back to the pool gets this error, including
// a second Commit or Rollback.
Error TxDone() { return Error("sql: transaction has already been committed or rolled back"); }

}  // namespace

struct Tx::Impl {
    std::shared_ptr<Pool> pool;  // outlives the DB while the transaction runs
    std::unique_ptr<Conn> conn;  // null once committed or rolled back

    // Runs the ending statement, then returns the connection to the pool whatever the outcome;
    // conn is null afterwards, so every later call fails with TxDone.
    template <class End>
    Status Finish(End end) {
        if (!conn) return Fail(TxDone());
        EnsureClientThread();
        Status ended = end(*conn);
        // A session whose transaction may still be open is never reused.
        if (!ended) conn->Discard();
        pool->Release(std::move(conn));
        return ended;
    }
};

// ---- DB ----

Result<std::shared_ptr<DB>> DB::Open(std::string_view dsn) {
    auto config = ParseDSN(dsn);
    if (!config) return Fail(config.error());
    return std::make_shared<DB>(std::move(*config));
}

DB::DB(Config config) : pool_(std::make_shared<Pool>(std::move(config))) {}

// Open transactions keep the pool alive through their Impl, but once it is closed the pool closes
// each connection released to it instead of keeping it.
DB::~DB() {
    EnsureClientThread();
    (void)pool_->Close();
}

void DB::SetMaxOpenConns(int n) {
    EnsureClientThread();
    pool_->SetMaxOpen(n);
}

void DB::SetMaxIdleConns(int n) {
    EnsureClientThread();
    pool_->SetMaxIdle(n);
}

void DB::SetConnMaxLifetime(std::chrono::seconds d) { pool_->SetMaxLifetime(d); }

Status DB::Ping() {
    EnsureClientThread();
    return pool_->Run([](Conn& conn) { return conn.Ping(); });
}

Status DB::Close() {
    EnsureClientThread();
    return pool_->Close();
}

Result<Rows> DB::Query(std::string_view query, Args args) {
    EnsureClientThread();
    // Run reads the result completely before releasing the connection, and repeats the query on
    // another connection when it was lost before the server ran it.
    auto result = pool_->Run([&](Conn& conn) { return conn.Query(query, args); });
    if (!result) return Fail(result.error());
    return MakeRows(std::move(*result));
}

// A failed query is not reported here; the Row carries the error to its first scan.
Row DB::QueryRow(std::string_view query, Args args) { return Row(Query(query, args)); }

Result<ExecResult> DB::Exec(std::string_view query, Args args) {
    EnsureClientThread();
    return pool_->Run([&](Conn& conn) { return conn.Exec(query, args); });
}

Result<Tx> DB::Begin(Isolation isolation) {
    EnsureClientThread();
    std::unique_ptr<Conn> conn;
    // Passing &conn keeps the connection out of the pool when BEGIN succeeds; on failure Run has
    // already released it.
    if (auto started = pool_->Run([&](Conn& c) { return c.Begin(isolation); }, &conn); !started)
        return Fail(started.error());
    auto impl = std::make_unique<Tx::Impl>();
    impl->pool = pool_;
    impl->conn = std::move(conn);
    return Tx(std::move(impl));
}

DB::Stats DB::GetStats() const { return pool_->Stats(); }

// ---- Tx ----

Tx::Tx(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Tx::Tx(Tx&&) noexcept = default;

// An unfinished transaction being assigned over is rolled back first, so its connection goes back
// to the pool instead of staying open.
Tx& Tx::operator=(Tx&& other) noexcept {
    if (this != &other) {
        if (impl_) (void)Rollback();
        impl_ = std::move(other.impl_);
    }
    return *this;
}

// Errors from this rollback are dropped; Finish has still discarded the connection when it failed.
Tx::~Tx() {
    if (impl_ && impl_->conn) (void)Rollback();
}

Result<Rows> Tx::Query(std::string_view query, Args args) {
    // impl_ is null after the Tx was moved from.
    if (!impl_ || !impl_->conn) return Fail(TxDone());
    EnsureClientThread();
    auto result = impl_->conn->Query(query, args);
    if (!result) return Fail(result.error());
    return MakeRows(std::move(*result));
}

Row Tx::QueryRow(std::string_view query, Args args) { return Row(Query(query, args)); }

Result<ExecResult> Tx::Exec(std::string_view query, Args args) {
    if (!impl_ || !impl_->conn) return Fail(TxDone());
    EnsureClientThread();
    return impl_->conn->Exec(query, args);
}

Status Tx::Commit() {
    if (!impl_) return Fail(TxDone());
    return impl_->Finish([](Conn& conn) { return conn.Commit(); });
}

Status Tx::Rollback() {
    if (!impl_) return Fail(TxDone());
    return impl_->Finish([](Conn& conn) { return conn.Rollback(); });
}

}  // namespace platform::sql
