#pragma once
// The connection pool behind a DB: at most maxOpen connections (in use plus
// idle), callers beyond that wait in arrival order; at most maxIdle kept idle;
// connections older than the lifetime are closed instead of reused.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "platform/sql/conn.hpp"
#include "platform/sql/sql.hpp"

namespace platform::sql {

class Pool {
  public:
    explicit Pool(Config config) : config_(std::move(config)) {}
    ~Pool() { (void)Close(); }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    void SetMaxOpen(int n);
    void SetMaxIdle(int n);
    void SetMaxLifetime(std::chrono::seconds d);

    // A live idle connection, or a new one (always new when fresh is set);
    // waits while the pool is full.
    Result<std::unique_ptr<Conn>> Acquire(bool fresh = false);
    // Takes a connection back: it goes to the first waiter, or to the idle
    // list, or is closed (broken, too old, pool closed, idle list full).
    void Release(std::unique_ptr<Conn> conn);

    Status Close();
    bool Closed() const;
    DB::Stats Stats() const;

    // Runs work(Conn&) on a pooled connection. When the connection turns out
    // to have been lost before the server ran anything, the work is repeated
    // on another connection (the last try on a newly dialed one). When keep
    // is given and the work succeeds, the connection is handed to the caller
    // instead of going back to the pool.
    template <class Work>
    auto Run(Work&& work, std::unique_ptr<Conn>* keep = nullptr) -> std::invoke_result_t<Work&, Conn&> {
        constexpr int kTries = 3;
        for (int attempt = 1;; ++attempt) {
            auto conn = Acquire(attempt == kTries);
            if (!conn) return Fail(conn.error());
            auto result = work(**conn);
            bool again = !result && (*conn)->SafeToRetry() && attempt < kTries;
            if (result && keep != nullptr)
                *keep = std::move(*conn);
            else
                Release(std::move(*conn));
            if (!again) return result;
        }
    }

  private:
    struct Waiter {
        std::condition_variable wake;
        std::unique_ptr<Conn> conn;  // handed over by a release
        bool mayDial = false;        // a place was freed for a new connection
        bool closed = false;
    };

    Result<std::unique_ptr<Conn>> DialCounted();
    bool ExpiredLocked(const Conn& conn) const;
    void GrantPlacesLocked();
    // Keeps maxIdle within maxOpen, moves idle connections beyond maxIdle into
    // `doomed` (closed by the caller once the lock is released) and lets
    // waiters dial where the open limit allows.
    void ApplyLimitsLocked(std::vector<std::unique_ptr<Conn>>& doomed);

    const Config config_;
    mutable std::mutex mu_;
    std::vector<std::unique_ptr<Conn>> idle_;  // most recently released last
    std::deque<Waiter*> waiters_;              // in arrival order
    int numOpen_ = 0;                          // in use, idle and being dialed
    int maxOpen_ = 0;                          // 0: no limit
    int maxIdle_ = 2;
    std::chrono::steady_clock::duration maxLifetime_{};  // zero: no limit
    int64_t waitCount_ = 0;
    bool closed_ = false;
};

}  // namespace platform::sql
