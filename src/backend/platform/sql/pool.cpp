/*
 * Keeps the pool's bookkeeping under mu_. numOpen_ counts every connection that is in use, idle or
 * being dialed. Acquire takes the newest idle connection, or reserves a place and dials outside
 * the lock, or queues a Waiter kept on its own stack until a Release hands it a connection, a
 * freed place is granted to it, or Close wakes it. Each path that drops a connection decrements
 * numOpen_ and calls GrantPlacesLocked, so the place passes to the first waiter. Connections are
 * closed with the lock released.
 */
#include "platform/sql/pool.hpp"

#include <algorithm>

namespace platform::sql {
namespace {

Error ClosedError() { return Error("sql: database is closed", ErrorCode::DatabaseClosed); }

}  // namespace

void Pool::SetMaxOpen(int n) {
    // doomed is declared before the lock, so it is destroyed after the lock is released, which
    // closes the surplus connections outside mu_.
    std::vector<std::unique_ptr<Conn>> doomed;
    std::lock_guard lock(mu_);
    maxOpen_ = std::max(n, 0);
    ApplyLimitsLocked(doomed);
}

void Pool::SetMaxIdle(int n) {
    std::vector<std::unique_ptr<Conn>> doomed;
    std::lock_guard lock(mu_);
    maxIdle_ = std::max(n, 0);
    ApplyLimitsLocked(doomed);
}

void Pool::ApplyLimitsLocked(std::vector<std::unique_ptr<Conn>>& doomed) {
    // With maxOpen 1 and maxIdle 2, maxIdle drops to 1. A maxOpen of 0 leaves maxIdle alone.
    if (maxOpen_ > 0 && maxIdle_ > maxOpen_) maxIdle_ = maxOpen_;
    while (idle_.size() > static_cast<size_t>(maxIdle_)) {
        // The oldest released go first.
        doomed.push_back(std::move(idle_.front()));
        idle_.erase(idle_.begin());
        --numOpen_;
    }
    GrantPlacesLocked();
}

void Pool::SetMaxLifetime(std::chrono::seconds d) {
    std::lock_guard lock(mu_);
    // Zero or a negative value means no lifetime limit.
    maxLifetime_ = d.count() > 0 ? std::chrono::steady_clock::duration(d) : std::chrono::steady_clock::duration{};
}

bool Pool::ExpiredLocked(const Conn& conn) const {
    // With a 60s lifetime, a connection created 60s ago is already expired.
    return maxLifetime_.count() > 0 && std::chrono::steady_clock::now() - conn.Created() >= maxLifetime_;
}

void Pool::GrantPlacesLocked() {
    // Each grant counts its place before the waiter dials, so waking several waiters never exceeds
    // maxOpen. With maxOpen 3, numOpen 1 and three waiters, only the first two are granted.
    while (!waiters_.empty() && (maxOpen_ == 0 || numOpen_ < maxOpen_)) {
        Waiter* first = waiters_.front();
        waiters_.pop_front();
        ++numOpen_;
        first->mayDial = true;
        first->wake.notify_one();
    }
}

Result<std::unique_ptr<Conn>> Pool::DialCounted() {
    auto conn = Conn::Dial(config_);
    if (!conn) {
        std::lock_guard lock(mu_);
        // Gives back the place the caller reserved before dialing.
        --numOpen_;
        GrantPlacesLocked();
    }
    return conn;
}

Result<std::unique_ptr<Conn>> Pool::Acquire(bool fresh) {
    std::unique_lock lock(mu_);
    for (;;) {
        if (closed_) return Fail(ClosedError());
        // back() is the most recently released connection. fresh skips the idle list, so the last
        // try in Run always dials.
        if (!fresh && !idle_.empty()) {
            std::unique_ptr<Conn> conn = std::move(idle_.back());
            idle_.pop_back();
            bool expired = ExpiredLocked(*conn);
            lock.unlock();
            // The expiry is read under the lock, but the liveness check runs with the lock
            // released.
            if (!expired && conn->LooksAlive()) return conn;
            conn.reset();  // closes it, outside the lock
            lock.lock();
            --numOpen_;
            GrantPlacesLocked();
            continue;
        }
        // A newcomer dials only when nobody is queued, so it cannot take a place ahead of earlier
        // waiters.
        if (waiters_.empty() && (maxOpen_ == 0 || numOpen_ < maxOpen_)) {
            ++numOpen_;
            lock.unlock();
            return DialCounted();
        }
        // Whoever sets a flag or conn on the waiter removes it from waiters_ before notifying, so
        // no pointer to this stack frame outlives the return.
        Waiter me;
        waiters_.push_back(&me);
        ++waitCount_;
        me.wake.wait(lock, [&] { return me.conn || me.mayDial || me.closed; });
        if (me.conn) return std::move(me.conn);
        // The granter has already counted this connection in numOpen_.
        if (me.mayDial) {
            lock.unlock();
            return DialCounted();
        }
        return Fail(ClosedError());
    }
}

void Pool::Release(std::unique_ptr<Conn> conn) {
    std::unique_lock lock(mu_);
    // numOpen_ exceeds maxOpen_ only after the limit was lowered. With 5 open and the limit set to
    // 3, released connections are closed until the count fits.
    bool keep = !closed_ && !conn->Broken() && !ExpiredLocked(*conn) && (maxOpen_ == 0 || numOpen_ <= maxOpen_);
    // A handover keeps numOpen_ unchanged, because the connection stays open.
    if (keep && !waiters_.empty()) {
        Waiter* first = waiters_.front();
        waiters_.pop_front();
        first->conn = std::move(conn);
        first->wake.notify_one();
        return;
    }
    if (keep && idle_.size() < static_cast<size_t>(maxIdle_)) {
        idle_.push_back(std::move(conn));
        return;
    }
    --numOpen_;
    GrantPlacesLocked();
    lock.unlock();
    conn.reset();
}

Status Pool::Close() {
    std::vector<std::unique_ptr<Conn>> doomed;
    {
        std::lock_guard lock(mu_);
        if (closed_) return {};
        closed_ = true;
        // Connections in use stay counted; closed_ makes Release close them and decrement the
        // count later.
        numOpen_ -= static_cast<int>(idle_.size());
        doomed = std::move(idle_);
        idle_.clear();
        for (Waiter* waiter : waiters_) {
            waiter->closed = true;
            waiter->wake.notify_one();
        }
        waiters_.clear();
    }
    return {};
}

bool Pool::Closed() const {
    std::lock_guard lock(mu_);
    return closed_;
}

DB::Stats Pool::Stats() const {
    std::lock_guard lock(mu_);
    int idle = static_cast<int>(idle_.size());
    // The in-use figure also counts connections still being dialed.
    return DB::Stats{numOpen_, numOpen_ - idle, idle, waitCount_, maxOpen_, maxIdle_};
}

}  // namespace platform::sql
