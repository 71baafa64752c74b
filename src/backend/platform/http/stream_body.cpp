/*
 * Holds a stream's pending bytes under one mutex shared by the producing threads and the server.
 * Write and End queue bytes and wake the server, and Take empties the queue. Once the server has
 * attached, a Take that finds the stream still open runs the OnDrained callback, at most once per
 * Write, so a producer that writes only from that callback buffers one chunk at a time.
 */
#include "platform/http/stream_body.hpp"

#include <utility>

namespace platform::http {

bool StreamBody::Write(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    if (ended_) return false;
    // With maxPending 1000 and 900 bytes queued, a 200-byte write ends the stream and drops the
    // 900 rather than queue part of it.
    if (pending_.size() + bytes.size() > maxPending_) {
        // Falling this far behind, the client would only ever see old news:
        // ending the stream makes it reconnect and resume from where it is.
        pending_.clear();
        ended_ = true;
        WakeLocked();
        return false;
    }
    pending_.append(bytes);
    refilling_ = false;
    WakeLocked();
    return true;
}

void StreamBody::End() {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    ended_ = true;
    refill_ = nullptr;
    WakeLocked();
}

bool StreamBody::Ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

void StreamBody::Attach(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
    // Wakes at once so bytes written before the server attached are picked up by its first Take.
    WakeLocked();
}

void StreamBody::Detach() {
    std::lock_guard lock(mutex_);
    wake_ = nullptr;
    refill_ = nullptr;
    ended_ = true;
}

void StreamBody::OnDrained(std::function<void()> refill) {
    std::lock_guard lock(mutex_);
    refill_ = std::move(refill);
}

bool StreamBody::Take(std::string& out) {
    out.clear();
    std::function<void()> refill;
    bool ended = false;
    {
        std::lock_guard lock(mutex_);
        out.swap(pending_);
        ended = ended_;
        if (!ended_ && refill_ && !refilling_) {
            refilling_ = true;
            refill = refill_;
        }
    }
    // Run outside the lock so refill may call Write or End, which take the same non-recursive
    // mutex.
    if (refill) refill();
    return ended;
}

void StreamBody::WakeLocked() {
    if (wake_) wake_();
}

}  // namespace platform::http
