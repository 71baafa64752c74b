/*
 * Keeps a queue per key plus a rotation of the keys that have waiting tasks; each worker takes the
 * key at the front, runs one of its tasks, and sends the key to the back while it still has more.
 * Post and the workers share all of this state under one mutex, and every refuse callback runs
 * after that lock is released.
 */
#include "platform/workers/fair_pool.hpp"

#include <algorithm>
#include <optional>

namespace platform::workers {

FairPool::FairPool(size_t threads, size_t places) : threadCount_(threads), places_(places) {}

FairPool::~FairPool() {
    std::vector<Task> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (auto& [key, queue] : queues_)
            for (auto& task : queue) dropped.push_back(std::move(task));
        queues_.clear();
        turns_.clear();
        waiting_ = 0;
    }
    ready_.notify_all();
    // Refused outside the lock; the threads, woken by stopping_, then return without taking any
    // further task.
    for (auto& task : dropped) task.refuse();
    for (auto& t : threads_) t.join();
}

bool FairPool::Post(std::string_view key, std::function<void()> run, std::function<void()> refuse) {
    std::call_once(started_, [this] {
        threads_.reserve(threadCount_);
        for (size_t i = 0; i < threadCount_; ++i) threads_.emplace_back([this] { Work(); });
    });
    std::optional<Task> displaced;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        auto own = queues_.find(std::string(key));
        const size_t held = own == queues_.end() ? 0 : own->second.size();
        if (waiting_ >= places_) {
            auto largest = std::max_element(queues_.begin(), queues_.end(), [](const auto& a, const auto& b) {
                return a.second.size() < b.second.size();
            });
            // Taking a place must leave the other key holding at least as
            // many as this one then does.
            if (largest == queues_.end() || largest->second.size() < held + 2) return false;
            // Example: held 1 and largest 3 passes (3 >= 3) and leaves both keys at 2. The largest
            // queue keeps at least one task, so its key stays in turns_.
            displaced = std::move(largest->second.back());
            largest->second.pop_back();
            --waiting_;
        }
        if (own == queues_.end()) own = queues_.try_emplace(std::string(key)).first;
        // A key enters turns_ only as its queue turns non-empty, so each key with waiting tasks
        // appears there exactly once.
        if (own->second.empty()) turns_.push_back(own->first);
        own->second.push_back({std::move(run), std::move(refuse)});
        ++waiting_;
    }
    ready_.notify_one();
    if (displaced) displaced->refuse();
    return true;
}

size_t FairPool::Waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

void FairPool::Work() {
    while (true) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !turns_.empty(); });
            if (stopping_) return;
            std::string key = std::move(turns_.front());
            turns_.pop_front();
            auto queue = queues_.find(key);
            task = std::move(queue->second.front());
            queue->second.pop_front();
            --waiting_;
            // An emptied queue is erased, so its key counts as new on its next Post.
            if (queue->second.empty())
                queues_.erase(queue);
            else
                turns_.push_back(std::move(key));
        }
        task.run();
    }
}

}  // namespace platform::workers
