#pragma once
// A bound on how many callers run one costly kind of work at once. Up to
// `running` callers hold a place; up to `waiting` more wait in turn for one;
// a caller beyond those is turned away at once, so a flood costs neither
// memory nor every worker thread.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>

namespace platform::workers {

class Admission {
  public:
    // running 0: no bound at all (Enter always admits at once).
    Admission(size_t running, size_t waiting) : running_(running), waiting_(waiting) {}

    // A held place, given back when it ends.
    class Place {
      public:
        explicit Place(Admission* owner) : owner_(owner) {}
        Place(Place&& other) noexcept : owner_(other.owner_) { other.owner_ = nullptr; }
        Place& operator=(Place&&) = delete;
        ~Place() {
            if (owner_ != nullptr) owner_->leave();
        }

      private:
        Admission* owner_;
    };

    // A place, after waiting for one when all are held; nothing when as many
    // callers wait already.
    std::optional<Place> Enter() {
        if (running_ == 0) return Place(nullptr);
        std::unique_lock lock(mutex_);
        if (held_ >= running_ || queued_ > 0) {
            if (queued_ >= waiting_) return std::nullopt;
            const size_t turn = nextTicket_++;
            ++queued_;
            freed_.wait(lock, [&] { return held_ < running_ && turn == serving_; });
            --queued_;
            ++serving_;
            freed_.notify_all();  // the next in turn may find a place too
        }
        ++held_;
        return Place(this);
    }

    // Callers waiting for a place.
    size_t Waiting() {
        std::lock_guard lock(mutex_);
        return queued_;
    }

  private:
    void leave() {
        std::lock_guard lock(mutex_);
        --held_;
        freed_.notify_all();
    }

    const size_t running_;
    const size_t waiting_;
    std::mutex mutex_;
    std::condition_variable freed_;
    size_t held_ = 0;
    size_t queued_ = 0;
    size_t nextTicket_ = 0;  // waiters enter in the order they came
    size_t serving_ = 0;
};

}  // namespace platform::workers
