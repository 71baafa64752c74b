#pragma once
// Threads that run tasks posted under a key (a client's address), taking
// turns between the keys: a key with many waiting tasks delays another key's
// task by at most one of its own per turn, not by all of them. At most
// `places` tasks wait. When every place is taken, a task whose key holds
// fewer places than the key holding the most takes that key's newest place
// (that task is refused); otherwise the new task is refused. One client alone
// may so use every place, but never keeps them from the others.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace platform::workers {

class FairPool {
  public:
    // The threads start with the first task, so a pool built early in a
    // process's start starts none before the process has set up its signals.
    FairPool(size_t threads, size_t places);
    // Refuses the waiting tasks, then lets the running ones end.
    ~FairPool();
    FairPool(const FairPool&) = delete;
    FairPool& operator=(const FairPool&) = delete;

    // Queues run under key; false when the task is refused at once (neither
    // function is then called). Later, exactly one of run (on a pool thread)
    // and refuse (when the task loses its place, on the thread whose post took
    // it, or at destruction) is called.
    bool Post(std::string_view key, std::function<void()> run, std::function<void()> refuse);

    size_t Threads() const { return threadCount_; }
    size_t Places() const { return places_; }
    // Tasks waiting for a thread.
    size_t Waiting() const;

  private:
    struct Task {
        std::function<void()> run;
        std::function<void()> refuse;
    };
    void Work();

    const size_t threadCount_;
    const size_t places_;
    std::once_flag started_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::unordered_map<std::string, std::deque<Task>> queues_;
    std::deque<std::string> turns_;  // keys with waiting tasks, next turn first
    size_t waiting_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace platform::workers
