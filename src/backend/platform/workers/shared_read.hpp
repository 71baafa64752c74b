#pragma once
// One read shared by the callers that ask for it at the same time.
//
// A caller gets the result of a read that started after it called, so it
// sees every change finished before its call, exactly as if it had run the
// read itself. Callers that arrive while a read runs do not start reads of
// their own: they wait for it to end, and the next read, started by one of
// them, answers them all. Under load a handful of reads serve every caller,
// at the price of waiting for at most the end of one read before their own.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

namespace platform::workers {

template <class T>
class SharedRead {
  public:
    // The result of read(), run by this caller or by another one after this
    // call began. read must not call Get of the same SharedRead.
    template <class Read>
    T Get(Read&& read) {
        std::unique_lock lock(mutex_);
        ++waiting_;
        const uint64_t wanted = started_ + 1;  // the first read to start from now on
        while (finished_ < wanted) {
            if (running_) {
                done_.wait(lock);
                continue;
            }
            running_ = true;
            const uint64_t mine = ++started_;
            std::optional<T> value;
            {
                // The lock is released while the read runs, and the read is
                // marked over on every way out of this block.
                Unlocked unlocked(lock, *this);
                value.emplace(read());
            }
            result_ = std::move(value);
            finished_ = mine;
        }
        --waiting_;
        return *result_;
    }

    // Callers inside Get: running a read or waiting for one.
    size_t Callers() const {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

  private:
    // Releases the lock for the read and takes it back, marking the read over
    // and waking the waiters, also when the read leaves by an exception.
    struct Unlocked {
        std::unique_lock<std::mutex>& lock;
        SharedRead& owner;
        Unlocked(std::unique_lock<std::mutex>& l, SharedRead& o) : lock(l), owner(o) { lock.unlock(); }
        ~Unlocked() {
            lock.lock();
            owner.running_ = false;
            owner.done_.notify_all();
        }
    };

    mutable std::mutex mutex_;
    std::condition_variable done_;
    bool running_ = false;
    uint64_t started_ = 0;   // reads started so far
    uint64_t finished_ = 0;  // the read whose result is kept
    size_t waiting_ = 0;
    std::optional<T> result_;
};

}  // namespace platform::workers
