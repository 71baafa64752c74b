/*
 * Runs posted tasks on a fixed set of threads from one queue guarded by a mutex; queued_ mirrors
 * the queue length after each change so that Queued can read it without the lock.
 */
#include "platform/workers/worker_pool.hpp"

namespace platform::workers {

WorkerPool::WorkerPool(size_t threads, size_t maxQueued) : maxQueued_(maxQueued) {
    threads_.reserve(threads);
    for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

WorkerPool::~WorkerPool() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // The queued tasks are moved out under the lock and destroyed unrun when the destructor
        // ends, after the threads have joined.
        dropped.swap(queue_);
    }
    ready_.notify_all();
    for (auto& t : threads_) t.join();
}

bool WorkerPool::Post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        // With maxQueued 0, every post is refused.
        if (stopping_ || queue_.size() >= maxQueued_) return false;
        queue_.push_back(std::move(task));
        queued_.store(queue_.size(), std::memory_order_relaxed);
    }
    ready_.notify_one();
    return true;
}

void WorkerPool::Work() {
    while (true) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            task = std::move(queue_.front());
            queue_.pop_front();
            queued_.store(queue_.size(), std::memory_order_relaxed);
        }
        task();
    }
}

}  // namespace platform::workers
