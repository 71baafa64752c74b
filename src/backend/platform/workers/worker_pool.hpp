#pragma once
// A fixed set of threads that run posted tasks in order of arrival. Chains
// that may block (database calls, password hashing) run here so the I/O
// threads never wait.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::workers {

class WorkerPool {
  public:
    // At most maxQueued tasks wait for a thread.
    WorkerPool(size_t threads, size_t maxQueued);
    // Waits for running tasks; queued ones are dropped.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // False (task dropped) when the queue is full.
    bool Post(std::function<void()> task);
    // Tasks waiting for a thread (read without the lock: for metrics).
    size_t Queued() const { return queued_.load(std::memory_order_relaxed); }

  private:
    void Work();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    std::atomic<size_t> queued_{0};
    size_t maxQueued_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace platform::workers
